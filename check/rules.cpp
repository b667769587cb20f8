// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/rules.h"

#include <algorithm>
#include <array>

#include "check/summary.h"

namespace velmor::check {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

namespace {

// Each rule is a row: the problem it finds, its weight, when it holds and its words, with what
// the mailboxes do as the comment above it. Adding a rule is adding a row (and for a rule of the
// text, its test in the scan, check/textscan.*). The rows go in the order of weight: 0 the script
// itself, then what ends or aborts a message or fails its decoding, down to what is only cut and
// what only reads wrong.

// What the mailboxes do with the file as a text; null where it was not read as one.
const TextScan* textOf(const FileFacts& file) {
    return file.state == FileState::there ? file.text.get() : nullptr;
}

// The first line where `rule` holds in the file as a text, 0 for none.
std::uint64_t firstLineIn(const FileFacts& file, TextRule rule) {
    const TextScan* text = textOf(file);
    return text ? firstLineOf(*text, rule) : 0;
}

// A rule of the text scan, found at its first line.
template <TextRule rule>
bool breaksTextRule(const FileFacts& file, const MailboxLimits&, std::uint64_t& line,
                    std::string&) {
    line = firstLineIn(file, rule);
    return line != 0;
}

// A text rule that holds on a line of a 7PLUS part says which line of the part it is ("7PLUS-Name"
// for the long-name line, "7PLUS" for the header and code): the words then say what to change.
// Always true, so that it can close a rule's test.
bool sevenPlusLineOf(const FileFacts& file, std::uint64_t line, std::string& detail) {
    if (!file.sevenPlus) return true;
    const SevenPlusLine kind = sevenPlusLineKind(file.sevenPlus->part, line);
    if (kind == SevenPlusLine::longName)
        detail = "7PLUS-Name";
    else if (kind != SevenPlusLine::none)
        detail = "7PLUS";
    return true;
}

bool blank(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

// The longest part of a routing field between its dots.
std::size_t longestRoutePart(std::string_view route) {
    std::size_t longest = 0;
    for (std::size_t at = 0; at <= route.size();) {
        const std::size_t dot = std::min(route.find('.', at), route.size());
        longest = std::max(longest, dot - at);
        at = dot + 1;
    }
    return longest;
}

// The "@" of a send line in the recipient's part, npos for none.
std::size_t atOf(std::string_view sendLine) {
    return sendLine.size() < 2 ? std::string_view::npos : sendLine.find('@', 2);
}

std::string number(const Problem& p) {
    return germanNumber(p.number);
}

// " (7 Zeichen, über 6)" in full, "" else.
std::string over(const Problem& p, std::uint64_t limit, Wording wording) {
    return wording == Wording::full ? " (" + number(p) +
                                          " Zeichen, \x81"
                                          "ber " +
                                          germanNumber(limit) + ")"
                                    : "";
}

// The full words, or the brief ones.
std::string either(Wording wording, const std::string& full, const std::string& brief) {
    return wording == Wording::full ? full : brief;
}

// The words of a line of the text: "/EX in Zeile 12".
template <const char* what> std::string inLine(const Problem& p, Wording) {
    return what + number(p);
}
constexpr char exInLine[] = "/EX in Zeile ", ctrlZInLine[] = "Strg+Z in Zeile ",
               abInLine[] = "/AB in Zeile ", ctrlXInLine[] = "Strg+X in Zeile ",
               ctrlAInLine[] = "Strg+A am Zeilenanfang, Zeile ",
               nnnnInLine[] = "NNNN am Zeilenende, Zeile ", starEndInLine[] = "***END in Zeile ";

const Rule rules[] = {
    // --- 0: the script itself
    {ProblemKind::lineEnd, 0, nullptr, Sent::any, nullptr, Names::nothing,
     [](const Problem&, Wording) -> std::string { return "endet nicht auf CR LF"; }},
    {ProblemKind::incomplete, 0, nullptr, Sent::any, nullptr, Names::nothing,
     [](const Problem&, Wording) -> std::string { return "unvollst\x84ndig, der Nachspann fehlt"; }},

    // --- 1: SP fails on a file that is not there, or that it may not read, just the same.
    {ProblemKind::missing, 1,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t&, std::string&) {
         return file.state == FileState::missing;
     },
     Sent::any, nullptr, Names::nothing,
     [](const Problem&, Wording) -> std::string { return "fehlt"; }},
    {ProblemKind::unreadable, 1,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t&, std::string&) {
         return file.state == FileState::unreadable;
     },
     Sent::any, nullptr, Names::nothing,
     [](const Problem&, Wording) -> std::string { return "nicht lesbar"; }},

