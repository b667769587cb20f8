// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/reader.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config/config.h"
#include "platform/error.h"
#include "platform/retrying.h"
#include "platform/termination.h"
#include "platform/textfile.h"

namespace velmor::check {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::config;

namespace {

constexpr std::size_t readSize = 256 * 1024;
constexpr std::size_t blockLines = 6;
constexpr std::size_t trailerLinesMax = 3;

struct Line {
    std::string text;
    bool crlf = true;
};

struct Reader {
    std::string spDir;
    bool columnsKnown = false;
    MailboxEntry box;
    std::vector<Line> header;
    std::size_t ownLines = 0; // 1 when the header begins with "!" + own call
    bool headerDone = false;
    std::array<Line, blockLines> window; // the block being read
    std::size_t windowLines = 0;
    std::vector<Line> tail; // the lines after the last block
    bool inTail = false;
    bool notAScript = false;
    bool stopped = false; // the taker wants no more blocks
    long long lines = 0, blocks = 0;
    ScriptShape* shape = nullptr;
    const std::function<bool(const SendBlock&)>* take = nullptr;

    void knowColumns(const MailboxEntry& mailbox) {
        box = mailbox;
        columnsKnown = true;
    }

    void findColumns(const std::string& column1) {
        box = MailboxEntry{};
        std::string defaultDir;
        try {
            columnsKnown = !column1.empty() && findMailboxLine(spDir, column1, box, defaultDir) &&
                           box.column1 == column1;
        } catch (const RunError& e) {
            // Without a readable VELMOR.INI the blocks are read by their shape alone.
            if (e.ending != Ending::error) throw;
            columnsKnown = false;
        }
    }

    // "!" + own call, column1, column2, and after "!!P" column2 once more. False for the first
    // line after the header.
    bool takeHeaderLine(const Line& line) {
        if (header.empty()) ownLines = line.text.starts_with("!") ? 1 : 0;
        const std::size_t k = header.size();
        const bool belongs =
            k < ownLines + 2 || (k == ownLines + 2 && line.text == "!!P") || k == ownLines + 3;
        if (!belongs) return false;
        header.push_back(line);
        if (k == ownLines) findColumns(header.back().text);
        // A mailbox call may itself begin with "!": without an own call, the first line is the
        // mailbox's when VELMOR.INI knows it and not the line after it.
        if (k == 1 && ownLines == 1 && !columnsKnown) {
            findColumns(header[0].text);
            if (columnsKnown) ownLines = 0;
        }
        return true;
    }

    // A line that the mailbox's columns fix, or any "!!1" line where they are not known.
    bool fixedLine(const std::string& line, const std::string& column) const {
        return columnsKnown ? line.size() == column.size() + 3 && line.starts_with("!!1") &&
                                  line.compare(3, std::string::npos, column) == 0
                            : line.starts_with("!!1");
    }

    bool isBlock() const {
        const std::string& transfer = window[5].text;
        return fixedLine(window[0].text, box.column3) && window[1].text.starts_with("S ") &&
               fixedLine(window[2].text, box.column4) && fixedLine(window[4].text, box.column2) &&
               (transfer.starts_with("!!!") || transfer.starts_with("!!S"));
    }

    void takeBlock() {
        SendBlock block;
        block.number = ++blocks;
        block.sendLine = window[1].text;
        block.title = window[3].text;
        const std::string_view transfer = window[5].text;
        block.asText = transfer[2] == '!';
        block.path = transfer.substr(3);
        if (block.asText && block.path.ends_with(" \\Z\\r")) block.path.remove_suffix(5);
        splitRecipientAndRoute(block);
        if (!(*take)(block)) stopped = true;
    }

    void takeLine(std::string_view text, bool crlf) {
        ++lines;
        if (text.size() > maxTextLine) {
            notAScript = true;
            return;
        }
        if (!crlf && shape->badLineEnd == 0) shape->badLineEnd = static_cast<std::uint64_t>(lines);
        if (!headerDone) {
            if (takeHeaderLine(Line{std::string(text), crlf})) return;
            headerDone = true; // this line is the first after the header
        }
        if (inTail) {
            // More after the blocks than a trailer or a cut block can be.
            if (tail.size() == blockLines) notAScript = true;
            tail.push_back(Line{std::string(text), crlf});
            return;
        }
        // The window's lines keep their room from block to block.
        window[windowLines].text.assign(text);
        window[windowLines++].crlf = crlf;
        if (windowLines < blockLines) return;
        windowLines = 0;
        if (isBlock()) {
            takeBlock();
            return;
        }
        inTail = true;
        tail.assign(window.begin(), window.end());
    }

