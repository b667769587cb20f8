// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/rules.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "check/limits.h"
#include "check/summary.h"

namespace {

// --- The files ------------------------------------------------------------------------------

// The last name of a DOS path has at most three characters after its dot: part 256 of a series
// (".B100") has no DOS name, so SP can never open it.
bool hasDosName(std::string_view dosPath) {
    const std::size_t name = dosPath.find_last_of("\\/:");
    const std::string_view last = name == std::string_view::npos ? dosPath : dosPath.substr(name + 1);
    const std::size_t dot = last.find('.');
    return dot == std::string_view::npos || last.size() - dot - 1 <= 3;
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
    facts.state = access(facts.linuxPath.c_str(), R_OK) == 0 ? FileState::there
                                                             : FileState::unreadable;
    return facts;
}

// Reads the text once, no further than the size it had when it was looked at and no further
// than its findings can change; a file that fails to read counts as unreadable.
void scanText(FileFacts& facts) {
    facts.scanned = true;
    int fd;
    do {
        fd = open(facts.linuxPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) close(fd);
        facts.state = FileState::unreadable;
        return;
    }
    static std::vector<char> buffer(64 * 1024);
    std::uint64_t left = facts.size;
    while (left > 0 && !textScanSettled(facts.text)) {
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
        scanTextBytes(facts.text, buffer.data(), static_cast<std::size_t>(n));
        left -= static_cast<std::uint64_t>(n);
    }
    close(fd);
}

CheckedFile& fileOf(CheckedFiles& files, std::string_view dosPath, bool asText) {
    auto known = files.byPath.find(dosPath);
    if (known == files.byPath.end()) {
        // A look may read a folder of 100,000 names.
        stopIfAsked();
        const std::string path(dosPath);
        known = files.byPath.emplace(path, CheckedFile{lookAt(path, files.folders), {}, {}}).first;
    }
    FileFacts& facts = known->second.facts;
    if (asText && !facts.scanned && facts.state == FileState::there) scanText(facts);
    return known->second;
}

// --- The rules ------------------------------------------------------------------------------
// Each rule is a row: the problem it finds, and when it holds. The README says for each what the
// mailboxes do and where their sources say so.

// Which of a file's blocks a rule of the file is about: a text rule only holds where the file
// goes as text.
enum class Sent { any, asText, asBinary };

struct FileRule {
    ProblemKind kind;
    Sent sent;
    // True where the file breaks the rule; `number` then says where or how much.
    bool (*breaks)(const FileFacts& file, const MailboxLimits& limits, std::uint64_t& number);
};

bool scannedText(const FileFacts& file) {
    return file.state == FileState::there && file.scanned;
}

const FileRule fileRules[] = {
    // SP fails on a file that is not there, or that it may not read, just the same.
    {ProblemKind::missing, Sent::any,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t&) {
         return file.state == FileState::missing;
     }},
    {ProblemKind::unreadable, Sent::any,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t&) {
         return file.state == FileState::unreadable;
     }},
    // LinBPQ and FBB end the message at a line that begins with /EX; the rest becomes commands.
    {ProblemKind::exLine, Sent::asText,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t& line) {
         line = file.text.endLine;
         return scannedText(file) && file.text.end == TextEnd::exLine;
     }},
    // They end it at a Ctrl+Z too; a final one, as DOS editors leave it, is fine.
    {ProblemKind::ctrlZ, Sent::asText,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t& line) {
         line = file.text.endLine;
         return scannedText(file) && file.text.end == TextEnd::ctrlZ;
     }},
    // A NUL byte mangles a text on its way.
    {ProblemKind::notText, Sent::asText,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t&) {
         return scannedText(file) && file.text.nul;
     }},
    // LinBPQ holds back a message above MaxTXSize, OpenBCM does not forward it.
    {ProblemKind::tooLarge, Sent::any,
     [](const FileFacts& file, const MailboxLimits& limits, std::uint64_t& size) {
         size = file.size;
         return file.state == FileState::there && file.size > limits.size;
     }},
};