    // --- 2: the message ends or is aborted there, and the rest reaches the prompt as commands.
    // LinFBB ends the message at a line that begins with /EX, any case ("/exit now" ended it);
    // LinBPQ, OpenBCM, JNOS and DPBOX only at a whole line /EX. The strictest is kept.
    {ProblemKind::exLine, 2,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t& line, std::string& detail) {
         const TextScan* text = textOf(file);
         line = text ? text->endLine : 0;
         return text && text->end == TextEnd::exLine && sevenPlusLineOf(file, line, detail);
     },
     Sent::asText, nullptr, Names::nothing,
     [](const Problem& p, Wording wording) {
         if (!p.detail.starts_with("7PLUS")) return exInLine + number(p);
         return "7PLUS-Zeile " + number(p) + " beginnt mit /EX" +
                (wording == Wording::full ? ": LinBPQ und FBB beenden die Nachricht dort" : "");
     }},
    // LinFBB, LinBPQ, OpenBCM and DPBOX end it at a Ctrl+Z too; a final one, as DOS editors
    // leave it, is fine.
    {ProblemKind::ctrlZ, 2,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t& line, std::string&) {
         const TextScan* text = textOf(file);
         line = text ? text->endLine : 0;
         return text && text->end == TextEnd::ctrlZ;
     },
     Sent::asText, nullptr, Names::nothing, inLine<ctrlZInLine>},
    // LinFBB deletes the message at a line that begins with /AB, any case; OpenBCM at a whole
    // line /ab.
    {ProblemKind::abortLine, 2,
     [](const FileFacts& file, const MailboxLimits& limits, std::uint64_t& line,
        std::string& detail) {
         return breaksTextRule<TextRule::abortLine>(file, limits, line, detail) &&
                sevenPlusLineOf(file, line, detail);
     },
     Sent::asText, nullptr, Names::nothing,
     [](const Problem& p, Wording wording) {
         if (!p.detail.starts_with("7PLUS")) return abInLine + number(p);
         return "7PLUS-Zeile " + number(p) + " beginnt mit /AB" +
                (wording != Wording::full    ? ""
                 : p.detail == "7PLUS-Name" ? ": LinFBB bricht die Nachricht ab; anderen "
                                              "Dateinamen w\x84hlen"
                                            : ": LinFBB bricht die Nachricht ab");
     }},
    // OpenBCM and DPBOX abort it at a Ctrl+X anywhere.
    {ProblemKind::ctrlX, 2, breaksTextRule<TextRule::ctrlX>, Sent::asText, nullptr,
     Names::nothing, inLine<ctrlXInLine>},
    // JNOS aborts it at a Ctrl+A that begins a line ("Msg aborted").
    {ProblemKind::ctrlA, 2, breaksTextRule<TextRule::ctrlA>, Sent::asText, nullptr,
     Names::nothing, inLine<ctrlAInLine>},
    // OpenBCM ends it at a line that ends in NNNN or nnnn (not a mixed case), DPBOX at a whole
    // line NNNN.
    {ProblemKind::endMarker, 2, breaksTextRule<TextRule::endMarker>, Sent::asText, nullptr,
     Names::nothing, inLine<nnnnInLine>},
    // DPBOX ends it at ***END anywhere in a line, any case ("***ENDE***"); OpenBCM at a line
    // end.
    {ProblemKind::starEnd, 2, breaksTextRule<TextRule::starEnd>, Sent::asText, nullptr,
     Names::nothing, inLine<starEndInLine>},
    // LinBPQ holds a message whose first line begins with R: ("Message too old", "Corrupt R:
    // Line"); LinFBB reads it as a routing header and takes its BID, and drops the message as a
    // duplicate where that BID is known.
    {ProblemKind::routingHeader, 2, breaksTextRule<TextRule::routingHeader>, Sent::asText, nullptr,
     Names::nothing,
     [](const Problem&, Wording wording) {
         return either(wording,
                       "Zeile 1 beginnt mit R: (LinBPQ h\x84lt die Nachricht an, LinFBB nimmt "
                       "ihre BID)",
                       "Zeile 1 beginnt mit R:");
     }},

    // --- 3: a decoder fails.
    // Every receiver decodes a 7PLUS part: one cut short or edited fails there, or costs error
    // reports and corrections over the air. "7+" as the form's title label has it, where room
    // is short.
    {ProblemKind::sevenPlusPart, 3,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t& line, std::string& words) {
         if (!textOf(file) || !file.sevenPlus) return false;
         line = file.sevenPlus->part.line;
         words = partFaultText(file.sevenPlus->part);
         return file.sevenPlus->part.fault != PartFault::none;
     },
     Sent::asText, nullptr, Names::nothing,
     [](const Problem& p, Wording wording) {
         return (wording == Wording::full ? "7PLUS: " : "7+: ") + p.detail;
     }},
    // A header that disagrees with part 1 stops the whole decode; a part missing or twice too.
    {ProblemKind::sevenPlusSeries, 3,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t&, std::string& words) {
         if (!file.sevenPlus) return false;
         words = file.sevenPlus->seriesFault;
         return !words.empty();
     },
     Sent::asText, nullptr, Names::nothing,
     [](const Problem& p, Wording wording) {
         return (wording == Wording::full ? "7PLUS-Reihe: " : "7+: ") + p.detail;
     }},
    // Sent as binary, a 7PLUS part arrives as something no decoder reads.
    {ProblemKind::sevenPlusAsBinary, 3,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t&, std::string&) {
         return file.state == FileState::there && file.sevenPlusAsBinary;
     },
     Sent::asBinary, nullptr, Names::nothing,
     [](const Problem&, Wording wording) {
         return either(wording, "7PLUS als Bin\x84rdatei (!!S), als Text senden",
                       "7PLUS als Bin\x84rdatei");
     }},

    // --- 4: it arrives changed.
    // A line with one character wrong, missing or extra the receiver's decoder rebuilds from its
    // line check, silently: it costs nothing but the doubt.
    {ProblemKind::sevenPlusRepaired, 4,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t& line, std::string& words) {
         if (!textOf(file) || !file.sevenPlus || file.sevenPlus->part.fault != PartFault::none)
             return false;
         line = file.sevenPlus->part.repairedLine;
         words = partRepairText(file.sevenPlus->part);
         return !words.empty();
     },
     Sent::asText, nullptr, Names::nothing,
     [](const Problem& p, Wording wording) {
         return (wording == Wording::full ? "7PLUS: " : "7+: ") + p.detail;
     }},
    // OpenBCM and JNOS drop a NUL byte.
    {ProblemKind::notText, 4,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t&, std::string&) {
         return textOf(file) && textOf(file)->nul;
     },
     Sent::asText, nullptr, Names::nothing,
     [](const Problem&, Wording wording) {
         return either(wording, "kein Text (NUL), als Bin\x84rdatei senden", "kein Text (NUL)");
     }},
    // JNOS erases the byte before a Backspace or DEL, and throws the buffered input away at a
    // Ctrl+T. ESC, BEL and the other control bytes pass all five mailboxes unchanged.
    {ProblemKind::controlByte, 4,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t& line, std::string& byte) {
         line = firstLineIn(file, TextRule::controlByte);
         if (line == 0) return false;
         static const char hex[] = "0123456789ABCDEF";
         const unsigned char value = file.text->controlByteValue;
         byte = {hex[value >> 4], hex[value & 15]};
         return true;
     },
     Sent::asText, nullptr, Names::nothing,
     [](const Problem& p, Wording) { return "Steuerzeichen " + p.detail + " in Zeile " + number(p); }},

    // --- 5: an upload of the run that wrote no block; only the run knows it.
    {ProblemKind::skipped, 5, nullptr, Sent::any, nullptr, Names::nothing,
     [](const Problem&, Wording) -> std::string {
         return "Upload ohne Teile \x81"
                "bersprungen";
     }},

    // --- 6: the message is cancelled, or the script's next line taken for the title.
    // An empty title: LinFBB cancels ("message has no title"), LinBPQ too ("*** Message
    // Cancelled"). Blanks: LinFBB and LinBPQ take them, but OpenBCM asks again for a single
    // blank and DPBOX strips them and asks again.
    {ProblemKind::emptyTitle, 6, nullptr, Sent::any,
     [](const SendBlock& block, const MailboxLimits&, std::uint64_t& length) {
         length = block.title.size();
         return blank(block.title);
     },
     Names::nothing,
     [](const Problem& p, Wording wording) {
         if (p.number == 0)
             return either(wording, "ohne Titel (LinFBB und LinBPQ brechen ab)", "ohne Titel");
         return either(wording,
                       p.number == 1 ? "Titel nur Leerzeichen (OpenBCM und DPBOX fragen neu)"
                                     : "Titel nur Leerzeichen (DPBOX fragt neu)",
                       "Titel nur Leerzeichen");
     }},
    // OpenBCM asks again for a title under 2 characters: the script's next line becomes it.
    {ProblemKind::shortTitle, 6, nullptr, Sent::any,
     [](const SendBlock& block, const MailboxLimits&, std::uint64_t& length) {
         length = block.title.size();
         return block.title.size() == 1 && block.title != " ";
     },
     Names::title,
     [](const Problem& p, Wording wording) -> std::string {
         if (wording == Wording::fewest) return "Titel zu kurz";
         return "Titel \"" + p.detail + "\" zu kurz";
     }},

    // --- 7: refused or held back; a refused send line or recipient sends the title and the
    // text to the prompt as commands.
    // LinBPQ reads "S INFO@ ALLE" as the recipient "INFO@" with an empty @BBS and then a field
    // that is no "@", "<" or "$": "*** Error: Invalid Format". "S INFO @ ALLE" and
    // "S INFO@ALLE" it takes.
    {ProblemKind::atAfterRecipient, 7, nullptr, Sent::any,
     [](const SendBlock& block, const MailboxLimits&, std::uint64_t&) {
         const std::size_t at = atOf(block.sendLine);
         return at != std::string_view::npos && block.sendLine[at - 1] != ' ' &&
                at + 1 < block.sendLine.size() && block.sendLine[at + 1] == ' ' &&
                !block.route.empty();
     },
     Names::nothing,
     [](const Problem& p, Wording wording) {
         return either(wording, "LinBPQ lehnt \"" + p.sendLine + "\" ab",
                       "LinBPQ lehnt die S-Zeile ab");
     }},
    // JNOS refuses an "@" with nothing after it: "S command syntax error".
    {ProblemKind::atWithoutRoute, 7, nullptr, Sent::any,
     [](const SendBlock& block, const MailboxLimits&, std::uint64_t&) {
         return atOf(block.sendLine) != std::string_view::npos && block.route.empty();
     },
     Names::nothing,
     [](const Problem& p, Wording wording) {
         return either(wording, "JNOS lehnt \"" + p.sendLine + "\" ab (@ ohne Route)",
                       "JNOS lehnt die S-Zeile ab");
     }},
    // LinBPQ holds back a message above MaxTXSize, 99,999 by default, measured as it stores the
    // text: CR LF at every line end. OpenBCM does not forward one above a partner's limit.
    {ProblemKind::tooLarge, 7,
     [](const FileFacts& file, const MailboxLimits& limits, std::uint64_t& size, std::string&) {
         const TextScan* text = textOf(file);
         size = text && !text->nul ? text->storedBytes : file.size;
         return file.state == FileState::there && size > limits.size;
     },
     Sent::any, nullptr, Names::nothing,
     [](const Problem& p, Wording wording) {
         return number(p) + " Bytes, " +
                (wording == Wording::full ? "\x81"
                                            "ber " +
                                                germanNumber(mailboxLimits().size) + ", "
                                          : "") +
                "mit 7PLUS teilen";
     }},
    // LinFBB refuses a recipient with a dot: "The address for A.B is incorrect."
    {ProblemKind::recipientDot, 7, nullptr, Sent::any,
     [](const SendBlock& block, const MailboxLimits&, std::uint64_t&) {
         return block.recipient.find('.') != std::string_view::npos;
     },
     Names::recipient,
     [](const Problem& p, Wording wording) {
         return (wording == Wording::fewest ? "" : "Empf\x84nger ") + p.detail + " mit Punkt";
     }},
    // LinFBB refuses a routing field above 31 characters ("The field ... is too long.") or with
    // a part above 6 ("The address for ... is incorrect.").
    {ProblemKind::longRoute, 7, nullptr, Sent::any,
     [](const SendBlock& block, const MailboxLimits&, std::uint64_t& length) {
         length = block.route.size() > 31 ? block.route.size() : longestRoutePart(block.route);
         return length > (block.route.size() > 31 ? 31u : 6u);
     },
     Names::route,
     [](const Problem& p, Wording wording) {
         const std::string more = p.detail.size() > 31 ? " (" + number(p) +
                                                              " Zeichen, \x81"
                                                              "ber 31)"
                                                        : " (ein Teil " + number(p) +
                                                              " Zeichen, \x81"
                                                              "ber 6)";
         return "Route " + p.detail + " zu lang" + (wording == Wording::full ? more : "");
     }},
    // LinFBB refuses a routing field that ends in "." or holds an "@".
    {ProblemKind::routeForm, 7, nullptr, Sent::any,
     [](const SendBlock& block, const MailboxLimits&, std::uint64_t&) {
         return !block.route.empty() &&
                (block.route.back() == '.' || block.route.find('@') != std::string_view::npos);
     },
     Names::route,
     [](const Problem& p, Wording wording) {
         const std::string what = p.detail.find('@') != std::string::npos ? " mit @" : " endet auf Punkt";
         return (wording == Wording::fewest ? "" : "Route ") + p.detail + what +
                (wording == Wording::full ? ", LinFBB lehnt ab" : "");
     }},
    // LinFBB refuses a recipient above 6 characters ("The field ABCDEFG is too long."), DPBOX
    // asks again above 8; LinBPQ cuts it to 6, OpenBCM to 8.
    {ProblemKind::longRecipient, 7, nullptr, Sent::any,
     [](const SendBlock& block, const MailboxLimits& limits, std::uint64_t& length) {
         length = block.recipient.size();
         return block.recipient.size() > limits.recipient;
     },
     Names::recipient,
     [](const Problem& p, Wording wording) {
         if (wording == Wording::fewest) return p.detail + " zu lang";
         return "Empf\x84nger " + p.detail + " zu lang" +
                over(p, mailboxLimits().recipient, wording) +
                (wording == Wording::full && p.number > 6 ? ", LinFBB lehnt ab" : "");
     }},

    // --- 8: only cut, or arriving in other lines.
    // LinBPQ keeps 59 characters of a title, LinFBB 60: the rest is cut without a word.
    {ProblemKind::longTitle, 8, nullptr, Sent::any,
     [](const SendBlock& block, const MailboxLimits& limits, std::uint64_t& length) {
         length = block.title.size();
         return block.title.size() > limits.title;
     },
     Names::title,
     [](const Problem& p, Wording wording) {
         return "Titel zu lang" + over(p, mailboxLimits().title, wording);
     }},
    // JNOS splits a line over 127 characters into two (200 became 127 and 73).
    {ProblemKind::longLine, 8, breaksTextRule<TextRule::longLine>, Sent::asText, nullptr,
     Names::nothing,
     [](const Problem& p, Wording wording) {
         return "Zeile " + number(p) + " \x81" + "ber " + std::to_string(textLineMax) +
                " Zeichen" + (wording == Wording::full ? ", JNOS teilt sie" : "");
     }},
    // LinFBB ends a line only at a CR and drops the LF, OpenBCM drops it too: a text (or a
    // 7PLUS part) with lone LF line ends arrived as one line where SP sent the bytes as they
    // are. Sent with CR line ends, it arrived whole.
    {ProblemKind::loneLf, 8, breaksTextRule<TextRule::loneLf>, Sent::asText, nullptr,
     Names::nothing,
     [](const Problem& p, Wording wording) -> std::string {
         if (wording == Wording::fewest) return "Zeilenenden nur LF";
         if (wording == Wording::brief) return "Zeilenenden nur LF, in CR LF umwandeln";
         return "Zeilenenden nur LF (Zeile " + number(p) +
                "): LinFBB und OpenBCM setzen die Zeilen zusammen, wenn SP die Datei "
                "unver\x84ndert sendet; in CR LF umwandeln";
     }},

    // --- 9: it arrives whole but reads wrong.
    // Every mailbox keeps the bytes of a text in UTF-8; a DOS reader sees them in code page
    // 437, "├ñ" for "ä".
    {ProblemKind::utf8, 9, breaksTextRule<TextRule::utf8>, Sent::asText, nullptr, Names::nothing,
     [](const Problem& p, Wording wording) -> std::string {
         if (wording == Wording::fewest) return "UTF-8-Text";
         if (wording == Wording::brief) return "UTF-8-Text, in Codepage 437 umwandeln";
         return "UTF-8-Text (Zeile " + number(p) +
                "), DOS zeigt \xC3\xA4 statt \x84: in Codepage 437 umwandeln";
     }},
};

} // namespace

