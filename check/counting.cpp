// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/counting.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "check/limits.h"
#include "check/reader.h"
#include "check/rules.h"
#include "check/series.h"
#include "check/summary.h"

namespace velmor::check {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

namespace {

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

// The counts of blocks are whole only once the script is read: the problems kept get theirs.
void countBlocksOfFileProblems(ScriptCheck& check) {
    for (std::vector<Problem>& weight : check.first)
        for (Problem& problem : weight) {
            if (!isFileProblem(problem.kind)) continue;
            const auto file = check.files->byPath.find(problem.dosPath);
            if (file != check.files->byPath.end())
                problem.blocks =
                    blocksOf(check.files->files[file->second], ruleOf(problem.kind).sent);
        }
}

// The script read back by its DOS path, each block judged.
ScriptReading readAndJudge(const ScriptCheck& check, Pass& pass, ScriptShape& shape) {
    return readScriptBlocks(check.scriptPath, false, 0, check.spDir, false, {}, shape,
                            [&pass](const SendBlock& block) { return judgeBlock(pass, block); });
}

// What only the whole shows, after the blocks of either check: the series, each file's count of
// blocks.
void judgeWhole(ScriptCheck& check) {
    judgeSevenPlusSeries(*check.files, check);
    countBlocksOfFileProblems(check);
}

// The first line of a written block that does not end in CR LF in the script: a CR or an LF in
// one of its texts (a list file's call may hold a lone LF). `lines` counts the script's lines
// before the block, and after it once this returns; 0 for none.
std::uint64_t badLineEndIn(const SendBlock& block, std::uint64_t& lines) {
    const std::pair<std::string_view, std::uint64_t> texts[] = {
        {block.sendLine, 2}, {block.title, 4}, {block.path, 6}};
    std::uint64_t breaks = 0, bad = 0;
    for (const auto& [text, line] : texts)
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\r' && text[i] != '\n') continue;
            const bool crlf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
            if (!crlf && bad == 0) bad = lines + line + breaks;
            ++breaks;
            if (crlf) ++i;
        }
    lines += 6 + breaks;
    return bad;
}

} // namespace

ScriptReading checkScript(const std::string& scriptPath, const std::string& spDir,
                          const std::vector<std::string>& skipped, ScriptCheck& check) {
    check = ScriptCheck{};
    check.scriptPath = scriptPath;
    check.spDir = spDir;
    // The script cannot show them; they go ahead of the rules read from it.
    for (const std::string& path : skipped)
        addSkippedUpload(check, path);
    check.files = std::make_shared<CheckedFiles>();
    Pass pass(check, *check.files);
    ScriptShape shape;
    const ScriptReading reading = readAndJudge(check, pass, shape);
    if (reading == ScriptReading::notAScript) return reading;
    if (shape.badLineEnd != 0)
        report(pass, Problem{ProblemKind::lineEnd, 0, {}, {}, shape.badLineEnd, 0, {}});
    if (!shape.complete) report(pass, Problem{ProblemKind::incomplete, 0, {}, {}, 0, 0, {}});
    judgeWhole(check);
    return reading;
}

void checkWrittenBlocks(const std::function<void(const BlockTaker&)>& blocks, ScriptCheck& check) {
    check = ScriptCheck{};
    check.files = std::make_shared<CheckedFiles>();
    Pass pass(check, *check.files);
    // Ctrl+C is looked for as often as a reading of the blocks from the script would.
    constexpr long long blocksBetweenLooks = 2048;
    std::uint64_t lines = 0, badLineEnd = 0;
    blocks([&](const SendBlock& block) {
        if (block.number % blocksBetweenLooks == 1) stopIfAsked();
        const std::uint64_t bad = badLineEndIn(block, lines);
        if (badLineEnd == 0) badLineEnd = bad;
        judgeBlock(pass, block);
    });
    stopIfAsked();
    if (badLineEnd != 0) report(pass, Problem{ProblemKind::lineEnd, 0, {}, {}, badLineEnd, 0, {}});
    judgeWhole(check);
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
    const std::span<const Rule> rules = ruleTable();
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
            for (std::size_t i = 0; i < rules.size(); ++i) {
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

} // namespace velmor::check
