// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/check.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "check/limits.h"
#include "check/summary.h"
#include "check/textscan.h"
#include "config/config.h"
#include "console/console.h"
#include "core/text.h"
#include "platform/cp437.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/termination.h"
#include "platform/textfile.h"

namespace {

constexpr std::size_t scriptBlock = 256 * 1024;
constexpr std::size_t textBlock = 64 * 1024;
// A folder of 100,000 files need not keep 100,000 names: beyond this the looks start afresh.
constexpr std::size_t knownFilesMax = 4096;
constexpr std::size_t blockLines = 6;
constexpr std::size_t trailerLinesMax = 3;
constexpr std::size_t listingBlock = 64 * 1024;

// A long script is read in ranges side by side. Only the reader of the first range, on the
// program's own thread, asks the terminal and the signals; it stops the others through this.
std::atomic<bool> stopReadingAhead{false};
thread_local bool readingAhead = false;

// Ctrl+C typed on the terminal, Ctrl+C as SIGINT without one, and the termination signals.
// False where a range read ahead is to stop; its findings are then of no use.
bool stopIfAsked() {
    if (readingAhead) return stopReadingAhead.load(std::memory_order_relaxed);
    checkForTermination();
    raiseIfTerminated();
    return false;
}

// problemListLine's text and "\n", appended to `out`.
void appendProblemListLine(std::string& out, ProblemKind kind, long long block,
                           std::string_view sendLine, std::string_view dosPath,
                           std::uint64_t number);

enum class FileState { there, missing, unreadable };

// Equal bytes, compared in place: script lines are short, and a call of memcmp for a dozen bytes
// cost more than the bytes.
template <typename Word> bool sameWord(const char* a, const char* b) {
    Word x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x == y;
}

[[gnu::always_inline]] inline bool sameBytes(const char* a, const char* b, std::size_t n) {
    if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    if (n < 8) // two words that may overlap
        return sameWord<std::uint32_t>(a, b) && sameWord<std::uint32_t>(a + n - 4, b + n - 4);
    for (std::size_t i = 0; i + 8 < n; i += 8)
        if (!sameWord<std::uint64_t>(a + i, b + i)) return false;
    return sameWord<std::uint64_t>(a + n - 8, b + n - 8);
}

[[gnu::always_inline]] inline bool same(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size());
}

bool begins(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && sameBytes(text.data(), prefix.data(), prefix.size());
}

// A hash of a DOS path, eight bytes a step.
std::uint64_t pathHash(std::string_view path) {
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = path.size() * k;
    const char* p = path.data();
    std::size_t n = path.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = std::rotl((h ^ word) * k, 29);
    }
    std::uint64_t last = 0;
    std::memcpy(&last, p, n);
    h = (h ^ last) * k;
    return h ^ (h >> 32);
}

// What is known of a file: every reader keeps thousands of these.
struct FileFacts {
    FileState state = FileState::missing;
    bool scanned = false; // read as a text: then the three below are what the mailbox does with it
    bool nul = false;
    TextEnd end = TextEnd::none;
    std::uint64_t endLine = 0;
    std::uint64_t size = 0;
    std::uint64_t airBytes = 0; // onAirBytes of its size
};

// The last name of a DOS path has at most three characters after its dot: part 256 of a series
// (".B100") has no DOS name, so SP can never open it.
// What a byte is to a DOS path: a hex digit's value (0-15), or one of these.
enum : signed char { plainByte = -1, dotByte = -2, separatorByte = -3 };

constexpr std::array<signed char, 256> pathBytes = [] {
    std::array<signed char, 256> kinds{};
    kinds.fill(plainByte);
    for (int c = '0'; c <= '9'; ++c)
        kinds[static_cast<std::size_t>(c)] = static_cast<signed char>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        kinds[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'A' + 10);
    kinds['.'] = dotByte;
    kinds['\\'] = kinds['/'] = kinds[':'] = separatorByte;
    return kinds;
}();

signed char pathByte(char c) {
    return pathBytes[static_cast<unsigned char>(c)];
}

bool hasDosName(std::string_view dosPath) {
    // From the end, and by hand: this runs for every block. The first dot of the last name
    // decides, and any dot more than three characters from the end is that one or after it.
    for (std::size_t i = dosPath.size(); i > 0; --i) {
        const signed char kind = pathByte(dosPath[i - 1]);
        if (kind == separatorByte) return true;
        if (kind == dotByte && dosPath.size() - i > 3) return false;
    }
    return true;
}