struct BlockRule {
    ProblemKind kind;
    // True where the block breaks the rule; `number` and `detail` then say how.
    bool (*breaks)(const SendBlock& block, const MailboxLimits& limits, std::uint64_t& number,
                   std::string& detail);
};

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

const BlockRule blockRules[] = {
    // FBB answers "message has no title", LinBPQ cancels the message.
    {ProblemKind::emptyTitle,
     [](const SendBlock& block, const MailboxLimits&, std::uint64_t&, std::string&) {
         return blank(block.title);
     }},
    // OpenBCM asks again for a title under 2 characters: the script's next line becomes it.
    {ProblemKind::shortTitle,
     [](const SendBlock& block, const MailboxLimits&, std::uint64_t& length, std::string& title) {
         title = block.title;
         length = block.title.size();
         return !blank(block.title) && block.title.size() < 2;
     }},
    // FBB refuses a recipient with a dot in it.
    {ProblemKind::recipientDot,
     [](const SendBlock& block, const MailboxLimits&, std::uint64_t&, std::string& recipient) {
         recipient = block.recipient;
         return block.recipient.find('.') != std::string_view::npos;
     }},
    // FBB refuses a routing field above 31 characters or with a part above 6: "field too long".
    {ProblemKind::longRoute,
     [](const SendBlock& block, const MailboxLimits&, std::uint64_t& length, std::string& route) {
         route = block.route;
         length = block.route.size() > 31 ? block.route.size() : longestRoutePart(block.route);
         return block.route.size() > 31 || longestRoutePart(block.route) > 6;
     }},
    // FBB and LinBPQ keep 6 characters of a recipient, OpenBCM 8 of a board: the rest is cut.
    {ProblemKind::longRecipient,
     [](const SendBlock& block, const MailboxLimits& limits, std::uint64_t& length,
        std::string& recipient) {
         recipient = block.recipient;
         length = block.recipient.size();
         return block.recipient.size() > limits.recipient;
     }},
    // LinBPQ keeps 59 characters of a title, FBB 60: the rest is cut without a word.
    {ProblemKind::longTitle,
     [](const SendBlock& block, const MailboxLimits& limits, std::uint64_t& length,
        std::string& title) {
         title = block.title;
         length = block.title.size();
         return block.title.size() > limits.title;
     }},
};

// --- The passes -----------------------------------------------------------------------------

// Per-weight keeping: what the exit screen, the upload's panel and a short list need.
constexpr std::size_t firstKept = 16;

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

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
    std::string uploadPath, lastRecipient;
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

