// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/termination.h"
#include "platform/textfile.h"
#include "raised.h"
#include "support/sp_drive.h"

using namespace velmor::core;
using namespace velmor::platform;

namespace {

struct TextFileTest : DriveCTest {
    // Every line of a file with the given content, read until the reader says it is at the end.
    std::vector<std::string> linesOf(const std::string& content) {
        tmp.write("f.txt", content);
        TextReader reader;
        openTextReader(reader, "C:\\F.TXT");
        std::vector<std::string> lines;
        while (!atEndOfText(reader))
            lines.push_back(readTextLine(reader));
        EXPECT_EQ(raisedCode([&] { readTextLine(reader); }), 62);
        closeTextReader(reader);
        return lines;
    }
};

TEST_F(TextFileTest, LineEnds) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string content;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"last line", {"last line"}},
        {"\r\n\r\n", {"", ""}},
        {"a\n\rb", {"a", "", "b"}}, // LF CR is two line ends
        {"a\r\r\nb", {"a", "", "b"}},
        {std::string("n\0l\x1B\x7F\r\n", 7), {std::string("n\0l\x1B\x7F", 5)}}, // bytes as they are
        // Ctrl+Z ends the text as DOS reads it: nothing after it is seen.
        {"A\r\n\x1A", {"A"}},
        {"AB\x1A", {"AB"}},
        {"AB\x1A\r\nCD\r\n", {"AB"}},
        {"A\r\x1A\nB", {"A"}},
        {"\x1A", {}},
        {"\x1A"
         "A\r\nB\r\n",
         {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linesOf(c.content), c.lines) << testing::PrintToString(c.content);
}

TEST_F(TextFileTest, CrLfSplitAcrossReadBlocks) {
    // 65,535 bytes of lines put the CR of the empty line last in the first 64 KiB block.
    std::string content;
    for (int i = 0; i < 21845; ++i)
        content += "y\r\n";
    content += "\r\nlast";
    std::vector<std::string> lines = linesOf(content);
    ASSERT_EQ(lines.size(), 21847u);
    EXPECT_EQ(lines[21844], "y");
    EXPECT_EQ(lines[21845], "");
    EXPECT_EQ(lines[21846], "last");
}

TEST_F(TextFileTest, CtrlZAtABlockBorderEndsTheText) {
    // The CR is the last byte of the first 64 KiB block, the Ctrl+Z the first of the second.
    std::string content;
    for (int i = 0; i < 21845; ++i)
        content += "y\r\n";
    content += "\r\x1A" + std::string(70000, 'z') + "\r\n";
    std::vector<std::string> lines = linesOf(content);
    ASSERT_EQ(lines.size(), 21846u);
    EXPECT_EQ(lines.back(), "");
    // Past the Ctrl+Z even an overlong line is never read.
    EXPECT_EQ(linesOf(std::string(100, 'a') + "\x1A" + std::string(maxTextLine + 10, 'b')),
              std::vector<std::string>{std::string(100, 'a')});
}

TEST_F(TextFileTest, LongestLine) {
    std::string longest(maxTextLine, 'x');
    EXPECT_EQ(linesOf(longest + "\r\nb"), (std::vector<std::string>{longest, "b"}));
    EXPECT_EQ(linesOf("a\n" + longest), (std::vector<std::string>{"a", longest}));

    std::string tooLong = longest + "y";
    tmp.write("f.txt", "a\r\n" + tooLong + "\r\nb");
    TextReader reader;
    openTextReader(reader, "C:\\F.TXT");
    EXPECT_EQ(readTextLine(reader), "a");
    EXPECT_EQ(raisedCode([&] { readTextLine(reader); }), 14);
    closeTextReader(reader);

    tmp.write("f.txt", tooLong); // also as a last line without a line end
    openTextReader(reader, "C:\\F.TXT");
    EXPECT_EQ(raisedCode([&] { readTextLine(reader); }), 14);
    closeTextReader(reader);
}

TEST_F(TextFileTest, FileWithoutLineEndsKeepsMemoryBounded) {
    tmp.write("big.txt", std::string(4 << 20, 'z'));
    TextReader reader;
    openTextReader(reader, "C:\\BIG.TXT");
    EXPECT_EQ(raisedCode([&] { readTextLine(reader); }), 14);
    EXPECT_LT(reader.buffer.capacity(), 256u * 1024);
    closeTextReader(reader);
}