FileFacts lookAt(const std::string& dosPath) {
    FileFacts facts;
    std::string linuxPath;
    if (!hasDosName(dosPath) || mapLinuxPath(dosPath, linuxPath) != 0) return facts;
    struct stat info {};
    if (stat(linuxPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return facts;
    facts.size = static_cast<std::uint64_t>(info.st_size);
    facts.airBytes = onAirBytes(facts.size);
    // SP opens it as this user does.
    facts.state = access(linuxPath.c_str(), R_OK) == 0 ? FileState::there : FileState::unreadable;
    return facts;
}

// Reads the text through once, block by block; a file that fails to read counts as unreadable.
void scanText(const std::string& dosPath, FileFacts& facts) {
    facts.scanned = true;
    std::string linuxPath;
    if (mapLinuxPath(dosPath, linuxPath) != 0) return;
    int fd;
    do {
        fd = open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) close(fd);
        facts.state = FileState::unreadable;
        return;
    }
    thread_local char buffer[textBlock];
    TextScan text;
    for (;;) {
        try {
            if (stopIfAsked()) break;
        } catch (...) {
            close(fd);
            throw;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) facts.state = FileState::unreadable;
        if (n <= 0) break;
        scanTextBytes(text, buffer, static_cast<std::size_t>(n));
        if (textScanSettled(text)) break;
    }
    close(fd);
    facts.end = text.end;
    facts.endLine = text.endLine;
    facts.nul = text.nul;
}

struct SharedFiles;

// The files of the script, each looked at once; found by the view of a block's path, with no
// string made for a file already known.
struct KnownFiles {
    struct Slot {
        std::uint32_t tag = 0;   // the hash's upper half
        std::uint32_t index = 0; // into names and facts, plus 1; 0 for an empty slot
    };
    // A power of two, kept at most half full; it grows with the files, so that a script of a few
    // files looks them up in a table the cache holds.
    std::vector<Slot> slots = std::vector<Slot>(64);
    std::vector<std::string> names;
    std::vector<FileFacts> facts;
    std::size_t limit = knownFilesMax;
    // Where ranges are read side by side, the files are looked at there, once for all of them.
    SharedFiles* shared = nullptr;

    static std::uint32_t tagOf(std::uint64_t hash) {
        return static_cast<std::uint32_t>(hash >> 32);
    }

    std::size_t freeSlot(std::uint64_t hash) const {
        std::size_t at = hash & (slots.size() - 1);
        while (slots[at].index != 0)
            at = (at + 1) & (slots.size() - 1);
        return at;
    }

    const FileFacts& of(std::string_view dosPath, bool asText) {
        // No DOS name, nothing to look at: a series of 100,000 parts keeps no 99,745 names.
        static const FileFacts noName;
        const std::uint64_t hash = pathHash(dosPath);
        const std::size_t mask = slots.size() - 1;
        for (std::size_t at = hash & mask; slots[at].index != 0; at = (at + 1) & mask) {
            const Slot slot = slots[at];
            if (slot.tag == tagOf(hash) && same(names[slot.index - 1], dosPath))
                return scanned(slot.index - 1, asText);
        }
        if (!hasDosName(dosPath)) return noName;
        // In a big folder each look is a read of it.
        stopIfAsked();
        if (names.size() >= limit) {
            names.clear();
            facts.clear();
            slots.assign(64, Slot{});
        } else if (2 * (names.size() + 1) > slots.size()) {
            slots.assign(2 * slots.size(), Slot{});
            for (std::size_t i = 0; i < names.size(); ++i) {
                const std::uint64_t known = pathHash(names[i]);
                slots[freeSlot(known)] = Slot{tagOf(known), static_cast<std::uint32_t>(i + 1)};
            }
        }
        names.emplace_back(dosPath);
        facts.push_back(shared ? sharedFacts(names.back(), asText) : lookAt(names.back()));
        slots[freeSlot(hash)] = Slot{tagOf(hash), static_cast<std::uint32_t>(names.size())};
        return scanned(names.size() - 1, asText);
    }

    const FileFacts& scanned(std::size_t index, bool asText) {
        FileFacts& file = facts[index];
        if (asText && !file.scanned && file.state == FileState::there) {
            if (shared)
                file = sharedFacts(names[index], true);
            else
                scanText(names[index], file);
        }
        return file;
    }

    FileFacts sharedFacts(const std::string& dosPath, bool asText);
};

// A file as the readers side by side share it: looked at by the first that needs it, while the
// others look at other files.
struct SharedFile {
    std::mutex lock;
    bool looked = false;
    FileFacts facts;
};

// In parts by the path's hash, so that the readers seldom wait for each other to find a file.
struct SharedFiles {
    struct Part {
        std::mutex lock;
        std::unordered_map<std::string, std::shared_ptr<SharedFile>> files;
    };
    static constexpr std::size_t partCount = 64;
    // 2,048 files in all, some 30 to a part: beside the readers' own look-ups, memory stays low.
    static constexpr std::size_t partFilesMax = 32;
    std::array<Part, partCount> parts;

    Part& partOf(std::string_view dosPath) { return parts[pathHash(dosPath) % partCount]; }
};

FileFacts KnownFiles::sharedFacts(const std::string& dosPath, bool asText) {
    std::shared_ptr<SharedFile> file;
    {
        SharedFiles::Part& part = shared->partOf(dosPath);
        const std::lock_guard<std::mutex> hold(part.lock);
        if (part.files.size() >= SharedFiles::partFilesMax && !part.files.contains(dosPath))
            part.files.clear();
        std::shared_ptr<SharedFile>& known = part.files[dosPath];
        if (!known) known = std::make_shared<SharedFile>();
        file = known;
    }
    const std::lock_guard<std::mutex> hold(file->lock);
    if (!file->looked) {
        file->facts = lookAt(dosPath);
        file->looked = true;
    }
    if (asText && !file->facts.scanned && file->facts.state == FileState::there)
        scanText(dosPath, file->facts);
    return file->facts;
}

struct ScriptLine {
    std::string text;
    bool crlf = true;
    long long number = 0;
};

// A line as the splitter hands it over: its text lies in the read buffer or in the splitter's
// room for a line that went on across a read, and stays valid only until the next line.
struct LineView {
    std::string_view text;
    bool crlf = true;
    long long number = 0;
};

// A line of the block being read: the text stays in the read buffer while it can, and moves into
// `own` only where the buffer is read over before the block is complete.
struct WindowLine {
    std::string_view text;
    std::string own;
    bool crlf = true;
    long long number = 0;
};

ScriptLine ownLine(const WindowLine& line) {
    return ScriptLine{std::string(line.text), line.crlf, line.number};
}

// The part number of a series part's path ("...\\PROG.P0A" -> 10, with a stem of "...\\PROG.P", its
// first `stemSize` bytes), or 0.
long long seriesPart(std::string_view path, std::size_t& stemSize) {
    std::size_t dot = path.size();
    while (dot > 0 && path[dot - 1] != '.')
        --dot;
    if (dot == 0 || path.size() < dot + 3) return 0;
    const char letter = path[dot];
    if (letter != 'P' && letter != 'B') return 0;
    long long n = 0;
    for (std::size_t i = dot + 1; i < path.size(); ++i) {
        const signed char digit = pathByte(path[i]);
        if (digit < 0 || n > (1LL << 40)) return 0;
        n = n * 16 + digit;
    }
    stemSize = dot + 1;
    return n;
}

// The first CR or LF in [from, limit), or `limit`. Script lines are short: a call of memchr for
// each cost more than the line. Reads up to 15 bytes past `limit`, which the read buffer holds.
[[gnu::always_inline]] inline const char* firstLineEnd(const char* from, const char* limit) {
#if defined(__SSE2__)
    for (const char* at = from; at < limit; at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))));
        if (bits) return std::min(limit, at + std::countr_zero(bits));
    }
    return limit;
#else
    while (from < limit && *from != '\r' && *from != '\n')
        ++from;
    return from;
#endif
}

// Blanks off both ends.
std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && text[begin] == ' ')
        ++begin;
    while (end > begin && text[end - 1] == ' ')
        --end;
    return text.substr(begin, end - begin);
}

bool blank(std::string_view text) {
    for (const char c : text)
        if (c != ' ') return false;
    return true;
}

template <std::size_t size> void copyWord(char* to, const char* from) {
    char word[size];
    std::memcpy(word, from, size);
    std::memcpy(to, word, size);
}

// A call or a path is a dozen bytes or two: words that may overlap, not a call of memcpy.
[[gnu::always_inline]] inline void copyBytes(char* to, const char* from, std::size_t n) {
    if (n > 16 && n <= 32) {
        copyWord<16>(to, from);
        copyWord<16>(to + n - 16, from + n - 16);
    } else if (n >= 8 && n <= 16) {
        copyWord<8>(to, from);
        copyWord<8>(to + n - 8, from + n - 8);
    } else if (n >= 4 && n < 8) {
        copyWord<4>(to, from);
        copyWord<4>(to + n - 4, from + n - 4);
    } else if (n > 32) {
        std::memcpy(to, from, n);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    }
}

// A copy of a line's bytes whose room is kept from block to block.
struct Bytes {
    std::string room;
    std::size_t size = 0;

    std::string_view view() const { return {room.data(), size}; }
    void assign(std::string_view from) {
        const std::size_t n = from.size();
        if (n > room.size()) room.resize(2 * n);
        copyBytes(room.data(), from.data(), n);
        size = n;
    }
};

// The part number as the series names it: upper-case hex, at least two digits.
void appendPartNumber(std::string& out, long long n) {
    char digits[20];
    std::size_t at = sizeof digits;
    do {
        digits[--at] = "0123456789ABCDEF"[n % 16];
        n /= 16;
    } while (n > 0);
    if (at == sizeof digits - 1) digits[--at] = '0';
    out.append(digits + at, sizeof digits - at);
}