std::span<const Rule> ruleTable() {
    return rules;
}

const Rule& ruleOf(ProblemKind kind) {
    static const std::array<const Rule*, problemKinds> byKind = [] {
        std::array<const Rule*, problemKinds> rows{};
        for (const Rule& rule : rules)
            rows[static_cast<std::size_t>(rule.kind)] = &rule;
        return rows;
    }();
    return *byKind[static_cast<std::size_t>(kind)];
}

const RuleRows& ruleRows() {
    static const RuleRows rows = [] {
        RuleRows r;
        for (const Rule& rule : rules) {
            if (rule.file) r.ofFiles.push_back(&rule);
            if (rule.block) r.ofBlocks.push_back(&rule);
        }
        return r;
    }();
    return rows;
}

std::string_view namedIn(const SendBlock& block, Names names) {
    switch (names) {
    case Names::recipient: return block.recipient;
    case Names::route: return block.route;
    case Names::title: return block.title;
    case Names::nothing: break;
    }
    return {};
}

long long firstOf(const CheckedFile& file, Sent sent) {
    const long long text = file.asText.first, binary = file.asBinary.first;
    switch (sent) {
    case Sent::asText: return text;
    case Sent::asBinary: return binary;
    case Sent::any: break;
    }
    return text == 0 ? binary : binary == 0 ? text : std::min(text, binary);
}

const Sending& sendingOf(const CheckedFile& file, long long first) {
    return file.asText.first == first ? file.asText : file.asBinary;
}

long long blocksOf(const CheckedFile& file, Sent sent) {
    switch (sent) {
    case Sent::asText: return file.asText.blocks;
    case Sent::asBinary: return file.asBinary.blocks;
    case Sent::any: break;
    }
    return file.asText.blocks + file.asBinary.blocks;
}

bool isFileProblem(ProblemKind kind) {
    return ruleOf(kind).file != nullptr;
}

int problemWeight(ProblemKind kind) {
    return ruleOf(kind).weight;
}

std::string problemWords(const Problem& problem, Wording wording) {
    return ruleOf(problem.kind).words(problem, wording);
}

} // namespace velmor::check
