// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/rules.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "check/limits.h"
#include "check/summary.h"
#include "core/text.h"

namespace {

// --- The files ------------------------------------------------------------------------------

// The part number of a series part's path ("...\PROG.P0A" -> 10, with a stem of "...\PROG.P",
// its first `stemSize` bytes), or 0.
long long seriesPart(std::string_view path, std::size_t& stemSize) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.size() < dot + 4) return 0;
    if (path[dot + 1] != 'P' && path[dot + 1] != 'B') return 0;
    long long n = 0;
    for (std::size_t i = dot + 2; i < path.size(); ++i) {
        const char c = path[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0 || n > (1LL << 40)) return 0;
        n = n * 16 + digit;
    }
    stemSize = dot + 2;
    return n;
}

FileFacts lookAt(const std::string& dosPath, FolderIndex& folders) {
    FileFacts facts;
    if (!hasDosName(dosPath) || mapLinuxPath(dosPath, facts.linuxPath, folders) != 0) {
        facts.linuxPath.clear();
        return facts;
    }
    struct stat info {};
    if (stat(facts.linuxPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return facts;
    facts.size = static_cast<std::uint64_t>(info.st_size);
    // SP opens it as this user does.
    facts.state =
        access(facts.linuxPath.c_str(), R_OK) == 0 ? FileState::there : FileState::unreadable;
    return facts;
}

// Opened for reading only where it is an ordinary file: a FIFO swapped in meanwhile must not
// hold the check up. -1 otherwise.
int openOrdinaryFile(const std::string& linuxPath) {
    int fd;
    do {
        fd = open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    struct stat info {};
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Reads the text once, no further than the size it had when it was looked at and no further
// than its findings can change; a file that fails to read counts as unreadable. The first bytes,
// as many as a 7PLUS part can have, are checked as a part where they hold one.
void scanText(FileFacts& facts) {
    facts.scanned = true;
    facts.text = std::make_unique<TextScan>();
    TextScan& text = *facts.text;
    const int fd = openOrdinaryFile(facts.linuxPath);
    if (fd < 0) {
        facts.state = FileState::unreadable;
        return;
    }
    static std::vector<char> buffer(64 * 1024);
    std::string head; // up to one byte more than a part
    std::uint64_t left = facts.size;
    while (left > 0 && (!textScanSettled(text) || head.size() <= sevenPlusPartBytesMax)) {
        try {
            stopIfAsked();
        } catch (...) {
            close(fd);
            throw;
        }
        const ssize_t n = read(fd, buffer.data(), std::min<std::uint64_t>(buffer.size(), left));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) facts.state = FileState::unreadable;
        if (n <= 0) break;
        const auto got = static_cast<std::size_t>(n);
        // Once settled, the text rules need no more: the rest is read for a 7PLUS part only.
        if (!textScanSettled(text)) scanTextBytes(text, buffer.data(), got);
        head.append(buffer.data(), std::min(got, sevenPlusPartBytesMax + 1 - head.size()));
        left -= got;
    }
    close(fd);
    // A last line without a line end is a line too.
    if (!textScanSettled(text)) finishTextScan(text);
    // A part is what the decoder finds one in, and every file named as one: without a header
    // found, the decoder reads none of it. A long text that only quotes a header further down
    // is a text.
    PartCheck part = checkSevenPlusPart(head);
    const std::size_t name = facts.linuxPath.find_last_of('/');
    const bool named =
        sevenPlusPartFromName(
            std::string_view(facts.linuxPath).substr(name == std::string::npos ? 0 : name + 1)) > 0;
    const bool quoted = head.size() > sevenPlusPartBytesMax &&
                        !looksLikeSevenPlus(std::string_view(head).substr(0, 1024));
    if (named || (part.isPart && !quoted))
        facts.sevenPlus = std::make_unique<SevenPlusFacts>(SevenPlusFacts{std::move(part), {}});
}

// A binary's first KiB, for a 7PLUS header: a real binary is read no further.
void peekAtBinary(FileFacts& facts) {
    facts.peeked = true;
    const int fd = openOrdinaryFile(facts.linuxPath);
    if (fd < 0) return;
    char first[1024];
    std::size_t got = 0;
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof first, facts.size));
    while (got < wanted) {
        const ssize_t n = read(fd, first + got, wanted - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    facts.sevenPlusAsBinary = looksLikeSevenPlus(std::string_view(first, got));
}

// The file `dosPath` names, looked at the first time it is named.
CheckedFile& fileOf(CheckedFiles& files, std::string_view dosPath, bool asText) {
    auto known = files.byPath.find(dosPath);
    if (known == files.byPath.end()) {
        // A look may read a folder of 100,000 names.
        stopIfAsked();
        const std::string path(dosPath);
        files.files.push_back(CheckedFile{lookAt(path, files.folders), {}, {}, nullptr});
        known = files.byPath.emplace(path, files.files.size() - 1).first;
        files.files.back().dosPath = &known->first;
    }
    const std::size_t at = known->second;
    CheckedFile& file = files.files[at];
    if (file.facts.state == FileState::there) {
        if (asText && !file.facts.scanned) scanText(file.facts);
        if (!asText && !file.facts.peeked) peekAtBinary(file.facts);
    }
    return file;
}

// --- The rules ------------------------------------------------------------------------------
// Each rule is a row: the problem it finds, its weight, when it holds and its words, with what
// the mailboxes do as the comment above it. Adding a rule is adding a row (and for a rule of the
// text, its test in the scan, check/textscan.*). The rows go in the order of weight: 0 the script
// itself, then what ends or aborts a message or fails its decoding, down to what is only cut and
// what only reads wrong.

// Which of a file's blocks a rule of the file is about: a text rule only holds where the file
// goes as text.
enum class Sent { any, asText, asBinary };

// What of the block a problem names: the recipient itself, not only the block's number.
enum class Names { nothing, recipient, route, title };

// True where the file breaks the rule; `number` and `detail` then say where or how much.
using FileTest = bool (*)(const FileFacts& file, const MailboxLimits& limits, std::uint64_t& number,
                          std::string& detail);
// True where the block breaks the rule; `number` then says how much.
using BlockTest = bool (*)(const SendBlock& block, const MailboxLimits& limits,
                           std::uint64_t& number);
using Words = std::string (*)(const Problem& problem, Wording wording);

struct Rule {
    ProblemKind kind;
    int weight;
    // Where it is found: a rule of a file, of a block, or (neither) of the script or the run,
    // found as the script is read.
    FileTest file;
    Sent sent;
    BlockTest block;
    Names names;
    Words words;
};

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

const Rule& ruleOf(ProblemKind kind) {
    static const std::array<const Rule*, problemKinds> byKind = [] {
        std::array<const Rule*, problemKinds> rows{};
        for (const Rule& rule : rules)
            rows[static_cast<std::size_t>(rule.kind)] = &rule;
        return rows;
    }();
    return *byKind[static_cast<std::size_t>(kind)];
}

// The rows of the files' rules and of the blocks' rules, each in the table's order: a million
// blocks go through them.
struct RuleRows {
    std::vector<const Rule*> ofFiles, ofBlocks;
};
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

// --- The passes -----------------------------------------------------------------------------

// Per-weight keeping: what the exit screen, the upload's panel and a short list need.
constexpr std::size_t firstKept = 16;

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

struct Pass {
    Pass(ScriptCheck& c, CheckedFiles& f) : check(c), files(f) {}
    ScriptCheck& check;
    CheckedFiles& files;
    const MailboxLimits limits = mailboxLimits();
    // A listing pass hands on the problems of this weight and counts nothing; -1 for the pass
    // that counts.
    int listWeight = -1;
    const std::function<bool(const Problem&)>* list = nullptr;
    bool listStopped = false;
    // The upload being read: its path and series stem, its recipients (a list holds at most
    // 100), the last part of the pass and its recipient.
    std::string uploadPath, uploadTitle, lastRecipient;
    std::size_t uploadStemSize = 0;
    long long lastPart = 0;
    std::vector<std::string> uploadRecipients;
    std::unordered_set<std::string, PathHash, std::equal_to<>> recipients;
};

void report(Pass& pass, Problem problem) {
    const int weight = problemWeight(problem.kind);
    if (pass.listWeight >= 0) {
        if (weight == pass.listWeight && !(*pass.list)(problem)) pass.listStopped = true;
        return;
    }
    ++pass.check.counts[weight];
    if (pass.check.first[weight].size() < firstKept)
        pass.check.first[weight].push_back(std::move(problem));
}

// A series and its recipient passes are one upload: the blocks of one file with one title, one
// after the other. The same file entered twice in a row under one title counts once: the script
// cannot tell it from a list.
void countUpload(Pass& pass, std::string_view path, std::string_view called, std::string_view title,
                 long long part, std::size_t stemSize) {
    const bool nextPart =
        part > 1 && part == pass.lastPart + 1 && stemSize == pass.uploadStemSize &&
        path.substr(0, stemSize) == std::string_view(pass.uploadPath).substr(0, stemSize) &&
        called == pass.lastRecipient;
    // A list holds at most 100 recipients: past that the same file is a new upload.
    bool nextPass = !nextPart && path == pass.uploadPath && title == pass.uploadTitle &&
                    pass.uploadRecipients.size() < 100;
    for (const std::string& r : pass.uploadRecipients)
        nextPass = nextPass && r != called;
    if (!nextPart) {
        if (!nextPass) {
            ++pass.check.uploads;
            pass.uploadRecipients.clear();
            pass.uploadPath.assign(path);
            pass.uploadTitle.assign(title);
            pass.uploadStemSize = stemSize;
        }
        pass.uploadRecipients.emplace_back(called);
    }
    pass.lastPart = part;
    pass.lastRecipient.assign(called);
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

void judgeFile(Pass& pass, const SendBlock& block) {
    ScriptCheck& check = pass.check;
    CheckedFile& file = fileOf(pass.files, block.path, block.asText);
    if (pass.listWeight < 0) {
        Sending& sending = block.asText ? file.asText : file.asBinary;
        if (sending.blocks++ == 0) {
            sending.first = block.number;
            sending.sendLine = block.sendLine;
        }
        if (file.facts.state == FileState::there) {
            check.bytes = saturatingSum(check.bytes, file.facts.size);
            check.airBytes = saturatingSum(check.airBytes, onAirBytes(file.facts.size));
        }
    }
    // A file's problem is one, at the first block that sends it (as text, or as binary).
    if (file.asText.first != block.number && file.asBinary.first != block.number) return;
    for (const Rule* row : ruleRows().ofFiles) {
        const Rule& rule = *row;
        const long long first = firstOf(file, rule.sent);
        std::uint64_t number = 0;
        std::string detail;
        if (first != block.number || !rule.file(file.facts, pass.limits, number, detail)) continue;
        report(pass, Problem{rule.kind, first, std::string(sendingOf(file, first).sendLine),
                             std::string(block.path), number, blocksOf(file, rule.sent),
                             std::move(detail)});
    }
}

bool judgeBlock(Pass& pass, const SendBlock& block) {
    ScriptCheck& check = pass.check;
    if (pass.listWeight < 0) {
        ++check.blocks;
        // A pass to one recipient names it in every block.
        if ((check.blocks == 1 || block.recipient != pass.lastRecipient) &&
            pass.recipients.find(block.recipient) == pass.recipients.end()) {
            pass.recipients.emplace(block.recipient);
            ++check.recipients;
        }
    }
    std::size_t stemSize = 0;
    const long long part = seriesPart(block.path, stemSize);
    if (pass.listWeight < 0)
        countUpload(pass, block.path, block.recipient, block.title, part, stemSize);
    judgeFile(pass, block);
    for (const Rule* row : ruleRows().ofBlocks) {
        const Rule& rule = *row;
        std::uint64_t number = 0;
        if (!rule.block(block, pass.limits, number)) continue;
        report(pass, Problem{rule.kind, block.number, std::string(block.sendLine),
                             std::string(block.path), number, 0,
                             std::string(namedIn(block, rule.names))});
    }
    return !pass.listStopped;
}

Sent sentOf(ProblemKind kind) {
    return ruleOf(kind).sent;
}

// The counts of blocks are whole only once the script is read: the problems kept get theirs.
void countBlocksOfFileProblems(ScriptCheck& check) {
    for (std::vector<Problem>& weight : check.first)
        for (Problem& problem : weight) {
            if (!isFileProblem(problem.kind)) continue;
            const auto file = check.files->byPath.find(problem.dosPath);
            if (file != check.files->byPath.end())
                problem.blocks = blocksOf(check.files->files[file->second], sentOf(problem.kind));
        }
}

// A problem found once the whole script is read, kept in its place in the order of the script.
void reportInOrder(Pass& pass, Problem problem) {
    const int weight = problemWeight(problem.kind);
    std::vector<Problem>& kept = pass.check.first[weight];
    ++pass.check.counts[weight];
    const auto at =
        std::upper_bound(kept.begin(), kept.end(), problem.block,
                         [](long long block, const Problem& p) { return block < p.block; });
    kept.insert(at, std::move(problem));
    if (kept.size() > firstKept) kept.pop_back();
}

// The 7PLUS parts sent as text, by series (the path without its part number; a .7PL is one of
// its own), each series held as a whole against its part 1. What is wrong is a problem of the
// part it concerns, or of the first part sent where one is missing.
void judgeSeries(Pass& pass) {
    CheckedFiles& files = pass.files;
    struct Part {
        const std::string* path;
        CheckedFile* file;
        int named; // the part its file name says, 0 for none
    };
    std::map<std::string, std::vector<Part>> series;
    for (CheckedFile& file : files.files) {
        if (!file.facts.sevenPlus || file.asText.first == 0) continue;
        const std::string& path = *file.dosPath;
        const std::size_t name = path.find_last_of("\\/:");
        const int named = sevenPlusPartFromName(name == std::string::npos
                                                    ? std::string_view(path)
                                                    : std::string_view(path).substr(name + 1));
        const bool numbered = named > 0 && !upperCased(path).ends_with(".7PL");
        series[numbered ? path.substr(0, path.size() - 2) : path].push_back(
            Part{&path, &file, named});
    }
    for (auto& [stem, parts] : series) {
        std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
            return a.file->asText.first < b.file->asText.first;
        });
        std::vector<std::pair<int, PartCheck>> checks;
        for (const Part& part : parts)
            checks.emplace_back(part.named > 0 ? part.named
                                               : part.file->facts.sevenPlus->part.header.part,
                                part.file->facts.sevenPlus->part);
        const SeriesFault fault = checkSevenPlusSeries(checks);
        // The decoder dates the file by the first stop line it can read, of any part; a series
        // it decodes without one is worth a note.
        bool whole = fault.kind == SeriesFault::none, dated = false;
        for (const auto& [named, check] : checks) {
            whole = whole && check.fault == PartFault::none;
            dated = dated || !check.header.timestamp.empty();
        }
        if (whole && !dated)
            pass.check.notes.push_back(*parts.front().path + ": " + sevenPlusUndatedText());
        if (fault.kind == SeriesFault::none) continue;
        const Part& at = parts[fault.index < parts.size() ? fault.index : 0];
        at.file->facts.sevenPlus->seriesFault = seriesFaultText(fault);
        reportInOrder(pass, Problem{ProblemKind::sevenPlusSeries, at.file->asText.first,
                                    at.file->asText.sendLine, *at.path, 0, at.file->asText.blocks,
                                    at.file->facts.sevenPlus->seriesFault});
    }
}

// The side file of the run is read by its Linux name, as blocks alone.
ScriptReading readAndJudge(const ScriptCheck& check, Pass& pass, ScriptShape& shape) {
    return readScriptBlocks(check.scriptPath, check.blocksOnly, check.from, check.spDir,
                            check.blocksOnly, check.mailbox, shape,
                            [&pass](const SendBlock& block) { return judgeBlock(pass, block); });
}

// Both checks: the blocks read and judged, then what only the whole shows: the script's own
// shape, the series, each file's count of blocks.
ScriptReading judgeScript(ScriptCheck& check) {
    check.files = std::make_shared<CheckedFiles>();
    Pass pass(check, *check.files);
    ScriptShape shape;
    const ScriptReading reading = readAndJudge(check, pass, shape);
    if (reading == ScriptReading::notAScript && !check.blocksOnly) return reading;
    if (shape.badLineEnd != 0)
        report(pass, Problem{ProblemKind::lineEnd, 0, {}, {}, shape.badLineEnd, 0, {}});
    if (!shape.complete) report(pass, Problem{ProblemKind::incomplete, 0, {}, {}, 0, 0, {}});
    judgeSeries(pass);
    countBlocksOfFileProblems(check);
    return reading;
}

} // namespace

bool hasDosName(std::string_view dosPath) {
    const std::size_t name = dosPath.find_last_of("\\/:");
    const std::string_view last =
        name == std::string_view::npos ? dosPath : dosPath.substr(name + 1);
    const std::size_t dot = last.find('.');
    return dot == std::string_view::npos || last.size() - dot - 1 <= 3;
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

ScriptReading checkScript(const std::string& scriptPath, const std::string& spDir,
                          const std::vector<std::string>& skipped, ScriptCheck& check) {
    check = ScriptCheck{};
    check.scriptPath = scriptPath;
    check.spDir = spDir;
    // The script cannot show them; they go ahead of the rules read from it.
    for (const std::string& path : skipped)
        addSkippedUpload(check, path);
    return judgeScript(check);
}

void checkWrittenBlocks(const std::string& linuxPath, std::uint64_t from,
                        const MailboxEntry& mailbox, ScriptCheck& check) {
    check = ScriptCheck{};
    check.scriptPath = linuxPath;
    check.from = from;
    check.blocksOnly = true;
    check.mailbox = mailbox;
    judgeScript(check);
}

Problem skippedUpload(const std::string& path) {
    return Problem{ProblemKind::skipped, 0, {}, path, 0, 0, {}};
}

void addSkippedUpload(ScriptCheck& check, const std::string& path) {
    const int weight = problemWeight(ProblemKind::skipped);
    ++check.counts[weight];
    if (check.first[weight].size() < firstKept) check.first[weight].push_back(skippedUpload(path));
    check.skipped.push_back(path);
}

bool listProblemsOfWeight(const ScriptCheck& check, int weight,
                          const std::function<bool(const Problem&)>& list) {
    // A weight of files' problems alone: the files know them, in the order of their first blocks.
    bool onlyFiles = true;
    for (const Rule& rule : rules)
        onlyFiles = onlyFiles && (!rule.block || rule.weight != weight);
    if (onlyFiles) {
        struct Found {
            long long block;
            std::size_t rule; // in rules
            std::uint64_t number;
            const std::string* path;
            const CheckedFile* file;
            std::string detail;
        };
        std::vector<Found> found;
        for (const CheckedFile& file : check.files->files) {
            const std::string& path = *file.dosPath;
            for (std::size_t i = 0; i < std::size(rules); ++i) {
                const Rule& rule = rules[i];
                if (!rule.file || rule.weight != weight) continue;
                std::uint64_t number = 0;
                std::string detail;
                const long long first = firstOf(file, rule.sent);
                if (first != 0 && rule.file(file.facts, mailboxLimits(), number, detail))
                    found.push_back(Found{first, i, number, &path, &file, std::move(detail)});
            }
        }
        // Within a block in the rules' order, as a reading of the script finds them.
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            return a.block != b.block ? a.block < b.block : a.rule < b.rule;
        });
        for (const Found& f : found) {
            const Sent sent = rules[f.rule].sent;
            if (!list(Problem{rules[f.rule].kind, f.block, sendingOf(*f.file, f.block).sendLine,
                              *f.path, f.number, blocksOf(*f.file, sent), f.detail}))
                return false;
        }
        return true;
    }
    ScriptCheck unused;
    Pass pass(unused, *check.files);
    pass.listWeight = weight;
    pass.list = &list;
    ScriptShape shape;
    readAndJudge(check, pass, shape);
    return !pass.listStopped;
}