// A series and its recipient passes are one upload, as the run counts them.
void countUpload(Pass& pass, std::string_view path, std::string_view called) {
    std::size_t stemSize = 0;
    const long long part = seriesPart(path, stemSize);
    const bool nextPart = part > 1 && part == pass.lastPart + 1 &&
                          stemSize == pass.uploadStemSize &&
                          path.substr(0, stemSize) == std::string_view(pass.uploadPath).substr(0, stemSize) &&
                          called == pass.lastRecipient;
    // A list holds at most 100 recipients: past that the same file is a new upload.
    bool knownRecipient = false;
    for (const std::string& r : pass.uploadRecipients)
        knownRecipient = knownRecipient || r == called;
    const bool nextPass = !nextPart && path == pass.uploadPath &&
                          pass.uploadRecipients.size() < 100 && !knownRecipient;
    if (!nextPart) {
        if (!nextPass) {
            ++pass.check.uploads;
            pass.uploadRecipients.clear();
            pass.uploadPath.assign(path);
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

bool judgeBlock(Pass& pass, const SendBlock& block) {
    ScriptCheck& check = pass.check;
    const bool counting = pass.listWeight < 0;
    CheckedFile& file = fileOf(pass.files, block.path, block.asText);
    if (counting) {
        ++check.blocks;
        if (pass.recipients.find(block.recipient) == pass.recipients.end()) {
            pass.recipients.emplace(block.recipient);
            ++check.recipients;
        }
        countUpload(pass, block.path, block.recipient);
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
    // A file's problem is one, at the first block that sends it.
    for (const FileRule& rule : fileRules) {
        const long long first = firstOf(file, rule.sent);
        std::uint64_t number = 0;
        if (first != block.number || !rule.breaks(file.facts, pass.limits, number)) continue;
        report(pass, Problem{rule.kind, first, std::string(sendingOf(file, first).sendLine),
                             std::string(block.path), number, blocksOf(file, rule.sent), {}});
    }
    for (const BlockRule& rule : blockRules) {
        std::uint64_t number = 0;
        std::string detail;
        if (!rule.breaks(block, pass.limits, number, detail)) continue;
        report(pass, Problem{rule.kind, block.number, std::string(block.sendLine),
                             std::string(block.path), number, 0, std::move(detail)});
    }
    return !pass.listStopped;
}

Sent sentOf(ProblemKind kind) {
    for (const FileRule& rule : fileRules)
        if (rule.kind == kind) return rule.sent;
    return Sent::any;
}

// The counts of blocks are whole only once the script is read: the problems kept get theirs.
void countBlocksOfFileProblems(ScriptCheck& check) {
    for (std::vector<Problem>& weight : check.first)
        for (Problem& problem : weight) {
            if (!isFileProblem(problem.kind)) continue;
            const auto file = check.files->byPath.find(problem.dosPath);
            if (file != check.files->byPath.end())
                problem.blocks = blocksOf(file->second, sentOf(problem.kind));
        }
}

ScriptReading readAndJudge(const ScriptCheck& check, Pass& pass, bool linuxPath,
                           ScriptShape& shape) {
    return readScriptBlocks(check.scriptPath, linuxPath, check.from, check.spDir, check.blocksOnly,
                            check.mailbox, shape,
                            [&pass](const SendBlock& block) { return judgeBlock(pass, block); });
}

} // namespace

bool isFileProblem(ProblemKind kind) {
    for (const FileRule& rule : fileRules)
        if (rule.kind == kind) return true;
    return false;
}

ScriptReading checkScript(const std::string& scriptPath, const std::string& spDir,
                          const std::vector<std::string>& skipped, ScriptCheck& check) {
    check = ScriptCheck{};
    check.scriptPath = scriptPath;
    check.spDir = spDir;
    check.files = std::make_shared<CheckedFiles>();
    Pass pass(check, *check.files);
    // The script cannot show them; they go ahead of the rules read from it.
    check.skipped = skipped;
    for (const std::string& path : skipped)
        report(pass, Problem{ProblemKind::skipped, 0, {}, path, 0, 0, {}});
    ScriptShape shape;
    const ScriptReading reading = readAndJudge(check, pass, false, shape);
    if (reading == ScriptReading::notAScript) return reading;
    if (shape.badLineEnd != 0)
        report(pass, Problem{ProblemKind::lineEnd, 0, {}, {}, shape.badLineEnd, 0, {}});
    if (!shape.complete) report(pass, Problem{ProblemKind::incomplete, 0, {}, {}, 0, 0, {}});
    countBlocksOfFileProblems(check);
    return reading;
}

void checkWrittenBlocks(const std::string& linuxPath, std::uint64_t from,
                        const MailboxEntry& mailbox, ScriptCheck& check) {
    check = ScriptCheck{};
    check.scriptPath = linuxPath;
    check.from = from;
    check.blocksOnly = true;
    check.mailbox = mailbox;
    check.files = std::make_shared<CheckedFiles>();
    Pass pass(check, *check.files);
    ScriptShape shape;
    readAndJudge(check, pass, true, shape);
    if (shape.badLineEnd != 0)
        report(pass, Problem{ProblemKind::lineEnd, 0, {}, {}, shape.badLineEnd, 0, {}});
    countBlocksOfFileProblems(check);
}

bool listProblemsOfWeight(const ScriptCheck& check, int weight,
                          const std::function<bool(const Problem&)>& list) {
    ScriptCheck unused;
    Pass pass(unused, *check.files);
    pass.listWeight = weight;
    pass.list = &list;
    ScriptShape shape;
    readAndJudge(check, pass, check.blocksOnly, shape);
    return !pass.listStopped;
}
