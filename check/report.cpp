// SPDX-License-Identifier: GPL-3.0-or-later
// The findings counted and put in words: the order of weight, the first problems, a problem's
// text for a row of any width, and the lines of `velmor --check`.
#include <algorithm>

#include "check/check.h"
#include "check/limits.h"
#include "check/rules.h"
#include "check/summary.h"
#include "platform/cp437.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t listingBlock = 64 * 1024;
const std::size_t whole = std::string::npos;

std::string counted(std::uint64_t n, const char* one, const char* many) {
    return germanNumber(n) + " " + (n == 1 ? one : many);
}

// What is wrong, in full ("Empfänger Q0ABCDE zu lang (7 Zeichen, über 6)") or short
// ("Empfänger Q0ABCDE zu lang").
std::string whatIsWrong(const Problem& p, bool full) {
    const std::string n = germanNumber(p.number);
    const MailboxLimits& limits = mailboxLimits();
    const auto over = [&](std::uint64_t limit) {
        return full ? " (" + n +
                          " Zeichen, \x81"
                          "ber " +
                          germanNumber(limit) + ")"
                    : "";
    };
    switch (p.kind) {
    case ProblemKind::lineEnd: return "endet nicht auf CR LF";
    case ProblemKind::incomplete: return "unvollst\x84ndig, der Nachspann fehlt";
    case ProblemKind::missing: return "fehlt";
    case ProblemKind::unreadable: return "nicht lesbar";
    case ProblemKind::exLine:
        if (p.detail.starts_with("7PLUS"))
            return "7PLUS-Zeile " + n + " beginnt mit /EX" +
                   (full ? ": LinBPQ und FBB beenden die Nachricht dort" : "");
        return "/EX in Zeile " + n;
    case ProblemKind::ctrlZ: return "Strg+Z in Zeile " + n;
    case ProblemKind::abortLine:
        if (p.detail.starts_with("7PLUS"))
            return "7PLUS-Zeile " + n + " beginnt mit /AB" +
                   (!full                      ? ""
                    : p.detail == "7PLUS-Name" ? ": LinFBB bricht die Nachricht ab; anderen "
                                                 "Dateinamen w\x84hlen"
                                               : ": LinFBB bricht die Nachricht ab");
        return "/AB in Zeile " + n;
    case ProblemKind::ctrlX: return "Strg+X in Zeile " + n;
    case ProblemKind::ctrlA: return "Strg+A am Zeilenanfang, Zeile " + n;
    case ProblemKind::endMarker: return "NNNN oder ***END am Zeilenende, Zeile " + n;
    case ProblemKind::routingHeader:
        return full ? "Zeile 1 beginnt mit R: (als Weg-Kopfzeile gelesen)"
                    : "Zeile 1 beginnt mit R:";
    case ProblemKind::controlByte: return "Steuerzeichen " + p.detail + " in Zeile " + n;
    case ProblemKind::notText:
        return full ? "kein Text (NUL), als Bin\x84rdatei senden" : "kein Text (NUL)";
    // "7+" as the form's title label has it, where room is short.
    case ProblemKind::sevenPlusPart: return (full ? "7PLUS: " : "7+: ") + p.detail;
    case ProblemKind::sevenPlusSeries: return (full ? "7PLUS-Reihe: " : "7+: ") + p.detail;
    case ProblemKind::sevenPlusRepaired: return (full ? "7PLUS: " : "7+: ") + p.detail;
    case ProblemKind::sevenPlusAsBinary:
        return full ? "7PLUS als Bin\x84rdatei (!!S), als Text senden" : "7PLUS als Bin\x84rdatei";
    case ProblemKind::skipped:
        return "Upload ohne Teile \x81"
               "bersprungen";
    case ProblemKind::emptyTitle: return "ohne Titel";
    case ProblemKind::shortTitle: return "Titel \"" + p.detail + "\" zu kurz";
    case ProblemKind::tooLarge:
        return n + " Bytes, " +
               (full ? "\x81"
                       "ber " +
                           germanNumber(limits.size) + ", "
                     : "") +
               "mit 7PLUS teilen";
    case ProblemKind::recipientDot: return "Empf\x84nger " + p.detail + " mit Punkt";
    case ProblemKind::longRoute:
        return "Route " + p.detail + " zu lang" +
               (full ? p.detail.size() > 31 ? " (" + n +
                                                  " Zeichen, \x81"
                                                  "ber 31)"
                                            : " (ein Teil " + n +
                                                  " Zeichen, \x81"
                                                  "ber 6)"
                     : "");
    case ProblemKind::longRecipient:
        return "Empf\x84nger " + p.detail + " zu lang" + over(limits.recipient);
    case ProblemKind::longTitle: return "Titel zu lang" + over(limits.title);
    }
    return "";
}