std::size_t partNumberSize(long long n) {
    std::size_t size = 0;
    for (; n > 0; n /= 16)
        ++size;
    return std::max<std::size_t>(size, 2);
}

void spillRuns(ProblemList& list) {
    for (int weight = 0; weight < problemWeights; ++weight) {
        std::vector<ProblemRun>& runs = list.runs[weight];
        if (runs.size() < 2) continue;
        std::FILE*& file = list.spilled[weight];
        if (!file && !(file = std::tmpfile())) raiseError(errno == ENOSPC ? 61 : 75, "tmpfile");
        // The last run stays: the next problem may lengthen it.
        for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
            const ProblemRun& run = runs[i];
            const std::uint64_t fields[] = {static_cast<std::uint64_t>(run.kind),
                                            static_cast<std::uint64_t>(run.block),
                                            static_cast<std::uint64_t>(run.count),
                                            run.number,
                                            static_cast<std::uint64_t>(run.firstPart),
                                            run.stemSize,
                                            run.sendLine.size(),
                                            run.dosPath.size()};
            if (std::fwrite(fields, sizeof fields, 1, file) != 1 ||
                std::fwrite(run.sendLine.data(), 1, run.sendLine.size(), file) !=
                    run.sendLine.size() ||
                std::fwrite(run.dosPath.data(), 1, run.dosPath.size(), file) != run.dosPath.size())
                raiseErrno(errno, "write", "");
        }
        runs.erase(runs.begin(), runs.end() - 1);
    }
    list.heldBytes = 0;
}

// Lengthens the last run of the weight where the problem follows it, else starts a run.
// `part` and `stemSize` are seriesPart's of dosPath.
void keepProblem(ProblemList& list, int weight, ProblemKind kind, long long block,
                 std::string_view sendLine, std::string_view dosPath, std::uint64_t number,
                 long long part, std::size_t stemSize) {
    std::vector<ProblemRun>& runs = list.runs[weight];
    const bool named = part > 0 && dosPath.size() - stemSize == partNumberSize(part);
    if (!runs.empty() && block > 0 && named) {
        ProblemRun& last = runs.back();
        if (last.firstPart > 0 && last.kind == kind && last.number == number &&
            last.block + last.count == block && last.firstPart + last.count == part &&
            last.stemSize == stemSize && sameBytes(last.dosPath.data(), dosPath.data(), stemSize) &&
            same(last.sendLine, sendLine)) {
            ++last.count;
            return;
        }
    }
    runs.push_back(ProblemRun{kind, block, 1, number, std::string(sendLine), std::string(dosPath),
                              named ? part : 0, stemSize});
    list.heldBytes += sizeof(ProblemRun) + sendLine.size() + dosPath.size();
    if (list.heldBytes > list.heldBytesMax) spillRuns(list);
}

struct Reader {
    ScriptCheck& check;
    KnownFiles files;
    bool columnsKnown = false;
    MailboxEntry box;
    std::vector<ScriptLine> header;
    std::size_t ownLines = 0; // 1 when the header begins with "!" + own call
    bool headerDone = false;
    // The lines of the block being read; their rooms are kept from block to block.
    std::array<WindowLine, blockLines> window;
    std::size_t windowLines = 0;
    // Of the block being taken: views of its lines.
    std::string_view path, recipient;
    long long blockPart = 0; // seriesPart of path
    std::size_t blockStemSize = 0;
    std::vector<ScriptLine> tail; // lines after the last block
    bool inTail = false;
    bool tooLong = false; // more after the blocks than a trailer or a cut block can be
    bool lineEndSeen = false;
    long long lineEndsOtherThanCrLf = 0;
    std::string spDir;
    // The upload being read: its part-1 path and the size of its series stem, its recipients
    // (the first `uploadRecipientCount`; the rooms are kept), the last part of the pass.
    Bytes uploadPath, lastRecipient;
    std::size_t uploadStemSize = 0;
    long long lastPart = 0;
    std::vector<Bytes> uploadRecipients;
    std::size_t uploadRecipientCount = 0; // a list holds at most 100
    const MailboxLimits limits = mailboxLimits();
    // "!!1" and the columns of the block's fixed lines, where VELMOR.INI gives them.
    std::string line0, line2, line4;
    // A range read ahead, until its blocks no longer depend on the upload before it.
    struct UploadEvent {
        std::string path;
        std::size_t stemSize;
        long long part;
        std::string recipient;
        long long lastPart; // of the block before
        std::string lastRecipient;
    };
    static constexpr std::size_t eventsMax = 4096;
    bool ahead = false, started = false, uploadPathKnown = false, eventsOverflowed = false;
    std::vector<UploadEvent> events;
    Bytes lastPath; // of the block before
    std::size_t lastStemSize = 0;
    std::unordered_set<std::string> recipients;
    explicit Reader(ScriptCheck& c) : check(c) {}

    // Where every problem is kept when they are: the list of the ranges taken over last.
    ProblemList* keptIn() const {
        if (!check.all) return nullptr;
        return check.more.empty() ? check.all.get() : check.more.back().get();
    }

    void report(ProblemKind kind, long long block, std::string_view sendLine,
                std::string_view dosPath, std::uint64_t number) {
        const int weight = problemWeight(kind);
        ++check.counts[weight];
        if (ProblemList* const list = keptIn()) {
            // The block being taken has its series part found already.
            const bool taken = block > 0 && block == check.blocks;
            std::size_t stemSize = taken ? blockStemSize : 0;
            const long long part = taken ? blockPart : seriesPart(dosPath, stemSize);
            keepProblem(*list, weight, kind, block, sendLine, dosPath, number, part, stemSize);
        }
        if (check.first[weight].size() < 2)
            check.first[weight].push_back(
                Problem{kind, block, std::string(sendLine), std::string(dosPath), number});
    }

    void findColumns(const std::string& column1) {
        RunState probe;
        probe.spDir = spDir;
        probe.defaultDir = spDir;
        probe.boxCall = column1;
        try {
            columnsKnown =
                !column1.empty() && findMailbox(probe) && probe.mailbox.column1 == column1;
        } catch (const RunError& e) {
            // Without a readable VELMOR.INI the blocks are read by their shape alone.
            if (e.ending != Ending::error) throw;
            columnsKnown = false;
        }
        box = probe.mailbox;
        line0 = "!!1" + box.column3;
        line2 = "!!1" + box.column4;
        line4 = "!!1" + box.column2;
    }

    // "!" + own call, column1, column2, and after "!!P" column2 once more. False for the first
    // line after the header.
    bool takeHeaderLine(const LineView& line) {
        if (header.empty()) ownLines = line.text.starts_with("!") ? 1 : 0;
        const std::size_t k = header.size();
        const bool belongs =
            k < ownLines + 2 || (k == ownLines + 2 && line.text == "!!P") || k == ownLines + 3;
        if (!belongs) return false;
        header.push_back(ScriptLine{std::string(line.text), line.crlf, line.number});
        if (k == ownLines) findColumns(header.back().text);
        // A mailbox call may itself begin with "!": without an own call, the first line is the
        // mailbox's when VELMOR.INI knows it and not the line after it.
        if (k == 1 && ownLines == 1 && !columnsKnown) {
            findColumns(header[0].text);
            if (columnsKnown) ownLines = 0;
        }
        return true;
    }

