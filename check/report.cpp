// SPDX-License-Identifier: GPL-3.0-or-later
// The findings counted and put in words: the order of weight, the first problems, a problem's
// text for a row of any width, and the lines of `velmor --check`.
#include <algorithm>

#include "check/check.h"
#include "check/counting.h"
#include "check/limits.h"
#include "check/rules.h"
#include "check/summary.h"
#include "platform/cp437.h"
#include "platform/paths.h"

namespace velmor::check {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

namespace {

constexpr std::size_t listingBlock = 64 * 1024;

std::string counted(std::uint64_t n, const char* one, const char* many) {
    return germanNumber(n) + " " + (n == 1 ? one : many);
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
    if (!hasDosName(problem.dosPath)) return {};
    return mapLinuxPath(problem.dosPath, linuxPath) == 0 ? linuxPath : std::string();
}

} // namespace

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
            {"Befehlsdatei, Zeile " + germanNumber(p.number) + " " + problemWords(p, Wording::full),
             "Zeile " + germanNumber(p.number) + " ohne CR LF"},
            width);
    if (p.kind == ProblemKind::incomplete)
        return firstThatFits({"Befehlsdatei: " + problemWords(p, Wording::full),
                              "Befehlsdatei unvollst\x84ndig", "unvollst\x84ndig"},
                             width);
    const std::string full = problemWords(p, Wording::full);
    const std::string brief = problemWords(p, Wording::brief);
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
                          number + " (" + p.sendLine + ") " + p.dosPath + ": " + brief,
                          withPathCut(number + " ", p.dosPath, ": " + full, width),
                          withPathCut(number + " ", p.dosPath, ": " + brief, width),
                          number + ": " + full, number + ": " + brief, brief,
                          problemWords(p, Wording::fewest)},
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
                if (!add(skippedUpload(path))) return false;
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

} // namespace velmor::check