TEST_F(TextFileTest, OpenErrors) {
    tmp.write("sp/velmor.ini", "");
    struct Case {
        const char* dos;
        int code;
    };
    const Case cases[] = {
        {"C:\\SP\\VELMOR.INI", 0},
        {"C:\\SP\\MISSING.INI", 53},
        {"C:\\NODIR\\VELMOR.INI", 76},
        {"C:\\SP\\VELMOR.INI\\X", 76}, // a file where a directory should be
        {"C:\\SP", 75},
        {"C:\\SP\\", 75},
        {"E:\\VELMOR.INI", 68},
        {"C:\\SP\\*.INI", 64},
    };
    for (const Case& c : cases) {
        TextReader reader;
        std::string path;
        int code = 0;
        try {
            openTextReader(reader, c.dos);
        } catch (const RunError& e) {
            code = e.code;
            path = e.path;
        }
        EXPECT_EQ(code, c.code) << c.dos;
        if (code != 0) {
            EXPECT_EQ(path, c.dos);
        }
        EXPECT_EQ(reader.fd >= 0, code == 0) << c.dos;
        closeTextReader(reader);
        closeTextReader(reader); // a second close does nothing
    }
}

TEST_F(TextFileTest, FifoWithoutWriterIsRefusedInsteadOfHanging) {
    ASSERT_EQ(mkfifo((tmp.path + "/list.txt").c_str(), 0600), 0);
    TextReader reader;
    EXPECT_EQ(raisedCode([&] { openTextReader(reader, "C:\\LIST.TXT"); }), 75);
    EXPECT_LT(reader.fd, 0);
}

// Anything but an ordinary file could keep a read waiting or never end: refused before the
// first read.
TEST_F(TextFileTest, OnlyOrdinaryFilesAreRead) {
    tmp.write("plain.txt", "a\r\n");
    const std::string fifo = tmp.path + "/fifo.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK); // a writer that never writes
    ASSERT_GE(writer, 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = tmp.path + "/sock.txt";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    tmp.makeDir("dir.txt");
    for (const auto& [name, target] : {std::pair{"random.txt", "/dev/urandom"},
                                       {"null.txt", "/dev/null"},
                                       {"tty.txt", "/dev/tty"},
                                       {"loop.txt", "loop.txt"},
                                       {"link.txt", "plain.txt"},
                                       {"dirlink.txt", "dir.txt"}})
        ASSERT_EQ(symlink(target, (tmp.path + "/" + name).c_str()), 0) << name;

    struct Case {
        const char* dos;
        int code;
    };
    const Case cases[] = {
        {"C:\\PLAIN.TXT", 0}, {"C:\\LINK.TXT", 0},     {"C:\\FIFO.TXT", 75},   {"C:\\SOCK.TXT", 75},
        {"C:\\DIR.TXT", 75},  {"C:\\DIRLINK.TXT", 75}, {"C:\\RANDOM.TXT", 75}, {"C:\\NULL.TXT", 75},
        {"C:\\TTY.TXT", 75},  {"C:\\LOOP.TXT", 75},
    };
    for (const Case& c : cases) {
        TextReader reader;
        EXPECT_EQ(raisedCode([&] { openTextReader(reader, c.dos); }), c.code) << c.dos;
        if (c.code == 0) {
            EXPECT_EQ(readTextLine(reader), "a") << c.dos;
        }
    }
    close(sock);
    close(writer);
}

// A termination signal or Ctrl+Break that comes while a big file is read ends the read at the
// next block, not at the end of the file.
TEST_F(TextFileTest, RecordedSignalEndsALongRead) {
    std::string content;
    for (int i = 0; i < 100000; ++i)
        content += "line " + std::to_string(i) + "\r\n";
    tmp.write("big.txt", content);
    struct Case {
        void (*record)();
        Ending ending;
        int code;
    };
    const Case cases[] = {
        {[] { recordTerminationSignal(SIGTERM); }, Ending::signalled, SIGTERM},
        {[] { recordInterrupt(); }, Ending::interrupted, 0},
    };
    for (const Case& c : cases) {
        TextReader reader;
        openTextReader(reader, "C:\\BIG.TXT");
        EXPECT_EQ(readTextLine(reader), "line 0");
        c.record();
        int lines = 1;
        Ending ending = Ending::error;
        int code = -1;
        try {
            for (;;) {
                readTextLine(reader);
                ++lines;
            }
        } catch (const RunError& e) {
            ending = e.ending;
            code = e.code;
        }
        clearTerminationRecords();
        EXPECT_EQ(ending, c.ending);
        if (c.ending == Ending::signalled) {
            EXPECT_EQ(code, c.code);
        }
        EXPECT_LT(lines, 20000) << "read on long after the signal";
    }
}

} // namespace