    bool isBlock(const std::array<WindowLine, blockLines>& l) const {
        const auto fixed = [&](std::string_view line, const std::string& columns) {
            return columnsKnown ? same(line, columns) : begins(line, "!!1");
        };
        const std::string_view transfer = l[5].text;
        return fixed(l[0].text, line0) && begins(l[1].text, "S ") && fixed(l[2].text, line2) &&
               fixed(l[4].text, line4) && transfer.size() >= 3 && transfer[0] == '!' &&
               transfer[1] == '!' && (transfer[2] == 'S' || transfer[2] == '!');
    }

    bool knownRecipient(std::string_view called) const {
        for (std::size_t i = 0; i < uploadRecipientCount; ++i)
            if (same(uploadRecipients[i].view(), called)) return true;
        return false;
    }

    void countUpload() {
        std::size_t stemSize = 0;
        const long long part = seriesPart(path, stemSize);
        blockPart = part;
        blockStemSize = stemSize;
        if (ahead)
            countUploadAhead(part, stemSize);
        else
            countUploadOf(path, stemSize, part, recipient);
    }

    void countUploadOf(std::string_view file, std::size_t stemSize, long long part,
                       std::string_view called) {
        const bool nextPart = part > 1 && part == lastPart + 1 && stemSize == uploadStemSize &&
                              sameBytes(file.data(), uploadPath.room.data(), stemSize) &&
                              same(called, lastRecipient.view());
        // A list holds at most 100 recipients: past that the same file is a new upload, and the
        // search stays short however the script was edited.
        const bool nextPass = !nextPart && same(file, uploadPath.view()) &&
                              uploadRecipientCount < 100 && !knownRecipient(called);
        if (!nextPart) {
            if (!nextPass) {
                ++check.uploads;
                uploadRecipientCount = 0;
                uploadPath.assign(file);
                uploadStemSize = stemSize;
            }
            if (uploadRecipientCount == uploadRecipients.size()) uploadRecipients.emplace_back();
            uploadRecipients[uploadRecipientCount++].assign(called);
        }
        lastPart = part;
        if (!same(lastRecipient.view(), called)) lastRecipient.assign(called);
    }

    // A range read ahead does not know the upload its first blocks belong to. The next part of a
    // series is known by the block before it alone, and after a block that is not one, the
    // upload's file is that block's. So once a block that is not the next part names another file
    // than the upload's, it begins an upload whatever came before, and from there the range counts
    // as the whole script would. The blocks before that are kept as events for the reader that
    // takes the range over.
    void countUploadAhead(long long part, std::size_t stemSize) {
        const bool nextPart = started && part > 1 && part == lastPart + 1 &&
                              stemSize == lastStemSize &&
                              sameBytes(path.data(), lastPath.room.data(), stemSize) &&
                              same(recipient, lastRecipient.view());
        if (!nextPart) {
            if (started && uploadPathKnown && !same(path, uploadPath.view())) {
                ahead = false;
                countUploadOf(path, stemSize, part, recipient);
                return;
            }
            if (events.size() == eventsMax)
                eventsOverflowed = true;
            else
                events.push_back(UploadEvent{std::string(path), stemSize, part,
                                             std::string(recipient), lastPart,
                                             std::string(lastRecipient.view())});
            // The first block may itself be the next part of an upload of the range before.
            uploadPathKnown = started || part <= 1;
            if (uploadPathKnown) {
                uploadPath.assign(path);
                uploadStemSize = stemSize;
            }
        }
        started = true;
        lastPart = part;
        lastStemSize = stemSize;
        lastPath.assign(path);
        if (!same(lastRecipient.view(), recipient)) lastRecipient.assign(recipient);
    }

    void takeBlock() {
        const long long number = ++check.blocks;
        const std::string_view sendLine = window[1].text;
        const std::string_view transfer = window[5].text;
        const bool asText = transfer[2] == '!';
        path = transfer.substr(3);
        if (asText && path.size() >= 5 && sameBytes(path.data() + path.size() - 5, " \\Z\\r", 5))
            path.remove_suffix(5);
        // "S " + recipient, then "@ " or " @ " and the routing.
        std::string_view called = sendLine.substr(2);
        for (std::size_t i = 0; i < called.size(); ++i)
            if (called[i] == '@') {
                called = called.substr(0, i);
                break;
            }
        recipient = trimmed(called);
        if (check.recipients == 0 || !same(recipient, lastRecipient.view()))
            if (recipients.emplace(recipient).second) ++check.recipients;
        countUpload();

        const auto problem = [&](ProblemKind kind, std::uint64_t n = 0) {
            report(kind, number, sendLine, path, n);
        };
        const FileFacts& file = files.of(path, asText);
        if (file.state == FileState::there) {
            check.bytes += file.size;
            check.airBytes += file.airBytes;
        }
        if (file.state == FileState::missing) problem(ProblemKind::missing);
        if (file.state == FileState::unreadable) problem(ProblemKind::unreadable);
        if (file.state == FileState::there && asText) {
            if (file.end == TextEnd::exLine) problem(ProblemKind::exLine, file.endLine);
            if (file.end == TextEnd::ctrlZ) problem(ProblemKind::ctrlZ, file.endLine);
            if (file.nul) problem(ProblemKind::notText);
        }
        if (blank(window[3].text)) problem(ProblemKind::emptyTitle);
        if (file.state == FileState::there && file.size > limits.size)
            problem(ProblemKind::tooLarge, file.size);
        if (recipient.size() > limits.recipient)
            problem(ProblemKind::longRecipient, recipient.size());
    }

    bool atBlockBoundary() const { return headerDone && !inTail && windowLines == 0; }

    // `transient`: the line's text is gone with the next line. Most lines only join the block
    // being read; that much is done in the splitter's loop.
    void take(const LineView& line, bool transient) {
        if (line.crlf && headerDone && !inTail && !transient && windowLines + 1 < blockLines) {
            WindowLine& slot = window[windowLines++];
            slot.text = line.text;
            slot.crlf = true;
            slot.number = line.number;
            return;
        }
        takeAny(line, transient);
    }

    // Nearly every block lies whole in the read buffer as six CR LF lines: it is taken from there
    // at once. False where the lines at `at` are anything else; the line-by-line way takes them.
    bool takeWholeBlock(const char*& at, const char* end, long long& number) {
        if (!headerDone || inTail || windowLines != 0) return false;
        const char* from = at;
        for (std::size_t i = 0; i < blockLines; ++i) {
            const char* const stop = firstLineEnd(from, end);
            if (end - stop < 2 || stop[0] != '\r' || stop[1] != '\n') return false;
            // Only a block is taken here: the line numbers are for a trailer's lines.
            window[i].text = std::string_view(from, static_cast<std::size_t>(stop - from));
            from = stop + 2;
        }
        if (!isBlock(window)) return false;
        at = from;
        number += blockLines;
        takeBlock();
        return true;
    }