    std::vector<std::string> trailer() const {
        if (box.column5.empty()) return {};
        if (box.column6.empty()) return {box.column5};
        return {"!!1" + box.column6, box.column5, "!!*D"};
    }

    // What is left at the end: a trailer, or the lines of a run that ended early.
    ScriptReading finish(bool blocksOnly) {
        if (!inTail)
            for (std::size_t i = 0; i < windowLines; ++i)
                tail.push_back(window[i]);
        if (blocksOnly) return ScriptReading::checked;
        if (header.empty()) return ScriptReading::notAScript;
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
        shape->complete = whole;
        return ScriptReading::checked;
    }
};

// The script opened for reading: by its DOS name as any text, or by the Linux name of the run's
// side file.
int openScript(const std::string& path, bool linuxPath, TextReader& reader) {
    if (!linuxPath) {
        openTextReader(reader, path);
        return reader.fd;
    }
    const int fd = openRetrying(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) raiseErrno(errno, "open", path);
    reader.fd = fd; // closed with the reader
    return fd;
}

} // namespace

void stopIfAsked() {
    stopIfTerminated();
}

ScriptReading readScriptBlocks(const std::string& scriptPath, bool linuxPath, std::uint64_t from,
                               const std::string& spDir, bool blocksOnly,
                               const MailboxEntry& mailbox, ScriptShape& shape,
                               const std::function<bool(const SendBlock&)>& take) {
    Reader reader;
    reader.spDir = spDir;
    reader.shape = &shape;
    reader.take = &take;
    if (blocksOnly) {
        reader.knowColumns(mailbox);
        reader.headerDone = true;
    }
    TextReader file;
    const int fd = openScript(scriptPath, linuxPath, file);
    std::string buffer(readSize, '\0');
    std::string pending; // a line that goes on in the next read
    bool pendingCr = false;
    auto offset = static_cast<off_t>(from);
    for (;;) {
        stopIfAsked();
        const ssize_t n = preadRetrying(fd, buffer.data(), buffer.size(), offset);
        if (n < 0) raiseErrno(errno, "read", scriptPath);
        if (n == 0) break;
        offset += n;
        const char* at = buffer.data();
        const char* const end = at + n;
        if (pendingCr) { // a CR ended the last read: its LF may open this one
            pendingCr = false;
            const bool lf = *at == '\n';
            reader.takeLine(pending, lf);
            pending.clear();
            if (lf) ++at;
        }
        while (at < end && !reader.notAScript && !reader.stopped) {
            // The line ends at the first CR or LF: a CR, if any, before the next LF.
            const auto* lf = static_cast<const char*>(std::memchr(at, '\n', end - at));
            const char* stop = lf ? lf : end;
            if (const void* cr = std::memchr(at, '\r', static_cast<std::size_t>(stop - at)))
                stop = static_cast<const char*>(cr);
            if (stop == end || (*stop == '\r' && stop + 1 == end)) {
                // The line, or its line end, goes on in the next read.
                pending.append(at, static_cast<std::size_t>(stop - at));
                pendingCr = stop != end;
                if (pending.size() > maxTextLine) reader.notAScript = true;
                break;
            }
            const bool crlf = *stop == '\r' && stop[1] == '\n';
            const std::string_view text(at, static_cast<std::size_t>(stop - at));
            if (pending.empty()) {
                reader.takeLine(text, crlf);
            } else {
                pending.append(text);
                reader.takeLine(pending, crlf);
                pending.clear();
            }
            at = stop + (crlf ? 2 : 1);
        }
        if (reader.notAScript) return ScriptReading::notAScript;
        if (reader.stopped) return ScriptReading::checked;
    }
    if (pendingCr || !pending.empty()) reader.takeLine(pending, false);
    if (reader.notAScript) return ScriptReading::notAScript;
    return reader.finish(blocksOnly);
}

} // namespace velmor::check
