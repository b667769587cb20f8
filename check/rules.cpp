// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/rules.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <queue>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "check/limits.h"
#include "check/summary.h"
#include "core/text.h"

namespace {

// --- The files ------------------------------------------------------------------------------

// The last name of a DOS path has at most three characters after its dot: part 256 of a series
// (".B100") has no DOS name, so SP can never open it.
bool hasDosName(std::string_view dosPath) {
    // A loop, not find_last_of: this runs for each block of a series, and find_last_of looks
    // each character up in the set on its own.
    std::size_t name = dosPath.size();
    while (name > 0 && dosPath[name - 1] != '\\' && dosPath[name - 1] != '/' &&
           dosPath[name - 1] != ':')
        --name;
    const std::string_view last = dosPath.substr(name);
    const std::size_t dot = last.find('.');
    return dot == std::string_view::npos || last.size() - dot - 1 <= 3;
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

// True where the series part `part` (its stem `stemSize` bytes) is one past the last DOS name,
// spelt as the run spells it; any other name keeps a record of its own (".B0100" is not 256).
bool isPastDosNames(std::string_view dosPath, long long part, std::size_t stemSize) {
    return part > 0 && !hasDosName(dosPath) && dosPath[stemSize] != '0';
}

// The number of a part past the last DOS name, and its stem's size; 0 for any other name.
long long partPastDosNames(std::string_view dosPath, std::size_t& stemSize) {
    const long long part = seriesPart(dosPath, stemSize);
    return isPastDosNames(dosPath, part, stemSize) ? part : 0;
}

std::string partPathOf(std::string_view stem, long long part) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%llX", part);
    return std::string(stem) + digits;
}

// The run that holds `part`, with the part its key names in `from`; null for none.
const PartRun* runHolding(const PartRuns& runs, long long part, long long& from) {
    auto at = runs.upper_bound(part);
    if (at == runs.begin()) return nullptr;
    --at;
    from = at->first;
    return part <= at->second.last ? &at->second : nullptr;
}

// True where `run`, from part `from` on, goes on from the run `before`: one run holds both.
bool goesOnInto(const PartRuns::value_type& before, long long from, const PartRun& run) {
    const PartRun& b = before.second;
    return b.last + 1 == from && b.blocks == run.blocks &&
           b.firstBlock + (from - before.first) == run.firstBlock && b.sendLine == run.sendLine;
}

// Counts `block`, which sends `part`; true where no block before sent it.
bool countPartPastDosNames(PartRuns& runs, long long part, const SendBlock& block) {
    auto at = runs.upper_bound(part);
    if (at == runs.begin()) {
        runs.emplace(part, PartRun{part, block.number, 1, std::string(block.sendLine)});
        return true;
    }
    --at;
    const long long from = at->first;
    PartRun& run = at->second;
    if (part > run.last) {
        // The next part of the pass, in the next block: the run grows.
        if (run.last + 1 == part && run.blocks == 1 &&
            run.firstBlock + (part - from) == block.number && run.sendLine == block.sendLine) {
            run.last = part;
        } else {
            runs.emplace(part, PartRun{part, block.number, 1, std::string(block.sendLine)});
        }
        return true;
    }
    // Sent once more: the part moves to a run of one block more. In the next pass of a series
    // the part before it is already there, and the part only moves that run's border.
    PartRun again{part, run.firstBlock + (part - from), run.blocks + 1, run.sendLine};
    if (part == from && at != runs.begin() && goesOnInto(*std::prev(at), part, again)) {
        std::prev(at)->second.last = part;
        if (part == run.last) {
            runs.erase(at);
        } else {
            auto rest = runs.extract(at);
            rest.key() = part + 1;
            ++rest.mapped().firstBlock;
            runs.insert(std::move(rest));
        }
        return false;
    }
    if (part < run.last)
        runs.emplace(part + 1, PartRun{run.last, run.firstBlock + (part + 1 - from), run.blocks,
                                       run.sendLine});
    if (part == from) {
        run = std::move(again);
    } else {
        run.last = part - 1;
        runs.emplace(part, std::move(again));
    }
    return false;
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

// The file `dosPath` names; `last` is the file of the block before, and becomes this one.
CheckedFile& fileOf(CheckedFiles& files, std::string_view dosPath, bool asText, std::size_t& last) {
    std::size_t at = last == SIZE_MAX ? SIZE_MAX : files.files[last].next;
    if (at == SIZE_MAX || *files.files[at].dosPath != dosPath) {
        auto known = files.byPath.find(dosPath);
        if (known == files.byPath.end()) {
            // A look may read a folder of 100,000 names.
            stopIfAsked();
            const std::string path(dosPath);
            files.files.push_back(
                CheckedFile{lookAt(path, files.folders), {}, {}, nullptr, SIZE_MAX});
            known = files.byPath.emplace(path, files.files.size() - 1).first;
            files.files.back().dosPath = &known->first;
        }
        at = known->second;
        if (last != SIZE_MAX) files.files[last].next = at;
    }
    last = at;
    CheckedFile& file = files.files[at];
    if (file.facts.state == FileState::there) {
        if (asText && !file.facts.scanned) scanText(file.facts);
        if (!asText && !file.facts.peeked) peekAtBinary(file.facts);
    }
    return file;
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
    // True where the file breaks the rule; `number` and `detail` then say where or how much.
    bool (*breaks)(const FileFacts& file, const MailboxLimits& limits, std::uint64_t& number,
                   std::string& detail);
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

const FileRule fileRules[] = {
    // SP fails on a file that is not there, or that it may not read, just the same.
    {ProblemKind::missing, Sent::any,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t&, std::string&) {
         return file.state == FileState::missing;
     }},
    {ProblemKind::unreadable, Sent::any,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t&, std::string&) {
         return file.state == FileState::unreadable;
     }},
    // LinBPQ and FBB end the message at a line that begins with /EX; the rest becomes commands.
    {ProblemKind::exLine, Sent::asText,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t& line, std::string& detail) {
         const TextScan* text = textOf(file);
         line = text ? text->endLine : 0;
         return text && text->end == TextEnd::exLine && sevenPlusLineOf(file, line, detail);
     }},
    // They end it at a Ctrl+Z too; a final one, as DOS editors leave it, is fine.
    {ProblemKind::ctrlZ, Sent::asText,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t& line, std::string&) {
         const TextScan* text = textOf(file);
         line = text ? text->endLine : 0;
         return text && text->end == TextEnd::ctrlZ;
     }},
    // Every receiver decodes a 7PLUS part: one cut short or edited fails there, or costs error
    // reports and corrections over the air.
    {ProblemKind::sevenPlusPart, Sent::asText,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t& line, std::string& words) {
         if (!textOf(file) || !file.sevenPlus) return false;
         line = file.sevenPlus->part.line;
         words = partFaultText(file.sevenPlus->part);
         return file.sevenPlus->part.fault != PartFault::none;
     }},
    // A line with one character wrong, missing or extra the receiver's decoder rebuilds from its
    // line check, silently: it costs nothing but the doubt.
    {ProblemKind::sevenPlusRepaired, Sent::asText,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t& line, std::string& words) {
         if (!textOf(file) || !file.sevenPlus || file.sevenPlus->part.fault != PartFault::none)
             return false;
         line = file.sevenPlus->part.repairedLine;
         words = partRepairText(file.sevenPlus->part);
         return !words.empty();
     }},
    // A header that disagrees with part 1 stops the whole decode; a part missing or twice too.
    {ProblemKind::sevenPlusSeries, Sent::asText,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t&, std::string& words) {
         if (!file.sevenPlus) return false;
         words = file.sevenPlus->seriesFault;
         return !words.empty();
     }},
    // Sent as binary, a 7PLUS part arrives as something no decoder reads.
    {ProblemKind::sevenPlusAsBinary, Sent::asBinary,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t&, std::string&) {
         return file.state == FileState::there && file.sevenPlusAsBinary;
     }},
    // FBB aborts the message at a line that begins with /AB.
    {ProblemKind::abortLine, Sent::asText,
     [](const FileFacts& file, const MailboxLimits& limits, std::uint64_t& line,
        std::string& detail) {
         return breaksTextRule<TextRule::abortLine>(file, limits, line, detail) &&
                sevenPlusLineOf(file, line, detail);
     }},
    // OpenBCM aborts it at a Ctrl+X anywhere.
    {ProblemKind::ctrlX, Sent::asText, breaksTextRule<TextRule::ctrlX>},
    // JNOS aborts it at a Ctrl+A that begins a line.
    {ProblemKind::ctrlA, Sent::asText, breaksTextRule<TextRule::ctrlA>},
    // OpenBCM ends it at a line that ends in NNNN or ***END.
    {ProblemKind::endMarker, Sent::asText, breaksTextRule<TextRule::endMarker>},
    // LinBPQ reads leading R: lines as routing headers and holds the message as corrupt or
    // looping.
    {ProblemKind::routingHeader, Sent::asText, breaksTextRule<TextRule::routingHeader>},
    // A NUL byte mangles a text on its way.
    {ProblemKind::notText, Sent::asText,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t&, std::string&) {
         return textOf(file) && textOf(file)->nul;
     }},
    // JNOS erases or drops the other control bytes: Backspace and DEL erase, Ctrl+T throws the
    // line away. TAB, LF, FF, CR and a final Ctrl+Z are fine.
    {ProblemKind::controlByte, Sent::asText,
     [](const FileFacts& file, const MailboxLimits&, std::uint64_t& line, std::string& byte) {
         line = firstLineIn(file, TextRule::controlByte);
         if (line == 0) return false;
         static const char hex[] = "0123456789ABCDEF";
         const unsigned char value = file.text->controlByteValue;
         byte = {hex[value >> 4], hex[value & 15]};
         return true;
     }},
    // LinBPQ holds back a message above MaxTXSize, OpenBCM does not forward it.
    {ProblemKind::tooLarge, Sent::any,
     [](const FileFacts& file, const MailboxLimits& limits, std::uint64_t& size, std::string&) {
         size = file.size;
         return file.state == FileState::there && file.size > limits.size;
     }},
};