    [[gnu::noinline]] void takeAny(const LineView& line, bool transient) {
        if (!line.crlf) ++lineEndsOtherThanCrLf;
        if (!line.crlf && !lineEndSeen) {
            lineEndSeen = true;
            report(ProblemKind::lineEnd, 0, {}, {}, static_cast<std::uint64_t>(line.number));
        }
        if (!headerDone) {
            if (takeHeaderLine(line)) return;
            headerDone = true; // this line is the first after the header
        }
        if (inTail) {
            if (tail.size() == blockLines)
                tooLong = true;
            else
                tail.push_back(ScriptLine{std::string(line.text), line.crlf, line.number});
            return;
        }
        WindowLine& slot = window[windowLines++];
        slot.text = line.text;
        if (transient) {
            slot.own.assign(line.text);
            slot.text = slot.own;
        }
        slot.crlf = line.crlf;
        slot.number = line.number;
        if (windowLines < blockLines) return;
        windowLines = 0;
        if (isBlock(window)) {
            takeBlock();
            return;
        }
        inTail = true;
        for (const WindowLine& l : window)
            tail.push_back(ownLine(l));
    }

    // The read buffer is about to be read over: the lines of the block so far move out of it.
    void keepWindow() {
        for (std::size_t i = 0; i < windowLines; ++i) {
            WindowLine& slot = window[i];
            if (slot.text.data() == slot.own.data()) continue;
            slot.own.assign(slot.text);
            slot.text = slot.own;
        }
    }

    std::vector<std::string> trailer() const {
        if (box.column5.empty()) return {};
        if (box.column6.empty()) return {box.column5};
        return {"!!1" + box.column6, box.column5, "!!*D"};
    }

    ScriptReading finish() {
        if (!inTail) {
            for (std::size_t i = 0; i < windowLines; ++i)
                tail.push_back(ownLine(window[i]));
            windowLines = 0;
        }
        if (tooLong || header.empty()) return ScriptReading::notAScript;
        // A header cut short, or "!!P" without its column2.
        bool whole = header.size() >= ownLines + 2 && header.size() != ownLines + 3;
        if (whole && columnsKnown) {
            const std::vector<std::string> expected = trailer();
            whole = tail.size() == expected.size();
            for (std::size_t i = 0; whole && i < tail.size(); ++i)
                whole = tail[i].text == expected[i];
        } else if (whole) {
            whole = tail.size() <= trailerLinesMax;
        }
        if (!whole) report(ProblemKind::incomplete, 0, {}, {}, 0);
        return ScriptReading::checked;
    }
};

// Where a reading of the script's lines begins and where it is to stop.
struct LineRange {
    std::uint64_t from = 0;        // a line's start
    std::uint64_t to = UINT64_MAX; // stop at the first block boundary at or after it
    long long lines = 0;           // the lines before `from`; then the lines read up to the stop
    std::uint64_t stoppedAt = 0;   // that boundary
    bool throughToEnd = false;     // it read to the script's end instead
};

// The script's lines, as Velmor reads text (CR LF, CR, LF); each tells whether it ended in CR LF.
// A file that can be read from anywhere is read at the range's offsets; a pipe from its start.
ScriptReading readLines(int fd, bool seekable, const std::string& scriptPath, Reader& reader,
                        LineRange& range) {
    // A range read ahead is one of several: a smaller room keeps the memory of all of them low.
    const std::size_t blockSize = readingAhead ? scriptBlock / 4 : scriptBlock;
    std::string buffer;
    buffer.resize(blockSize + 16); // firstLineEnd reads on past the bytes read
    std::string pending;           // the start of a line that goes on in the next block
    bool pendingCr = false;
    long long& number = range.lines;
    std::uint64_t base = range.from; // the offset of the buffer's first byte
    const auto emit = [&](std::string_view text, bool crlf, bool transient) {
        reader.take(LineView{text, crlf, ++number}, transient);
    };
    for (;;) {
        if (stopIfAsked()) return ScriptReading::checked;
        reader.keepWindow();
        ssize_t n;
        do {
            n = seekable ? pread(fd, buffer.data(), blockSize, static_cast<off_t>(base))
                         : read(fd, buffer.data(), blockSize);
        } while (n < 0 && errno == EINTR);
        if (n < 0) raiseErrno(errno, "read", scriptPath);
        if (n == 0) break;
        const char* const p = buffer.data();
        const char* const end = p + n;
        const char* at = p;
        if (pendingCr) { // a CR ended the last block: its LF may open this one
            pendingCr = false;
            const bool lf = p[0] == '\n';
            emit(pending, lf, true);
            pending.clear();
            if (lf) at = p + 1;
        }
        while (at < end) {
            if (pending.empty() && reader.atBlockBoundary() &&
                base + static_cast<std::uint64_t>(at - p) >= range.to) {
                range.stoppedAt = base + static_cast<std::uint64_t>(at - p);
                return ScriptReading::checked;
            }
            if (pending.empty() && reader.takeWholeBlock(at, end, number)) continue;
            const char* const stop = firstLineEnd(at, end);
            if (stop == end) {
                pending.append(at, static_cast<std::size_t>(end - at));
                if (pending.size() > maxTextLine) return ScriptReading::notAScript;
                break;
            }
            const bool cr = *stop == '\r';
            if (cr && stop + 1 == end) { // CR at the block's end
                pending.append(at, static_cast<std::size_t>(stop - at));
                pendingCr = true;
                break;
            }
            const bool crlf = cr && stop[1] == '\n';
            const std::string_view text(at, static_cast<std::size_t>(stop - at));
            if (pending.empty())
                emit(text, crlf, false);
            else {
                pending.append(text);
                emit(pending, crlf, true);
                pending.clear();
            }
            at = stop + (crlf ? 2 : 1);
        }
        if (reader.tooLong) return ScriptReading::notAScript;
        base += static_cast<std::uint64_t>(n);
    }
    if (pendingCr || !pending.empty()) emit(pending, false, true);
    range.stoppedAt = base;
    range.throughToEnd = true;
    return reader.finish();
}

// --- A long script, read in ranges side by side ---------------------------------------------

struct Ranges {
    std::size_t bytesMin = 4 * 1024 * 1024;
    unsigned readersMax = 8;
    bool byProcessors = true; // no more readers than processors to use
} ranges;

// As many readers as the processors this process may use and the script's size allow.
unsigned readersFor(std::uint64_t bytes) {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    unsigned usable =
        sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? static_cast<unsigned>(CPU_COUNT(&cpus)) : 1;
    if (!ranges.byProcessors) usable = ranges.readersMax;
    const std::uint64_t byRanges = bytes / std::max<std::size_t>(ranges.bytesMin, 1);
    return static_cast<unsigned>(
        std::min<std::uint64_t>({usable, ranges.readersMax, std::max<std::uint64_t>(byRanges, 1)}));
}

// A range read on a thread of its own, from the first block that begins in it.
struct RangeAhead {
    ScriptCheck check;
    Reader reader{check};
    LineRange range;
    ScriptReading reading = ScriptReading::checked;
    bool usable = false; // read whole, and only blocks where more ranges follow
};

