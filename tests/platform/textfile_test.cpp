// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/paths.h"
#include "platform/textfile.h"
#include "raised.h"
#include "support/sp_drive.h"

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
        {std::string("n\0l\x1A\r\n", 6), {std::string("n\0l\x1A", 4)}}, // bytes as they are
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

TEST_F(TextFileTest, FifoWithoutWriterReadsAsEmptyInsteadOfHanging) {
    ASSERT_EQ(mkfifo((tmp.path + "/list.txt").c_str(), 0600), 0);
    TextReader reader;
    openTextReader(reader, "C:\\LIST.TXT");
    EXPECT_EQ(raisedCode([&] { readTextLine(reader); }), 62);
    closeTextReader(reader);
}

} // namespace