// What of the block a problem names: the recipient itself, not only the block's number.
enum class Names { nothing, recipient, route, title };

struct BlockRule {
    ProblemKind kind;
    Names names;
    // True where the block breaks the rule; `number` then says how much.
    bool (*breaks)(const SendBlock& block, const MailboxLimits& limits, std::uint64_t& number);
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
    {ProblemKind::emptyTitle, Names::nothing,
     [](const SendBlock& block, const MailboxLimits&, std::uint64_t&) {
         return blank(block.title);
     }},
    // OpenBCM asks again for a title under 2 characters: the script's next line becomes it.
    {ProblemKind::shortTitle, Names::title,
     [](const SendBlock& block, const MailboxLimits&, std::uint64_t& length) {
         length = block.title.size();
         return block.title.size() == 1 && block.title != " ";
     }},
    // FBB refuses a recipient with a dot in it.
    {ProblemKind::recipientDot, Names::recipient,
     [](const SendBlock& block, const MailboxLimits&, std::uint64_t&) {
         return block.recipient.find('.') != std::string_view::npos;
     }},
    // FBB refuses a routing field above 31 characters or with a part above 6: "field too long".
    {ProblemKind::longRoute, Names::route,
     [](const SendBlock& block, const MailboxLimits&, std::uint64_t& length) {
         length = block.route.size() > 31 ? block.route.size() : longestRoutePart(block.route);
         return length > (block.route.size() > 31 ? 31u : 6u);
     }},
    // FBB and LinBPQ keep 6 characters of a recipient, OpenBCM 8 of a board: the rest is cut.
    {ProblemKind::longRecipient, Names::recipient,
     [](const SendBlock& block, const MailboxLimits& limits, std::uint64_t& length) {
         length = block.recipient.size();
         return block.recipient.size() > limits.recipient;
     }},
    // LinBPQ keeps 59 characters of a title, FBB 60: the rest is cut without a word.
    {ProblemKind::longTitle, Names::title,
     [](const SendBlock& block, const MailboxLimits& limits, std::uint64_t& length) {
         length = block.title.size();
         return block.title.size() > limits.title;
     }},
};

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
    std::string uploadPath, lastRecipient;
    std::size_t uploadStemSize = 0;
    long long lastPart = 0;
    std::vector<std::string> uploadRecipients;
    std::unordered_set<std::string, PathHash, std::equal_to<>> recipients;
    std::size_t lastFile = SIZE_MAX; // of the block before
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
void countUpload(Pass& pass, std::string_view path, std::string_view called, long long part,
                 std::size_t stemSize) {
    const bool nextPart =
        part > 1 && part == pass.lastPart + 1 && stemSize == pass.uploadStemSize &&
        path.substr(0, stemSize) == std::string_view(pass.uploadPath).substr(0, stemSize) &&
        called == pass.lastRecipient;
    // A list holds at most 100 recipients: past that the same file is a new upload.
    bool nextPass = !nextPart && path == pass.uploadPath && pass.uploadRecipients.size() < 100;
    for (const std::string& r : pass.uploadRecipients)
        nextPass = nextPass && r != called;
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

// A part past the last DOS name is a missing file, reported at its first block.
void judgePartPastDosNames(Pass& pass, const SendBlock& block, std::size_t stemSize,
                           long long part) {
    const std::string_view stem = block.path.substr(0, stemSize);
    auto series = pass.files.pastDosNames.find(stem);
    if (series == pass.files.pastDosNames.end())
        series = pass.files.pastDosNames.emplace(std::string(stem), PartRuns{}).first;
    long long blocks = 0; // known once the script is read, where it is counted
    bool first = false;
    if (pass.listWeight < 0) {
        first = countPartPastDosNames(series->second, part, block);
    } else {
        long long from = 0;
        const PartRun* run = runHolding(series->second, part, from);
        first = run && run->firstBlock + (part - from) == block.number;
        blocks = run ? run->blocks : 0;
    }
    if (first)
        report(pass, Problem{ProblemKind::missing,
                             block.number,
                             std::string(block.sendLine),
                             std::string(block.path),
                             0,
                             blocks,
                             {}});
}

void judgeFile(Pass& pass, const SendBlock& block) {
    ScriptCheck& check = pass.check;
    CheckedFile& file = fileOf(pass.files, block.path, block.asText, pass.lastFile);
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
    // A file's problem is one, at the first block that sends it.
    for (const FileRule& rule : fileRules) {
        const long long first = firstOf(file, rule.sent);
        std::uint64_t number = 0;
        std::string detail;
        if (first != block.number || !rule.breaks(file.facts, pass.limits, number, detail))
            continue;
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
    if (pass.listWeight < 0) countUpload(pass, block.path, block.recipient, part, stemSize);
    if (isPastDosNames(block.path, part, stemSize))
        judgePartPastDosNames(pass, block, stemSize, part);
    else
        judgeFile(pass, block);
    for (const BlockRule& rule : blockRules) {
        std::uint64_t number = 0;
        if (!rule.breaks(block, pass.limits, number)) continue;
        report(pass, Problem{rule.kind, block.number, std::string(block.sendLine),
                             std::string(block.path), number, 0,
                             std::string(namedIn(block, rule.names))});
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
                problem.blocks = blocksOf(check.files->files[file->second], sentOf(problem.kind));
            std::size_t stemSize = 0;
            const long long part = partPastDosNames(problem.dosPath, stemSize);
            long long from = 0;
            const auto series = check.files->pastDosNames.find(
                std::string_view(problem.dosPath).substr(0, stemSize));
            if (part > 0 && series != check.files->pastDosNames.end())
                if (const PartRun* run = runHolding(series->second, part, from))
                    problem.blocks = run->blocks;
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
    judgeSeries(pass);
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
    judgeSeries(pass);
    countBlocksOfFileProblems(check);
}

bool listProblemsOfWeight(const ScriptCheck& check, int weight,
                          const std::function<bool(const Problem&)>& list) {
    // A weight of files' problems alone: the files know them, in the order of their first blocks.
    bool onlyFiles = true;
    for (const BlockRule& rule : blockRules)
        onlyFiles = onlyFiles && problemWeight(rule.kind) != weight;
    if (onlyFiles) {
        struct Found {
            long long block;
            std::size_t rule; // in fileRules
            std::uint64_t number;
            const std::string* path;
            const CheckedFile* file;
            std::string detail;
        };
        std::vector<Found> found;
        for (const CheckedFile& file : check.files->files) {
            const std::string& path = *file.dosPath;
            for (std::size_t i = 0; i < std::size(fileRules); ++i) {
                const FileRule& rule = fileRules[i];
                std::uint64_t number = 0;
                std::string detail;
                const long long first = firstOf(file, rule.sent);
                if (problemWeight(rule.kind) == weight && first != 0 &&
                    rule.breaks(file.facts, mailboxLimits(), number, detail))
                    found.push_back(Found{first, i, number, &path, &file, std::move(detail)});
            }
        }
        // Within a block in the rules' order, as a reading of the script finds them.
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            return a.block != b.block ? a.block < b.block : a.rule < b.rule;
        });
        // The parts past the last DOS name go in between, each run's parts in the order of
        // their blocks.
        struct NextPart {
            long long block, part;
            const std::string* stem;
            const PartRun* run;
            bool operator>(const NextPart& other) const { return block > other.block; }
        };
        std::priority_queue<NextPart, std::vector<NextPart>, std::greater<>> parts;
        if (weight == problemWeight(ProblemKind::missing))
            for (const auto& [stem, runs] : check.files->pastDosNames)
                for (const auto& [from, run] : runs)
                    parts.push(NextPart{run.firstBlock, from, &stem, &run});
        for (std::size_t i = 0; i < found.size() || !parts.empty();) {
            if (i == found.size() || (!parts.empty() && parts.top().block < found[i].block)) {
                const NextPart next = parts.top();
                parts.pop();
                if (next.part < next.run->last)
                    parts.push(NextPart{next.block + 1, next.part + 1, next.stem, next.run});
                if (!list(Problem{ProblemKind::missing,
                                  next.block,
                                  next.run->sendLine,
                                  partPathOf(*next.stem, next.part),
                                  0,
                                  next.run->blocks,
                                  {}}))
                    return false;
                continue;
            }
            const Found& f = found[i++];
            const Sent sent = fileRules[f.rule].sent;
            if (!list(Problem{fileRules[f.rule].kind, f.block, sendingOf(*f.file, f.block).sendLine,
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
    readAndJudge(check, pass, check.blocksOnly, shape);
    return !pass.listStopped;
}