// The first line at or after `from` that begins six CR LF lines of a block, or UINT64_MAX. A
// title may look like a block's line: the range before must then end here, which the reader that
// takes the ranges over checks.
std::uint64_t findBlockStart(int fd, const Reader& like, std::uint64_t from) {
    std::string buffer(64 * 1024 + 16, '\0');
    const ssize_t n = pread(fd, buffer.data(), 64 * 1024, static_cast<off_t>(from - 1));
    if (n <= 0) return UINT64_MAX;
    const char* const p = buffer.data();
    const char* const end = p + n;
    std::array<WindowLine, blockLines> lines;
    // The byte before `from` tells whether a line begins at `from`.
    for (const char* at = p; at < end;) {
        const char* const lf = static_cast<const char*>(std::memchr(at, '\n', end - at));
        if (!lf) break;
        const char* line = lf + 1;
        bool whole = true;
        for (std::size_t i = 0; whole && i < blockLines; ++i) {
            const char* const stop = firstLineEnd(line, end);
            whole = end - stop >= 2 && stop[0] == '\r' && stop[1] == '\n';
            lines[i].text = std::string_view(line, static_cast<std::size_t>(stop - line));
            line = stop + 2;
        }
        if (whole && like.isBlock(lines)) return from - 1 + static_cast<std::uint64_t>(lf + 1 - p);
        at = lf + 1;
    }
    return UINT64_MAX;
}

void readAhead(RangeAhead& ahead, int fd, const std::string& scriptPath, bool last) {
    readingAhead = true;
    try {
        const std::uint64_t start = findBlockStart(fd, ahead.reader, ahead.range.from);
        if (start >= ahead.range.to) return;
        ahead.range.from = start;
        ahead.reading = readLines(fd, true, scriptPath, ahead.reader, ahead.range);
        const Reader& r = ahead.reader;
        ahead.usable =
            !stopReadingAhead && !r.eventsOverflowed &&
            (last ? ahead.range.throughToEnd
                  : !ahead.range.throughToEnd && r.lineEndsOtherThanCrLf == 0 && !r.inTail);
    } catch (...) {
        // The reader that takes this range over reads it itself, and meets the error there.
        ahead.usable = false;
    }
}

// The reader of the script takes a range read ahead over, as if it had read the range itself.
void takeOver(Reader& reader, LineRange& range, RangeAhead& ahead) {
    Reader& r = ahead.reader;
    for (std::size_t i = 0; i < r.events.size(); ++i) {
        const Reader::UploadEvent& e = r.events[i];
        if (i > 0) {
            reader.lastPart = e.lastPart;
            reader.lastRecipient.assign(e.lastRecipient);
        }
        reader.countUploadOf(e.path, e.stemSize, e.part, e.recipient);
    }
    if (!r.ahead) { // from there on the range counted as the whole script does
        reader.check.uploads += r.check.uploads;
        reader.uploadPath.assign(r.uploadPath.view());
        reader.uploadStemSize = r.uploadStemSize;
        reader.uploadRecipientCount = 0;
        for (std::size_t i = 0; i < r.uploadRecipientCount; ++i) {
            if (i == reader.uploadRecipients.size()) reader.uploadRecipients.emplace_back();
            reader.uploadRecipients[reader.uploadRecipientCount++].assign(
                r.uploadRecipients[i].view());
        }
    }
    reader.lastPart = r.lastPart;
    reader.lastRecipient.assign(r.lastRecipient.view());
    reader.lineEndSeen = reader.lineEndSeen || r.lineEndSeen;
    for (const std::string& called : r.recipients)
        if (reader.recipients.insert(called).second) ++reader.check.recipients;

    ScriptCheck& to = reader.check;
    ScriptCheck& from = ahead.check;
    for (int weight = 0; weight < problemWeights; ++weight) {
        for (Problem problem : from.first[weight]) {
            if (to.first[weight].size() == 2) break;
            if (problem.block > 0) problem.block += to.blocks;
            if (problem.kind == ProblemKind::lineEnd)
                problem.number += static_cast<std::uint64_t>(range.lines);
            to.first[weight].push_back(std::move(problem));
        }
        to.counts[weight] += from.counts[weight];
    }
    if (from.all) {
        from.all->blockOffset = to.blocks;
        from.all->lineOffset = range.lines;
        to.more.push_back(std::move(from.all));
    }
    to.blocks += from.blocks;
    to.bytes += from.bytes;
    to.airBytes += from.airBytes;
    range.lines += ahead.range.lines;
    range.stoppedAt = ahead.range.stoppedAt;
    range.throughToEnd = ahead.range.throughToEnd;
}

// The rest of the script from `range.stoppedAt` in ranges on threads of their own; the reader of
// the script reads the first and takes the others over in turn, up to the first that does not
// join on. What is left after that, it reads on its own.
// The files the reader has looked at go into `files`, which the reader then looks in for good:
// a text the ranges read is not read again by what the reader reads after them.
ScriptReading readSideBySide(int fd, const std::string& scriptPath, Reader& reader,
                             LineRange& range, std::uint64_t size, SharedFiles& files) {
    const std::uint64_t begin = range.stoppedAt;
    const unsigned readers = readersFor(size - begin);
    for (std::size_t i = 0; i < reader.files.names.size(); ++i) {
        auto known = std::make_shared<SharedFile>();
        known->looked = true;
        known->facts = reader.files.facts[i];
        files.partOf(reader.files.names[i]).files.emplace(reader.files.names[i], std::move(known));
    }
    reader.files.shared = &files;
    std::vector<std::unique_ptr<RangeAhead>> aheads;
    std::vector<std::uint64_t> starts; // where each range is to begin
    for (unsigned k = 0; k <= readers; ++k)
        starts.push_back(k == readers ? UINT64_MAX : begin + (size - begin) / readers * k);
    for (unsigned k = 1; k < readers; ++k) {
        auto ahead = std::make_unique<RangeAhead>();
        Reader& r = ahead->reader;
        r.spDir = reader.spDir;
        r.columnsKnown = reader.columnsKnown;
        r.box = reader.box;
        r.line0 = reader.line0;
        r.line2 = reader.line2;
        r.line4 = reader.line4;
        r.header = reader.header;
        r.ownLines = reader.ownLines;
        r.headerDone = true;
        r.lineEndSeen = reader.lineEndSeen;
        r.ahead = true;
        r.files.shared = &files;
        r.files.limit = 1024; // each reader's own look-up before the shared one
        if (reader.check.all) {
            ahead->check.all = std::make_unique<ProblemList>();
            ahead->check.all->heldBytesMax /= readers;
        }
        ahead->range.from = starts[k];
        ahead->range.to = starts[k + 1];
        aheads.push_back(std::move(ahead));
    }
    if (reader.check.all) reader.check.all->heldBytesMax /= readers;

    std::mutex lock;
    std::condition_variable finished;
    unsigned running = readers - 1;
    stopReadingAhead = false;
    ScriptReading first = ScriptReading::checked;
    {
        // Signals are for the program's own thread.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before);
        std::vector<std::jthread> threads;
        struct StopOnLeaving {
            ~StopOnLeaving() { stopReadingAhead = true; }
        };
        for (unsigned k = 1; k < readers; ++k)
            threads.emplace_back([&, k] {
                readAhead(*aheads[k - 1], fd, scriptPath, k + 1 == readers);
                const std::lock_guard<std::mutex> hold(lock);
                --running;
                finished.notify_one();
            });
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        // Declared after the threads: on a Ctrl+C it stops them before they are joined.
        const StopOnLeaving stopOnLeaving;
        range.from = begin;
        range.to = starts[1];
        first = readLines(fd, true, scriptPath, reader, range);
        if (first == ScriptReading::notAScript) return first;
        std::unique_lock<std::mutex> hold(lock);
        while (running > 0) {
            finished.wait_for(hold, std::chrono::milliseconds(20));
            hold.unlock();
            stopIfAsked();
            hold.lock();
        }
    }
    if (range.throughToEnd) return first;
    for (const std::unique_ptr<RangeAhead>& ahead : aheads) {
        // Only the first line that does not end in CR LF is a problem.
        const bool secondLineEnd = reader.lineEndSeen && ahead->reader.lineEndsOtherThanCrLf > 0;
        if (!ahead->usable || ahead->range.from != range.stoppedAt || secondLineEnd) break;
        takeOver(reader, range, *ahead);
        if (range.throughToEnd) return ahead->reading;
    }
    // What the reader finds from here on comes after the ranges taken over.
    if (reader.check.all && !reader.check.more.empty()) {
        auto rest = std::make_unique<ProblemList>();
        rest->blockOffset = 0; // the reader counts from the script's start
        reader.check.more.push_back(std::move(rest));
    }
    return ScriptReading::checked;
}

