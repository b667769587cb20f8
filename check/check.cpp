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

// starts_with, compared in place: a call of memcmp for three bytes cost more than the bytes.
bool begins(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (text[i] != prefix[i]) return false;
    return true;
}

struct FileFacts {
    FileState state = FileState::missing;
    std::uint64_t size = 0;
    bool scanned = false; // read as a text
    TextScan text;
};

// The last name of a DOS path has at most three characters after its dot: part 256 of a series
// (".B100") has no DOS name, so SP can never open it.
bool hasDosName(std::string_view dosPath) {
    // From the end, and by hand: this runs for every block. The first dot of the last name
    // decides, and any dot more than three characters from the end is that one or after it.
    for (std::size_t i = dosPath.size(); i > 0; --i) {
        const char c = dosPath[i - 1];
        if (c == '\\' || c == '/' || c == ':') return true;
        if (c == '.' && dosPath.size() - i > 3) return false;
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

struct KnownFiles {
    std::unordered_map<std::string, FileFacts> facts;

    const FileFacts& of(const std::string& dosPath, bool asText) {
        // No DOS name, nothing to look at: a series of 100,000 parts keeps no 99,745 names.
        static const FileFacts noName;
        if (!hasDosName(dosPath)) return noName;
        auto known = facts.find(dosPath);
        if (known == facts.end()) {
            // In a big folder each look is a read of it.
            stopIfAsked();
            if (facts.size() >= knownFilesMax) facts.clear();
            known = facts.emplace(dosPath, lookAt(dosPath)).first;
        }
        FileFacts& file = known->second;
        if (asText && !file.scanned && file.state == FileState::there) scanText(dosPath, file);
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

// The part number of a series part's path ("...\PROG.P0A" -> 10 with stem "...\PROG.P"), or 0.
long long seriesPart(const std::string& path, std::string& stem) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.size() < dot + 4) return 0;
    const char letter = path[dot + 1];
    if (letter != 'P' && letter != 'B') return 0;
    long long n = 0;
    for (std::size_t i = dot + 2; i < path.size(); ++i) {
        const char c = path[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0 || n > (1LL << 40)) return 0;
        n = n * 16 + digit;
    }
    stem.assign(path, 0, dot + 2);
    return n;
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
    std::string path, recipient, stem; // of the block being taken
    std::vector<ScriptLine> tail;      // lines after the last block
    bool inTail = false;
    bool tooLong = false; // more after the blocks than a trailer or a cut block can be
    bool lineEndSeen = false;
    std::string spDir;
    // The upload being read: its part-1 path, its recipients, the last part of the pass.
    std::string uploadPath, uploadStem, lastRecipient;
    long long lastPart = 0;
    std::vector<std::string> uploadRecipients; // a list holds at most 100
    std::unordered_set<std::string> recipients;
    // The listing lines not yet written, a room for each weight: a million problems become a few
    // hundred large writes.
    std::array<std::string, problemWeights> unwritten;

    explicit Reader(ScriptCheck& c) : check(c) {}

    void writeListing(int weight) {
        std::string& text = unwritten[weight];
        if (text.empty()) return;
        if (std::fwrite(text.data(), 1, text.size(), check.listing[weight]) != text.size())
            raiseErrno(errno, "write", "");
        text.clear();
    }

    void writeListings() {
        for (int weight = 0; weight < problemWeights; ++weight)
            writeListing(weight);
    }

    void report(ProblemKind kind, long long block, std::string_view sendLine,
                std::string_view dosPath, std::uint64_t number) {
        const int weight = problemWeight(kind);
        ++check.counts[weight];
        if (check.listing[weight]) {
            std::string& text = unwritten[weight];
            appendProblemListLine(text, kind, block, sendLine, dosPath, number);
            if (text.size() >= listingBlock) writeListing(weight);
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
        const bool shape = begins(l[0].text, "!!1") && begins(l[1].text, "S ") &&
                           begins(l[2].text, "!!1") && begins(l[4].text, "!!1") &&
                           (begins(l[5].text, "!!S") || begins(l[5].text, "!!!"));
        if (!shape || !columnsKnown) return shape;
        return l[0].text.substr(3) == box.column3 && l[2].text.substr(3) == box.column4 &&
               l[4].text.substr(3) == box.column2;
    }

    void countUpload() {
        const long long part = seriesPart(path, stem);
        const bool nextPart =
            part > 1 && part == lastPart + 1 && stem == uploadStem && recipient == lastRecipient;
        // A list holds at most 100 recipients: past that the same file is a new upload, and the
        // search stays short however the script was edited.
        const bool nextPass = path == uploadPath && uploadRecipients.size() < 100 &&
                              std::find(uploadRecipients.begin(), uploadRecipients.end(),
                                        recipient) == uploadRecipients.end();
        if (nextPart) {
            lastPart = part;
        } else {
            if (!nextPass) {
                ++check.uploads;
                uploadRecipients.clear();
                uploadPath = path;
                uploadStem = stem;
            }
            uploadRecipients.push_back(recipient);
            lastPart = part;
        }
        if (lastRecipient != recipient) lastRecipient = recipient;
    }

    void takeBlock() {
        const long long number = ++check.blocks;
        const std::string_view sendLine = window[1].text;
        const std::string_view transfer = window[5].text;
        const bool asText = begins(transfer, "!!!");
        path.assign(transfer.substr(3));
        if (asText && path.ends_with(" \\Z\\r")) path.resize(path.size() - 5);
        // "S " + recipient, then "@ " or " @ " and the routing.
        std::string_view called = sendLine.substr(2);
        called = called.substr(0, called.find('@'));
        called.remove_prefix(std::min(called.find_first_not_of(' '), called.size()));
        called = called.substr(0, called.find_last_not_of(' ') + 1);
        recipient.assign(called);
        if (recipient != lastRecipient || check.recipients == 0)
            if (recipients.insert(recipient).second) ++check.recipients;
        countUpload();

        const auto problem = [&](ProblemKind kind, std::uint64_t n = 0) {
            report(kind, number, sendLine, path, n);
        };
        const FileFacts& file = files.of(path, asText);
        if (file.state == FileState::missing) problem(ProblemKind::missing);
        if (file.state == FileState::unreadable) problem(ProblemKind::unreadable);
        if (file.state == FileState::there && asText) {
            if (file.text.end == TextEnd::exLine) problem(ProblemKind::exLine, file.text.endLine);
            if (file.text.end == TextEnd::ctrlZ) problem(ProblemKind::ctrlZ, file.text.endLine);
            if (file.text.nul) problem(ProblemKind::notText);
        }
        if (file.state == FileState::there) {
            check.bytes += file.size;
            check.airBytes += onAirBytes(file.size);
        }
        if (window[3].text.find_first_not_of(' ') == std::string::npos)
            problem(ProblemKind::emptyTitle);
        if (file.state == FileState::there && file.size > mailboxLimits().size)
            problem(ProblemKind::tooLarge, file.size);
        if (recipient.size() > mailboxLimits().recipient)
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

// One bit for each CR and LF among up to 64 bytes. Script lines are short: a search for each end
// of each line cost more than finding all the ends of 64 bytes at once.
std::uint64_t lineEndMask(const char* bytes, std::size_t size) {
#if defined(__SSE2__)
    if (size == 64) {
        std::uint64_t mask = 0;
        const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
            const int bits =
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
            mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(bits)) << (16 * k);
        }
        return mask;
    }
#endif
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] == '\r' || bytes[i] == '\n') mask |= std::uint64_t{1} << i;
    return mask;
}

// The CRs and LFs of a read buffer in order, 64 bytes' worth at a time.
struct LineEnds {
    const char* chunk;
    const char* end;
    std::uint64_t mask;

    LineEnds(const char* begin, const char* e)
        : chunk(begin), end(e),
          mask(lineEndMask(begin, std::min<std::size_t>(64, static_cast<std::size_t>(e - begin)))) {
    }

    // The first CR or LF at or after `from`, or `end`.
    const char* next(const char* from) {
        for (;;) {
            // The chunks after `from`'s own are searched whole.
            const std::size_t offset = from > chunk ? static_cast<std::size_t>(from - chunk) : 0;
            if (offset < 64) {
                const std::uint64_t left = mask & (~std::uint64_t{0} << offset);
                if (left) return chunk + std::countr_zero(left);
            }
            chunk += 64;
            if (chunk >= end) return end;
            mask = lineEndMask(chunk,
                               std::min<std::size_t>(64, static_cast<std::size_t>(end - chunk)));
        }
    }
};

// The script's lines, as Velmor reads text (CR LF, CR, LF); each tells whether it ended in CR LF.
ScriptReading readScript(const std::string& scriptPath, Reader& reader) {
    TextReader file;
    openTextReader(file, scriptPath);
    std::string buffer;
    buffer.resize(scriptBlock);
    std::string pending; // the start of a line that goes on in the next block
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
            n = read(file.fd, buffer.data(), buffer.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) raiseErrno(errno, "read", scriptPath);
        if (n == 0) break;
        const char* const p = buffer.data();
        const char* const end = p + n;
        const char* at = p;
        LineEnds lineEnds(p, end);
        if (pendingCr) { // a CR ended the last block: its LF may open this one
            pendingCr = false;
            const bool lf = p[0] == '\n';
            emit(pending, lf, true);
            pending.clear();
            if (lf) at = p + 1;
        }
        while (at < end) {
            const char* const stop = lineEnds.next(at);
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

} // namespace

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
    const ScriptReading reading = readScript(scriptPath, reader);
    reader.writeListings();
    return reading;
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