// The fewest words for a narrow panel: "TECHNIKER zu lang".
std::string fewestWords(const Problem& p, const std::string& brief) {
    switch (p.kind) {
    case ProblemKind::longRecipient: return p.detail + " zu lang";
    case ProblemKind::recipientDot: return p.detail + " mit Punkt";
    case ProblemKind::shortTitle: return "Titel zu kurz";
    default: return brief;
    }
}

// "(5 Blöcke, zuerst Block 3 S DL1AA)", or "(Block 3 S DL1AA)" for one; without the send line
// where `withSendLine` is false.
std::string whereFileGoes(const Problem& p, bool withSendLine) {
    const std::string first = "Block " + germanNumber(static_cast<std::uint64_t>(p.block)) +
                              (withSendLine ? " " + p.sendLine : "");
    if (p.blocks <= 1) return " (" + first + ")";
    return " (" +
           counted(static_cast<std::uint64_t>(p.blocks), "Block",
                   "Bl\x94"
                   "cke") +
           ", zuerst " + first + ")";
}

// The first of `texts` that fits `width`.
std::string firstThatFits(std::initializer_list<std::string> texts, std::size_t width) {
    for (const std::string& text : texts)
        if (text.size() <= width) return text;
    return cutInTheMiddle(*(texts.end() - 1), width);
}

// `before` + the path + `after` where the path, cut by its folders, keeps its file name whole;
// else "" (which never fits: a text is never empty here).
std::string withPathCut(const std::string& before, const std::string& path,
                        const std::string& after, std::size_t width) {
    const std::size_t fixed = before.size() + after.size();
    if (fixed >= width) return std::string(width + 1, ' ');
    const std::string cut = cutPath(path, width - fixed);
    const std::size_t name = path.find_last_of("\\/:");
    const std::string fileName = name == std::string::npos ? path : path.substr(name + 1);
    if (!cut.ends_with(fileName)) return std::string(width + 1, ' ');
    return before + cut + after;
}

// The Linux path, as `velmor --check` shows it after a problem: ` (Linux: /home/op/...)`.
std::string linuxNote(const std::string& linuxPath) {
    return linuxPath.empty() ? "" : " (Linux: " + printableText(linuxPath) + ")";
}

void appendGlyphs(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte < 127)
            out += c;
        else
            appendUtf8(out, glyphForByte(byte));
    }
}

std::string listLine(const Problem& problem, const std::string& linuxPath) {
    std::string line;
    appendGlyphs(line, problemText(problem));
    return line + linuxNote(linuxPath);
}

// The Linux path of a problem's file: from the files the check looked at, else found now.
std::string linuxPathOf(const ScriptCheck* check, const Problem& problem) {
    if (problem.dosPath.empty()) return {};
    if (check && check->files) {
        const auto file = check->files->byPath.find(problem.dosPath);
        if (file != check->files->byPath.end())
            return check->files->files[file->second].facts.linuxPath;
    }
    std::string linuxPath;
    // A name with no DOS form has no file SP could open: no Linux path either.
    const std::size_t name = problem.dosPath.find_last_of("\\/:");
    const std::string last =
        name == std::string::npos ? problem.dosPath : problem.dosPath.substr(name + 1);
    const std::size_t dot = last.find('.');
    if (dot != std::string::npos && last.size() - dot - 1 > 3) return {};
    return mapLinuxPath(problem.dosPath, linuxPath) == 0 ? linuxPath : std::string();
}

} // namespace

