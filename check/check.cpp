// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/check.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

// Ctrl+C typed on the terminal, Ctrl+C as SIGINT without one, and the termination signals.
void stopIfAsked() {
    checkForTermination();
    raiseIfTerminated();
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

struct FileFacts {
    FileState state = FileState::missing;
    std::uint64_t size = 0;
    std::uint64_t airBytes = 0; // onAirBytes of its size
    bool scanned = false;       // read as a text
    TextScan text;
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
    static char buffer[textBlock];
    for (;;) {
        try {
            stopIfAsked();
        } catch (...) {
            close(fd);
            throw;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) facts.state = FileState::unreadable;
        if (n <= 0) break;
        scanTextBytes(facts.text, buffer, static_cast<std::size_t>(n));
        if (textScanSettled(facts.text)) break;
    }
    close(fd);
}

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
        if (names.size() >= knownFilesMax) {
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
        facts.push_back(lookAt(names.back()));
        slots[freeSlot(hash)] = Slot{tagOf(hash), static_cast<std::uint32_t>(names.size())};
        return scanned(names.size() - 1, asText);
    }

    const FileFacts& scanned(std::size_t index, bool asText) {
        FileFacts& file = facts[index];
        if (asText && !file.scanned && file.state == FileState::there) scanText(names[index], file);
        return file;
    }
};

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
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (std::size_t offset = 0, size = static_cast<std::size_t>(limit - from); offset < size;
         offset += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + offset));
        const auto bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
        if (bits) return std::min(limit, from + offset + std::countr_zero(bits));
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

// A copy of a line's bytes whose room is kept from block to block.
struct Bytes {
    std::string room;
    std::size_t size = 0;

    std::string_view view() const { return {room.data(), size}; }
    void assign(std::string_view from) {
        if (from.size() > room.size()) room.resize(2 * from.size());
        if (!from.empty()) std::memcpy(room.data(), from.data(), from.size());
        size = from.size();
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

// What memory holds of the runs before they go to the temporary files.
constexpr std::size_t heldRunBytesMax = 1024 * 1024;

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
    if (list.heldBytes > heldRunBytesMax) spillRuns(list);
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
    std::unordered_set<std::string> recipients;
    explicit Reader(ScriptCheck& c) : check(c) {}

    void report(ProblemKind kind, long long block, std::string_view sendLine,
                std::string_view dosPath, std::uint64_t number) {
        const int weight = problemWeight(kind);
        ++check.counts[weight];
        if (check.all) {
            // The block being taken has its series part found already.
            const bool taken = block > 0 && block == check.blocks;
            std::size_t stemSize = taken ? blockStemSize : 0;
            const long long part = taken ? blockPart : seriesPart(dosPath, stemSize);
            keepProblem(*check.all, weight, kind, block, sendLine, dosPath, number, part, stemSize);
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

    bool knownRecipient() const {
        for (std::size_t i = 0; i < uploadRecipientCount; ++i)
            if (same(uploadRecipients[i].view(), recipient)) return true;
        return false;
    }

    void countUpload() {
        std::size_t stemSize = 0;
        const long long part = seriesPart(path, stemSize);
        blockPart = part;
        blockStemSize = stemSize;
        const bool nextPart = part > 1 && part == lastPart + 1 && stemSize == uploadStemSize &&
                              sameBytes(path.data(), uploadPath.room.data(), stemSize) &&
                              same(recipient, lastRecipient.view());
        // A list holds at most 100 recipients: past that the same file is a new upload, and the
        // search stays short however the script was edited.
        const bool nextPass = !nextPart && same(path, uploadPath.view()) &&
                              uploadRecipientCount < 100 && !knownRecipient();
        if (!nextPart) {
            if (!nextPass) {
                ++check.uploads;
                uploadRecipientCount = 0;
                uploadPath.assign(path);
                uploadStemSize = stemSize;
            }
            if (uploadRecipientCount == uploadRecipients.size()) uploadRecipients.emplace_back();
            uploadRecipients[uploadRecipientCount++].assign(recipient);
        }
        lastPart = part;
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
            if (file.text.end == TextEnd::exLine) problem(ProblemKind::exLine, file.text.endLine);
            if (file.text.end == TextEnd::ctrlZ) problem(ProblemKind::ctrlZ, file.text.endLine);
            if (file.text.nul) problem(ProblemKind::notText);
        }
        if (blank(window[3].text)) problem(ProblemKind::emptyTitle);
        if (file.state == FileState::there && file.size > limits.size)
            problem(ProblemKind::tooLarge, file.size);
        if (recipient.size() > limits.recipient)
            problem(ProblemKind::longRecipient, recipient.size());
    }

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

// The script's lines, as Velmor reads text (CR LF, CR, LF); each tells whether it ended in CR LF.
ScriptReading readScript(const std::string& scriptPath, Reader& reader) {
    TextReader file;
    openTextReader(file, scriptPath);
    std::string buffer;
    buffer.resize(scriptBlock + 16); // firstLineEnd reads on past the bytes read
    std::string pending;             // the start of a line that goes on in the next block
    bool pendingCr = false;
    long long number = 0;
    const auto emit = [&](std::string_view text, bool crlf, bool transient) {
        reader.take(LineView{text, crlf, ++number}, transient);
    };
    for (;;) {
        stopIfAsked();
        reader.keepWindow();
        ssize_t n;
        do {
            n = read(file.fd, buffer.data(), scriptBlock);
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
    }
    if (pendingCr || !pending.empty()) emit(pending, false, true);
    return reader.finish();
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
    // "Block ", the number, then " (send line) " and the stem, the part, what follows.
    std::string middle = " (", follows;
    appendGlyphs(middle, run.sendLine);
    middle += ") ";
    appendGlyphs(middle, std::string_view(run.dosPath).substr(0, run.stemSize));
    appendGlyphs(follows, run.kind == ProblemKind::missing
                              ? ": fehlt"
                              : whatFollows(run.kind, run.number, true));
    std::string path = run.dosPath, number, linuxPath;
    for (long long i = 0; i < run.count; ++i) {
        path.resize(run.stemSize);
        appendPartNumber(path, run.firstPart + i);
        number.clear();
        appendGermanNumber(number, static_cast<std::uint64_t>(run.block + i));
        const std::string_view part = std::string_view(path).substr(run.stemSize);
        // One room for the line and copies into it: a line is a few dozen bytes.
        const std::size_t at = out.size();
        out.resize(at + 6 + number.size() + middle.size() + part.size() + follows.size());
        char* to = out.data() + at;
        for (const std::string_view piece :
             {std::string_view("Block "), std::string_view(number), std::string_view(middle), part,
              std::string_view(follows)}) {
            std::memcpy(to, piece.data(), piece.size());
            to += piece.size();
        }
        if (hasDosName(path) && mapLinuxPath(path, linuxPath) == 0) {
            out += " (Linux: ";
            out += printableText(linuxPath);
            out += ')';
        }
        out += '\n';
        if (!handOn()) return false;
    }
    return true;
}

bool writeSpilledRuns(std::string& out, std::FILE* file, const Write& write) {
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
        if (!appendRunLines(out, run, write)) return false;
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
    std::string out;
    for (int weight = 0; weight < problemWeights; ++weight) {
        if (std::FILE* file = check.all->spilled[weight])
            if (!writeSpilledRuns(out, file, write)) return false;
        for (const ProblemRun& run : check.all->runs[weight])
            if (!appendRunLines(out, run, write)) return false;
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
    return readScript(scriptPath, reader);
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