const char* whatText(ProblemKind kind) {
    switch (kind) {
    case ProblemKind::lineEnd: return "endet nicht auf CR LF";
    case ProblemKind::incomplete: return "unvollst\x84ndig, der Nachspann fehlt";
    case ProblemKind::missing: return "fehlt";
    case ProblemKind::unreadable: return "nicht lesbar";
    case ProblemKind::exLine: return "/EX";
    case ProblemKind::ctrlZ: return "Strg+Z";
    case ProblemKind::notText: return "kein Text (NUL), als Bin\x84rdatei senden";
    case ProblemKind::skipped:
        return "Upload ohne Teile \x81"
               "bersprungen";
    case ProblemKind::emptyTitle: return "ohne Titel";
    case ProblemKind::tooLarge: return "mit 7PLUS teilen";
    case ProblemKind::longRecipient: return "Empf\x84nger zu lang";
    }
    return "";
}

// What follows the path: ": /EX in Zeile 12", where the mailbox ends the text; the limits only
// where there is room.
std::string whatFollows(ProblemKind kind, std::uint64_t n, bool whole) {
    const std::string what = whatText(kind);
    const std::string number = germanNumber(n);
    switch (kind) {
    case ProblemKind::exLine:
    case ProblemKind::ctrlZ: return ": " + what + " in Zeile " + number;
    case ProblemKind::tooLarge:
        return ": " + number + " Bytes, " +
               (whole ? "\x81"
                        "ber " +
                            germanNumber(mailboxLimits().size) + ", "
                      : "") +
               what;
    case ProblemKind::longRecipient:
        return ": " + what + " (" + number + " Zeichen" +
               (whole ? ", \x81"
                        "ber " +
                            germanNumber(mailboxLimits().recipient)
                      : "") +
               ")";
    default: return ": " + what;
    }
}

void appendGlyphs(std::string& out, std::string_view text) {
    std::size_t plain = 0; // the printable ASCII run not yet appended, copied as a whole
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 32 && byte < 127) continue;
        out.append(text.data() + plain, i - plain);
        appendUtf8(out, glyphForByte(byte));
        plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

void appendGermanNumber(std::string& out, std::uint64_t n) {
    char digits[32];
    std::size_t at = sizeof digits, size = 0; // written from the end
    do {
        if (size % 4 == 3) {
            digits[--at] = '.';
            ++size;
        }
        digits[--at] = static_cast<char>('0' + n % 10);
        ++size;
        n /= 10;
    } while (n > 0);
    out.append(digits + at, size);
}

// problemText in whole, with no string of its own: a million problems are a million lines.
void appendProblemListLine(std::string& out, ProblemKind kind, long long block,
                           std::string_view sendLine, std::string_view dosPath,
                           std::uint64_t number) {
    if (kind == ProblemKind::lineEnd) {
        appendGlyphs(out, "Befehlsdatei, Zeile ");
        appendGermanNumber(out, number);
        appendGlyphs(out, dosPath);
        out += ' ';
        appendGlyphs(out, whatText(kind));
    } else if (kind == ProblemKind::incomplete) {
        appendGlyphs(out, "Befehlsdatei");
        appendGlyphs(out, dosPath);
        out += ": ";
        appendGlyphs(out, whatText(kind));
    } else {
        if (block > 0) {
            out += "Block ";
            appendGermanNumber(out, static_cast<std::uint64_t>(block));
            out += " (";
            appendGlyphs(out, sendLine);
            out += ") ";
        }
        appendGlyphs(out, dosPath);
        if (kind == ProblemKind::missing)
            out += ": fehlt";
        else
            appendGlyphs(out, whatFollows(kind, number, true));
    }
    std::string linuxPath;
    // A name with no DOS form has no file SP could open: no Linux path either.
    if (!dosPath.empty() && hasDosName(dosPath) &&
        mapLinuxPath(std::string(dosPath), linuxPath) == 0) {
        out += " (Linux: ";
        out += printableText(linuxPath); // a folder's name may hold anything
        out += ')';
    }
    out += '\n';
}

using Write = std::function<bool(std::string_view)>;

// One more to the number written in text[at, at + size): decimal with a dot between thousands, or
// upper-case hex. False where the number needs one digit more; the text is then to be made anew.
bool countOnInPlace(std::string& text, std::size_t at, std::size_t size, int base) {
    for (std::size_t i = at + size; i > at; --i) {
        char& c = text[i - 1];
        if (c == '.') continue;
        if (c == (base == 10 ? '9' : 'F')) {
            c = '0';
            continue;
        }
        c = c == '9' ? 'A' : static_cast<char>(c + 1);
        return true;
    }
    return false;
}