int problemWeight(ProblemKind kind) {
    switch (kind) {
    case ProblemKind::lineEnd:
    case ProblemKind::incomplete: return 0;
    case ProblemKind::missing:
    case ProblemKind::unreadable: return 1;
    // The message ends or is aborted there.
    case ProblemKind::exLine:
    case ProblemKind::ctrlZ:
    case ProblemKind::abortLine:
    case ProblemKind::ctrlX:
    case ProblemKind::ctrlA:
    case ProblemKind::endMarker:
    case ProblemKind::routingHeader: return 2;
    // A decoder fails.
    case ProblemKind::sevenPlusPart:
    case ProblemKind::sevenPlusSeries:
    case ProblemKind::sevenPlusAsBinary: return 3;
    // Arrives changed.
    case ProblemKind::notText:
    case ProblemKind::controlByte:
    // Arrives with a wrong character, which the receiver's decoder puts right.
    case ProblemKind::sevenPlusRepaired: return 4;
    case ProblemKind::skipped: return 5;
    // Refused, or the next line taken for the title.
    case ProblemKind::emptyTitle:
    case ProblemKind::shortTitle: return 6;
    // Held back or refused.
    case ProblemKind::tooLarge:
    case ProblemKind::recipientDot:
    case ProblemKind::longRoute: return 7;
    // Only cut.
    case ProblemKind::longRecipient:
    case ProblemKind::longTitle: return 8;
    }
    return 0;
}

long long problemCount(const ScriptCheck& check) {
    long long n = 0;
    for (const long long count : check.counts)
        n += count;
    return n;
}

std::vector<Problem> leadingProblems(const ScriptCheck& check, std::size_t n) {
    std::vector<Problem> leading;
    for (const std::vector<Problem>& weight : check.first)
        for (const Problem& problem : weight)
            if (leading.size() < n) leading.push_back(problem);
    return leading;
}

std::string problemText(const Problem& p, std::size_t width) {
    if (p.kind == ProblemKind::lineEnd)
        return firstThatFits(
            {"Befehlsdatei, Zeile " + germanNumber(p.number) + " " + whatIsWrong(p, true),
             "Zeile " + germanNumber(p.number) + " ohne CR LF"},
            width);
    if (p.kind == ProblemKind::incomplete)
        return firstThatFits({"Befehlsdatei: " + whatIsWrong(p, true),
                              "Befehlsdatei unvollst\x84ndig", "unvollst\x84ndig"},
                             width);
    const std::string full = whatIsWrong(p, true), brief = whatIsWrong(p, false);
    if (isFileProblem(p.kind) || p.block == 0) {
        // A file's problem: the path and what is wrong, then where it is sent.
        const std::string where = p.block > 0 ? whereFileGoes(p, true) : "";
        const std::string shortWhere = p.block > 0 ? whereFileGoes(p, false) : "";
        return firstThatFits({p.dosPath + ": " + full + where, p.dosPath + ": " + full + shortWhere,
                              p.dosPath + ": " + brief + shortWhere, p.dosPath + ": " + brief,
                              withPathCut("", p.dosPath, ": " + brief + shortWhere, width),
                              withPathCut("", p.dosPath, ": " + brief, width), brief},
                             width);
    }
    // A block's problem: what in it is wrong stays longest, then its number.
    const std::string number = "Block " + germanNumber(static_cast<std::uint64_t>(p.block));
    return firstThatFits({number + " (" + p.sendLine + ") " + p.dosPath + ": " + full,
                          withPathCut(number + " ", p.dosPath, ": " + full, width),
                          withPathCut(number + " ", p.dosPath, ": " + brief, width),
                          number + ": " + full, number + ": " + brief, brief,
                          fewestWords(p, brief)},
                         width);
}

std::string problemListLine(const Problem& problem) {
    return listLine(problem, linuxPathOf(nullptr, problem));
}

bool writeProblemList(const ScriptCheck& check,
                      const std::function<bool(std::string_view)>& write) {
    std::string out;
    const auto add = [&](const Problem& problem) {
        out += listLine(problem, linuxPathOf(&check, problem));
        out += '\n';
        if (out.size() < listingBlock) return true;
        const bool written = write(out);
        out.clear();
        return written;
    };
    for (int weight = 0; weight < problemWeights; ++weight) {
        const std::vector<Problem>& kept = check.first[weight];
        const bool allKept = check.counts[weight] == static_cast<long long>(kept.size());
        if (allKept) {
            for (const Problem& problem : kept)
                if (!add(problem)) return false;
        } else if (weight == problemWeight(ProblemKind::skipped)) {
            for (const std::string& path : check.skipped)
                if (!add(Problem{ProblemKind::skipped, 0, {}, path, 0, 0, {}})) return false;
        } else if (!listProblemsOfWeight(check, weight, add)) {
            return false;
        }
    }
    return out.empty() || write(out);
}

std::string glyphsInUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    appendGlyphs(out, text);
    return out;
}
