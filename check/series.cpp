// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/series.h"

#include <algorithm>
#include <map>
#include <vector>

#include "check/counting.h"
#include "check/rules.h"
#include "core/text.h"

namespace velmor::check {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

namespace {

// A problem found once the whole script is read, kept in its place in the order of the script.
void reportInOrder(ScriptCheck& check, Problem problem) {
    const int weight = problemWeight(problem.kind);
    std::vector<Problem>& kept = check.first[weight];
    ++check.counts[weight];
    const auto at =
        std::upper_bound(kept.begin(), kept.end(), problem.block,
                         [](long long block, const Problem& p) { return block < p.block; });
    kept.insert(at, std::move(problem));
    if (kept.size() > firstKept) kept.pop_back();
}

} // namespace

// The 7PLUS parts sent as text, by series (the path without its part number; a .7PL is one of
// its own), each series held as a whole against its part 1. What is wrong is a problem of the
// part it concerns, or of the first part sent where one is missing.
void judgeSevenPlusSeries(CheckedFiles& files, ScriptCheck& check) {
    struct Part {
        const std::string* path;
        CheckedFile* file;
        int named; // the part its file name says, 0 for none
    };
    std::map<std::string, std::vector<Part>> series;
    for (CheckedFile& file : files.files) {
        if (!file.facts.sevenPlus || file.asText.first == 0) continue;
        const std::string& path = *file.dosPath;
        const int named = sevenPlusPartFromName(path);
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
        for (const auto& [named, part] : checks) {
            whole = whole && part.fault == PartFault::none;
            dated = dated || !part.header.timestamp.empty();
        }
        if (whole && !dated)
            check.notes.push_back(*parts.front().path + ": " + sevenPlusUndatedText());
        if (fault.kind == SeriesFault::none) continue;
        const Part& at = parts[fault.index < parts.size() ? fault.index : 0];
        at.file->facts.sevenPlus->seriesFault = seriesFaultText(fault);
        reportInOrder(check, Problem{ProblemKind::sevenPlusSeries, at.file->asText.first,
                                     at.file->asText.sendLine, *at.path, 0, at.file->asText.blocks,
                                     at.file->facts.sevenPlus->seriesFault});
    }
}

} // namespace velmor::check