// The run's lines onto `out`, handed on whenever some 64 KiB are there. Within a run only the
// block's number and the part's number change: the rest is made once.
bool appendRunLines(std::string& out, const ProblemRun& run, const Write& write) {
    const auto handOn = [&] {
        if (out.size() < listingBlock) return true;
        if (!write(out)) return false;
        out.clear();
        return true;
    };
    if (run.count == 1) {
        appendProblemListLine(out, run.kind, run.block, run.sendLine, run.dosPath, run.number);
        return handOn();
    }
    // "Block ", the number, " (send line) " and the stem, the part, what follows: from line to
    // line only the two numbers change, and they are counted on in place.
    std::string middle = " (", follows;
    appendGlyphs(middle, run.sendLine);
    middle += ") ";
    appendGlyphs(middle, std::string_view(run.dosPath).substr(0, run.stemSize));
    appendGlyphs(follows, run.kind == ProblemKind::missing
                              ? ": fehlt"
                              : whatFollows(run.kind, run.number, true));
    std::string path, line, linuxPath;
    std::size_t numberSize = 0, partAt = 0;
    bool dosName = false;
    const auto makeLine = [&](long long i) {
        path.assign(run.dosPath, 0, run.stemSize);
        appendPartNumber(path, run.firstPart + i);
        dosName = hasDosName(path);
        line = "Block ";
        appendGermanNumber(line, static_cast<std::uint64_t>(run.block + i));
        numberSize = line.size() - 6;
        line += middle;
        partAt = line.size();
        line.append(path, run.stemSize);
        line += follows;
        if (!dosName) line += '\n'; // the whole line: nearly every line of a long run
    };
    makeLine(0);
    for (long long i = 0; i < run.count; ++i) {
        if (i > 0 && !(countOnInPlace(line, 6, numberSize, 10) &&
                       countOnInPlace(line, partAt, path.size() - run.stemSize, 16)))
            makeLine(i);
        out += line;
        if (dosName) { // the part has a file SP could open
            path.replace(run.stemSize, std::string::npos, line, partAt, path.size() - run.stemSize);
            if (mapLinuxPath(path, linuxPath) == 0) {
                out += " (Linux: ";
                out += printableText(linuxPath);
                out += ')';
            }
            out += '\n';
        }
        if (out.size() >= listingBlock && !handOn()) return false;
    }
    return true;
}

// A run of a list of a part of the script, numbered from the script's start.
ProblemRun fromTheStart(ProblemRun run, const ProblemList& list) {
    if (run.block > 0) run.block += list.blockOffset;
    if (run.kind == ProblemKind::lineEnd) run.number += static_cast<std::uint64_t>(list.lineOffset);
    return run;
}

bool writeSpilledRuns(std::string& out, const ProblemList& list, std::FILE* file,
                      const Write& write) {
    std::rewind(file);
    ProblemRun run;
    for (;;) {
        std::uint64_t fields[8];
        if (std::fread(fields, sizeof fields, 1, file) != 1) break;
        run.kind = static_cast<ProblemKind>(fields[0]);
        run.block = static_cast<long long>(fields[1]);
        run.count = static_cast<long long>(fields[2]);
        run.number = fields[3];
        run.firstPart = static_cast<long long>(fields[4]);
        run.stemSize = fields[5];
        run.sendLine.resize(fields[6]);
        run.dosPath.resize(fields[7]);
        if (std::fread(run.sendLine.data(), 1, run.sendLine.size(), file) != run.sendLine.size() ||
            std::fread(run.dosPath.data(), 1, run.dosPath.size(), file) != run.dosPath.size())
            break;
        if (!appendRunLines(out, fromTheStart(run, list), write)) return false;
    }
    if (std::ferror(file) || !std::feof(file)) raiseErrno(errno, "read", "");
    return true;
}

} // namespace

ProblemList::~ProblemList() {
    for (std::FILE* file : spilled)
        if (file) std::fclose(file);
}

bool writeProblemList(const ScriptCheck& check, const Write& write) {
    if (!check.all) return true;
    std::vector<const ProblemList*> lists{check.all.get()};
    for (const std::unique_ptr<ProblemList>& list : check.more)
        lists.push_back(list.get());
    std::string out;
    for (int weight = 0; weight < problemWeights; ++weight)
        for (const ProblemList* list : lists) {
            if (std::FILE* file = list->spilled[weight])
                if (!writeSpilledRuns(out, *list, file, write)) return false;
            for (const ProblemRun& run : list->runs[weight])
                if (!appendRunLines(out, fromTheStart(run, *list), write)) return false;
        }
    return out.empty() || write(out);
}

int problemWeight(ProblemKind kind) {
    switch (kind) {
    case ProblemKind::lineEnd:
    case ProblemKind::incomplete: return 0;
    case ProblemKind::missing:
    case ProblemKind::unreadable: return 1;
    case ProblemKind::exLine:
    case ProblemKind::ctrlZ: return 2;
    case ProblemKind::notText: return 3;
    case ProblemKind::skipped: return 4;
    case ProblemKind::emptyTitle: return 5;
    case ProblemKind::tooLarge: return 6;
    case ProblemKind::longRecipient: return 7;
    }
    return 0;
}

ScriptReading checkScript(const std::string& scriptPath, const std::string& spDir,
                          const std::vector<std::string>& skipped, ScriptCheck& check) {
    Reader reader(check);
    reader.spDir = spDir;
    // The script cannot show them; they go ahead of the rules read from it.
    for (const std::string& path : skipped)
        reader.report(ProblemKind::skipped, 0, {}, path, 0);
    TextReader file;
    openTextReader(file, scriptPath);
    struct stat info {};
    const bool seekable = fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode);
    // The header and the first block: they give the columns that every range needs.
    LineRange range;
    range.to = seekable ? 1 : UINT64_MAX;
    ScriptReading reading = readLines(file.fd, seekable, scriptPath, reader, range);
    if (reading == ScriptReading::notAScript || range.throughToEnd) return reading;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    SharedFiles files; // outlives the reader's use of it
    if (readersFor(size - range.stoppedAt) > 1)
        reading = readSideBySide(file.fd, scriptPath, reader, range, size, files);
    if (reading == ScriptReading::notAScript || range.throughToEnd) return reading;
    range.from = range.stoppedAt;
    range.to = UINT64_MAX;
    return readLines(file.fd, true, scriptPath, reader, range);
}

void setCheckRanges(std::size_t rangeBytesMin, unsigned readers) {
    ranges.bytesMin = rangeBytesMin;
    ranges.readersMax = readers == 0 ? 8 : readers;
    ranges.byProcessors = readers == 0;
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
    std::string before;
    if (p.block > 0)
        before = "Block " + germanNumber(static_cast<std::uint64_t>(p.block)) + " (" +
                 cutInTheMiddle(p.sendLine, width == std::string::npos ? width : 20) + ") ";
    std::string after = whatFollows(p.kind, p.number, width == std::string::npos);
    if (p.kind == ProblemKind::lineEnd) {
        before = "Befehlsdatei, Zeile " + germanNumber(p.number);
        after = " " + std::string(whatText(p.kind));
    } else if (p.kind == ProblemKind::incomplete) {
        before = "Befehlsdatei";
        after = ": " + std::string(whatText(p.kind));
    }
    // Where the row is short, the block's number and the whole path stay and the send line goes.
    if (p.block > 0 && width != std::string::npos &&
        before.size() + p.dosPath.size() + after.size() > width)
        before = "Block " + germanNumber(static_cast<std::uint64_t>(p.block)) + " ";
    const std::size_t fixed = before.size() + after.size();
    const std::size_t room = width == std::string::npos ? width : fixed < width ? width - fixed : 0;
    std::string text = before + cutInTheMiddle(p.dosPath, room) + after;
    return width == std::string::npos ? text : text.substr(0, width);
}

std::string glyphsInUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    appendGlyphs(out, text);
    return out;
}

std::string problemListLine(const Problem& problem) {
    std::string line;
    appendProblemListLine(line, problem.kind, problem.block, problem.sendLine, problem.dosPath,
                          problem.number);
    line.pop_back();
    return line;
}
