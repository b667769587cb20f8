// SPDX-License-Identifier: GPL-3.0-or-later
// The check of a script read back from disk: the rules in their order of weight, the limits, the
// script's own line ends and trailer, and the figures of the exit screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "check/check.h"
#include "check/limits.h"
#include "check/summary.h"
#include "core/error.h"
#include "platform/termination.h"
#include "sp_drive.h"

namespace {

const std::string header = "Q0MB\r\nCOL2\r\n";
const std::string trailer = "!!1COL6\r\nCOL5\r\n!!*D\r\n";

std::string block(const std::string& recipient, const std::string& title, const std::string& path,
                  bool binary = false) {
    return "!!1COL3\r\nS " + recipient + "\r\n!!1COL4\r\n" + title + "\r\n!!1COL2\r\n" +
           (binary ? "!!S" + path : "!!!" + path + " \\Z\\r") + "\r\n";
}

struct CheckTest : SpDriveTest {
    void SetUp() override {
        SpDriveTest::SetUp();
        tmp.write("SP/VELMOR.INI", "Q0MB;COL2;COL3;COL4;COL5;COL6\r\n");
        tmp.write("UP/OK.TXT", "Hallo\r\n");
    }
    void TearDown() override {
        setMailboxLimits(MailboxLimits{});
        SpDriveTest::TearDown();
    }

    // Every problem as --check lists it, in order; the figures in `check`.
    std::vector<std::string> problems(const std::string& script, ScriptCheck& check,
                                      const std::vector<std::string>& skipped = {}) {
        tmp.write("SP/Velmor.DO", script);
        check.all = std::make_unique<ProblemList>();
        EXPECT_EQ(checkScript("C:\\SP\\Velmor.DO", "C:\\SP\\", skipped, check),
                  ScriptReading::checked);
        std::string text;
        EXPECT_TRUE(writeProblemList(check, [&](std::string_view piece) {
            text += piece;
            return true;
        }));
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
             at = end + 1)
            lines.push_back(text.substr(at, end - at));
        EXPECT_EQ(static_cast<long long>(lines.size()), problemCount(check));
        return lines;
    }
    std::vector<std::string> problems(const std::string& script) {
        ScriptCheck check;
        return problems(script, check);
    }
    std::string linux(const std::string& relative) const {
        return " (Linux: " + tmp.path + "/" + relative + ")";
    }
};

// One block for each rule and its near miss; the list comes in the order of weight, and within a
// weight in the order of the script.
TEST_F(CheckTest, RulesInTheirOrderOfWeight) {
    tmp.write("UP/EX.TXT", "eins\r\n/EXTRA\r\ndrei\r\n");
    tmp.write("UP/NEAR.TXT", "eins\r\n /EX\r\nX/EX\r\nzwei\x1A");
    tmp.write("UP/Z.TXT", "eins\r\nzwei\x1A\r\ndrei\r\n");
    tmp.write("UP/NUL.TXT", std::string("a\0b\r\n", 5));
    tmp.write("UP/BIG.TXT", std::string(100'000, 'b'));
    tmp.write("UP/EDGE.TXT", std::string(99'999, 'b'));
    tmp.makeDir("UP/DIR.TXT");
    const std::string script =
        header + block("INFO@ ALLE", "Neu", "C:\\UP\\EX.TXT") + // 1: /EX on line 2
        block("INFO", "Neu", "C:\\UP\\NOPE.TXT") +              // 2: missing
        block("INFO", "Neu", "C:\\UP\\NUL.TXT") +               // 3: NUL
        block("INFO", "   ", "C:\\UP\\OK.TXT") +                // 4: blank title
        block("INFO", "Neu", "C:\\UP\\BIG.TXT") +               // 5: 100,000 bytes
        block("Q0ABCDE @ ALLE", "Neu", "C:\\UP\\OK.TXT") +      // 6: 7 characters
        block("INFO", "Neu", "C:\\UP\\NUL.TXT", true) +         // 7: binary: never read
        block("INFO", "Neu", "C:\\UP\\EX.TXT", true) +          // 8: binary again
        block("Q0ABCD", "Neu", "C:\\UP\\NEAR.TXT") +            // 9: near misses only
        block("INFO", "Neu", "C:\\UP\\EDGE.TXT") +              // 10: at the limit
        block("INFO", "Neu", "C:\\UP\\DIR.TXT") +               // 11: a folder: missing
        block("INFO", "Neu", "C:\\UP\\Z.TXT") +                 // 12: Ctrl+Z mid-text
        block("INFO", "Neu", "C:\\UP\\PROG.P100") +             // 13: no DOS name
        trailer;
    const std::vector<std::string> expected = {
        "Block 2 (S INFO) C:\\UP\\NOPE.TXT: fehlt" + linux("UP/NOPE.TXT"),
        "Block 11 (S INFO) C:\\UP\\DIR.TXT: fehlt" + linux("UP/DIR.TXT"),
        "Block 13 (S INFO) C:\\UP\\PROG.P100: fehlt", // no DOS name, so no file to name
        "Block 1 (S INFO@ ALLE) C:\\UP\\EX.TXT: /EX in Zeile 2" + linux("UP/EX.TXT"),
        "Block 12 (S INFO) C:\\UP\\Z.TXT: Strg+Z in Zeile 2" + linux("UP/Z.TXT"),
        "Block 3 (S INFO) C:\\UP\\NUL.TXT: kein Text (NUL), als Bin\u00e4rdatei senden" +
            linux("UP/NUL.TXT"),
        "Block 4 (S INFO) C:\\UP\\OK.TXT: ohne Titel" + linux("UP/OK.TXT"),
        "Block 5 (S INFO) C:\\UP\\BIG.TXT: 100.000 Bytes, \u00fcber 99.999, mit 7PLUS teilen" +
            linux("UP/BIG.TXT"),
        "Block 6 (S Q0ABCDE @ ALLE) C:\\UP\\OK.TXT: Empf\u00e4nger zu lang (7 Zeichen, \u00fcber "
        "6)" +
            linux("UP/OK.TXT"),
    };
    ScriptCheck check;
    EXPECT_EQ(problems(script, check), expected);
    EXPECT_EQ(check.blocks, 13);
    EXPECT_EQ(check.bytes, 7u * 5 + 21 + 5 + 100'000 + 23 + 99'999 + 22);
}

TEST_F(CheckTest, UnreadableFileComesWithTheMissingOnes) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::string path = tmp.write("UP/SECRET.TXT", "x\r\n");
    chmod(path.c_str(), 0);
    EXPECT_EQ(problems(header + block("INFO", "Neu", "C:\\UP\\SECRET.TXT") + trailer),
              std::vector<std::string>{"Block 1 (S INFO) C:\\UP\\SECRET.TXT: nicht lesbar" +
                                       linux("UP/SECRET.TXT")});
}

// An upload that wrote no block comes between the text rules and the title.
TEST_F(CheckTest, SkippedUploadsFromTheRun) {
    ScriptCheck check;
    const std::vector<std::string> found = problems(
        header + block("INFO", "", "C:\\UP\\NOPE.TXT") + trailer, check, {"C:\\UP\\TOOL.B01"});
    EXPECT_EQ(found,
              (std::vector<std::string>{
                  "Block 1 (S INFO) C:\\UP\\NOPE.TXT: fehlt" + linux("UP/NOPE.TXT"),
                  "C:\\UP\\TOOL.B01: Upload ohne Teile \u00fcbersprungen" + linux("UP/TOOL.B01"),
                  "Block 1 (S INFO) C:\\UP\\NOPE.TXT: ohne Titel" + linux("UP/NOPE.TXT"),
              }));
    EXPECT_EQ(leadingProblems(check, 2).size(), 2u);
    EXPECT_EQ(leadingProblems(check, 2)[1].kind, ProblemKind::skipped);
}

TEST_F(CheckTest, LimitsAndTheirOverrides) {
    tmp.write("UP/BIG.TXT", std::string(150'000, 'b'));
    const std::string script = header + block("Q0ABCDEF", "Neu", "C:\\UP\\BIG.TXT") + trailer;
    EXPECT_EQ(problems(script).size(), 2u);
    MailboxLimits limits;
    std::string bad;
    ASSERT_TRUE(parseMailboxLimits("size=150000,recipient=8", limits, bad));
    setMailboxLimits(limits);
    EXPECT_TRUE(problems(script).empty());
    ASSERT_TRUE(parseMailboxLimits("recipient=7", limits, bad));
    setMailboxLimits(limits);
    EXPECT_EQ(problems(script).size(), 2u) << "size back at 99,999";
}

TEST(MailboxLimits, ParsedOrRefused) {
    struct Case {
        const char* text;
        bool good;
        std::uint64_t size, recipient;
        const char* bad;
    };
    const Case cases[] = {
        {"", true, 99'999, 6, ""},
        {"size=150000", true, 150'000, 6, ""},
        {"recipient=8", true, 99'999, 8, ""},
        {"recipient=8,size=1", true, 1, 8, ""},
        {"size=0", false, 0, 0, "size=0"},
        {"size=", false, 0, 0, "size="},
        {"size=1e5", false, 0, 0, "size=1e5"},
        {"size=-1", false, 0, 0, "size=-1"},
        {"size=99999999999999999999", false, 0, 0, "size=99999999999999999999"},
        {"SIZE=5", false, 0, 0, "SIZE=5"},
        {"size=5,", false, 0, 0, ""},
        {"size=5,,recipient=2", false, 0, 0, ""},
        {"size 5", false, 0, 0, "size 5"},
        {"recipient=8;size=5", false, 0, 0, "recipient=8;size=5"},
        {"color=red", false, 0, 0, "color=red"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MailboxLimits limits;
        std::string bad;
        ASSERT_EQ(parseMailboxLimits(c.text, limits, bad), c.good);
        if (c.good) {
            EXPECT_EQ(limits.size, c.size);
            EXPECT_EQ(limits.recipient, c.recipient);
        } else {
            EXPECT_EQ(bad, c.bad);
        }
    }
}

// The script itself: CR LF after every line and the mailbox's trailer at its end.
TEST_F(CheckTest, TheScriptItself) {
    const std::string one = block("INFO", "Neu", "C:\\UP\\OK.TXT");
    const std::string cut = "Befehlsdatei: unvollst\u00e4ndig, der Nachspann fehlt";
    EXPECT_TRUE(problems(header + one + trailer).empty());
    EXPECT_EQ(problems(header + one), std::vector<std::string>{cut});
    EXPECT_EQ(problems(header + one + "!!1COL6\r\n"), std::vector<std::string>{cut});
    EXPECT_EQ(problems(header + one.substr(0, 20)),
              (std::vector<std::string>{"Befehlsdatei, Zeile 5 endet nicht auf CR LF", cut}));
    EXPECT_EQ(problems(header + one + trailer + "!!1COL3\r\n"), std::vector<std::string>{cut});
    EXPECT_EQ(problems("Q0MB\nCOL2\r\n" + one + trailer),
              std::vector<std::string>{"Befehlsdatei, Zeile 1 endet nicht auf CR LF"});
    EXPECT_EQ(problems(header + one + "!!1COL6\r\nCOL5\r\n!!*D"),
              std::vector<std::string>{"Befehlsdatei, Zeile 11 endet nicht auf CR LF"});
    // A mailbox with an empty column5 has no trailer at all.
    tmp.write("SP/VELMOR.INI", "Q0MB;COL2;COL3;COL4\r\n");
    EXPECT_TRUE(problems(header + one).empty());
    // A mailbox not in VELMOR.INI: the blocks are read by their shape.
    tmp.write("SP/VELMOR.INI", "Q0XX;A\r\n");
    ScriptCheck check;
    EXPECT_TRUE(problems(header + one + trailer, check).empty());
    EXPECT_EQ(check.blocks, 1);
    std::remove((tmp.path + "/SP/VELMOR.INI").c_str());
    EXPECT_TRUE(problems(header + one + trailer, check).empty());
}

// The script is read in blocks of 256 KiB: wherever a border falls within a script block, even
// between CR and LF, the block is read whole.
TEST_F(CheckTest, BlocksAcrossTheReadBordersAreWhole) {
    for (std::size_t shift = 0; shift < 72; ++shift) {
        std::string script = header + block("INFO", std::string(shift + 1, 'T'), "C:\\UP\\OK.TXT");
        std::vector<std::string> expected;
        for (int n = 2; script.size() < 600 * 1024; ++n) {
            // Only the blocks about a border report their long recipient, send line and path.
            const bool near = script.size() % (256 * 1024) > 250 * 1024;
            const std::string recipient = near ? "Q0RCPT" + std::to_string(n) : "Q0R";
            script += block(recipient, "Neu", "C:\\UP\\OK.TXT", true);
            if (near)
                expected.push_back("Block " + germanNumber(static_cast<std::uint64_t>(n)) + " (S " +
                                   recipient + ") C:\\UP\\OK.TXT: Empf\u00e4nger zu lang (" +
                                   std::to_string(recipient.size()) + " Zeichen, \u00fcber 6)" +
                                   linux("UP/OK.TXT"));
        }
        const std::vector<std::string> found = problems(script + trailer);
        ASSERT_EQ(found.size(), expected.size()) << shift;
        for (std::size_t i = 0; i < found.size(); ++i)
            ASSERT_EQ(found[i], expected[i]) << shift;
    }
}

TEST_F(CheckTest, NotACommandScript) {
    for (const std::string& text :
         {std::string(), header + "x\r\n" + "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n"}) {
        tmp.write("SP/Velmor.DO", text);
        ScriptCheck check;
        EXPECT_EQ(checkScript("C:\\SP\\Velmor.DO", "C:\\SP\\", {}, check),
                  ScriptReading::notAScript);
    }
    ScriptCheck check;
    EXPECT_THROW(checkScript("C:\\SP\\NONE.DO", "C:\\SP\\", {}, check), RunError);
}

// A mailbox whose call begins with "!", written without an own call: its line is the mailbox's,
// not an own call's, and the blocks after it are read as they are.
TEST_F(CheckTest, AMailboxCallThatBeginsWithAnExclamationMark) {
    tmp.write("SP/VELMOR.INI", "!BOX;COL2;COL3;COL4;COL5;COL6\r\n");
    for (const std::string own : {"", "!Q0ABC\r\n"}) {
        SCOPED_TRACE(own);
        ScriptCheck check;
        EXPECT_TRUE(
            problems(own + "!BOX\r\nCOL2\r\n" + block("INFO", "Neu", "C:\\UP\\OK.TXT") + trailer,
                     check)
                .empty());
        EXPECT_EQ(check.blocks, 1);
    }
}

// Uploads as the run counts them: a series and its recipient passes are one upload.
TEST_F(CheckTest, Figures) {
    const std::string series = block("Q0AAA @ ", "P.P01/ 2", "C:\\UP\\P.P01") +
                               block("Q0AAA @ ", "P.P02/ 2", "C:\\UP\\P.P02");
    std::string twice = series;
    for (const char* from : {"Q0AAA"})
        for (std::size_t at; (at = twice.find(from)) != std::string::npos;)
            twice.replace(at, 5, "Q0BBB");
    ScriptCheck check;
    problems(header + series + twice + block("Q0BBB", "Neu", "C:\\UP\\OK.TXT") +
                 block("Q0BBB", "Neu", "C:\\UP\\OK.TXT") + trailer,
             check);
    EXPECT_EQ(check.blocks, 6);
    EXPECT_EQ(check.uploads, 3);
    EXPECT_EQ(check.recipients, 2);
    EXPECT_EQ(check.bytes, 14u);
    EXPECT_EQ(check.airBytes, 2u * (7 + 20));

    // One file to 250 calls: no list holds more than 100, so these are three uploads.
    std::string many = header;
    for (int n = 0; n < 250; ++n)
        many += block("Q" + std::to_string(n), "Neu", "C:\\UP\\OK.TXT");
    ScriptCheck manyCheck;
    problems(many + trailer, manyCheck);
    EXPECT_EQ(manyCheck.uploads, 3);
    EXPECT_EQ(manyCheck.recipients, 250);
}

// --check prints the Linux path too: a folder named to hold an escape sequence must not reach
// the terminal as one.
TEST_F(CheckTest, LinuxPathsCarryNoControlBytes) {
    const std::string odd = tmp.path + "/E\x1b[31mX\x07\xc2\x9b";
    ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
    mapDriveC(odd);
    const std::string line =
        problemListLine(Problem{ProblemKind::missing, 1, "S INFO", "C:\\X.TXT"});
    EXPECT_TRUE(line.ends_with("/E?[31mX?\?/X.TXT)")) << line;
    for (const char c : line)
        EXPECT_GE(static_cast<unsigned char>(c), 32) << line;
}

} // namespace

// --check keeps every problem for its list: the parts of a series pass are one run, and what
// memory does not hold goes to a temporary file. Every line must come out as it would alone.
TEST_F(CheckTest, LongListsKeepEveryLineInOrder) {
    std::string script = header;
    std::array<std::vector<Problem>, problemWeights> expected;
    long long number = 0;
    const auto add = [&](const std::string& recipient, const std::string& path) {
        struct {
            long long number;
            std::string sendLine;
        } const b{++number, "S " + recipient};
        script += block(recipient, "Neu", path, true);
        expected[problemWeight(ProblemKind::missing)].push_back(
            Problem{ProblemKind::missing, b.number, b.sendLine, path, 0});
        if (recipient.size() > 6)
            expected[problemWeight(ProblemKind::longRecipient)].push_back(
                Problem{ProblemKind::longRecipient, b.number, b.sendLine, path, recipient.size()});
    };
    const auto part = [](int n) {
        char text[8];
        std::snprintf(text, sizeof text, "%02X", n);
        return std::string("C:\\UP\\PROG.P") + text;
    };
    for (int n = 1; n <= 300; ++n) // across the last part with a DOS name
        add("Q0LONGCALL", part(n));
    for (int n = 0; n < 12'000; ++n)
        add("Q0A", "C:\\UP\\M" + std::to_string(n) + ".TXT");
    for (int n = 5; n <= 20; ++n) { // a pass that begins later, then one with a part left out
        add("Q0B", part(n));
        add("Q0B", part(n == 9 ? 11 : n));
    }
    std::vector<std::string> want;
    for (const std::vector<Problem>& weight : expected)
        for (const Problem& problem : weight)
            want.push_back(problemListLine(problem));
    ScriptCheck check;
    const std::vector<std::string> found = problems(script + trailer, check);
    ASSERT_TRUE(check.all->spilled[problemWeight(ProblemKind::missing)]);
    ASSERT_EQ(found.size(), want.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        ASSERT_EQ(found[i], want[i]) << i;
}

// A long script is read in ranges side by side: whatever falls on a range's border (a series
// pass, one file to many calls, a line that does not end in CR LF, the trailer), the figures,
// the problems and their list are those of one reader.
TEST_F(CheckTest, RangesSideBySideFindWhatOneReaderFinds) {
    tmp.write("UP/EX.TXT", "eins\r\n/ex\r\nzwei\r\n");
    tmp.write("UP/NUL.TXT", std::string("a\0b", 3));
    tmp.write("UP/P.P01", "x");
    const auto part = [](int n) {
        char text[8];
        std::snprintf(text, sizeof text, "%02X", n);
        return std::string("C:\\UP\\P.P") + text;
    };
    std::string body;
    for (int r = 0; r < 6; ++r) // a series to six calls, one a long one
        for (int n = 1; n <= 300; ++n)
            body +=
                block(r == 3 ? "Q0LONGCALL" : "Q0S" + std::to_string(r), "P.P/ 300", part(n), true);
    for (int n = 0; n < 150; ++n) // one file to more calls than a list holds
        body += block("Q" + std::to_string(n), n % 7 ? "Neu" : " ", "C:\\UP\\OK.TXT");
    for (int n = 0; n < 400; ++n) {
        const char* files[] = {"C:\\UP\\OK.TXT", "C:\\UP\\EX.TXT", "C:\\UP\\NUL.TXT",
                               "C:\\UP\\NONE.TXT"};
        body += block(n % 5 ? "Q0A" : "Q0B @ Q0BOX", "T", files[n % 4], n % 3 == 0);
    }
    std::string bare = body, twice = body;
    bare.replace(bare.find("\r\n", bare.size() / 2), 2, "\n");
    // Only the first of these is a problem, however far apart they lie.
    twice.replace(twice.find("\r\n", twice.size() / 10), 2, "\r");
    twice.replace(twice.find("\r\n", twice.size() * 9 / 10), 2, "\n");
    const std::vector<std::string> scripts = {
        header + body + trailer,
        header + body + body + trailer,
        header + body,
        header + body + "Schluss\r\n" + body + trailer,
        header + bare + trailer,
        header + twice + trailer,
        header + body + trailer.substr(0, trailer.size() - 2),
        "!Q0ME\r\n" + header + body + trailer,
    };
    struct Reading {
        ScriptReading reading;
        ScriptCheck check;
        std::vector<std::string> lines;
    };
    const auto readWith = [&](const std::string& script, unsigned readers) {
        setCheckRanges(readers == 1 ? 1u << 30 : 4096, readers);
        Reading r;
        tmp.write("SP/Velmor.DO", script);
        r.check.all = std::make_unique<ProblemList>();
        r.reading = checkScript("C:\\SP\\Velmor.DO", "C:\\SP\\", {"C:\\UP\\TOOL.B01"}, r.check);
        std::string text;
        writeProblemList(r.check, [&](std::string_view piece) {
            text += piece;
            return true;
        });
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
             at = end + 1)
            r.lines.push_back(text.substr(at, end - at));
        return r;
    };
    for (std::size_t s = 0; s < scripts.size(); ++s) {
        const Reading one = readWith(scripts[s], 1);
        for (const unsigned readers : {2u, 3u, 8u}) {
            SCOPED_TRACE("script " + std::to_string(s) + ", " + std::to_string(readers) +
                         " readers");
            const Reading many = readWith(scripts[s], readers);
            ASSERT_EQ(many.reading, one.reading);
            EXPECT_EQ(many.check.blocks, one.check.blocks);
            EXPECT_EQ(many.check.uploads, one.check.uploads);
            EXPECT_EQ(many.check.recipients, one.check.recipients);
            EXPECT_EQ(many.check.bytes, one.check.bytes);
            EXPECT_EQ(many.check.airBytes, one.check.airBytes);
            EXPECT_EQ(many.check.counts, one.check.counts);
            for (int w = 0; w < problemWeights; ++w) {
                ASSERT_EQ(many.check.first[w].size(), one.check.first[w].size());
                for (std::size_t i = 0; i < one.check.first[w].size(); ++i)
                    EXPECT_EQ(problemListLine(many.check.first[w][i]),
                              problemListLine(one.check.first[w][i]));
            }
            ASSERT_EQ(many.lines.size(), one.lines.size());
            for (std::size_t i = 0; i < one.lines.size(); ++i)
                ASSERT_EQ(many.lines[i], one.lines[i]) << "line " << i;
        }
    }
    setCheckRanges(4 * 1024 * 1024, 0);
}

// Ctrl+C while the ranges are read, the later ones with texts far too long to read through: the
// check ends at once, and every reader with it.
TEST_F(CheckTest, CtrlCStopsEveryRange) {
    // 2,000 names of one text of 16 MiB: 33 GB to read. (A sparse file would not do: its first
    // NUL ends the reading.)
    std::string lines;
    while (lines.size() < 16 << 20)
        lines += "Neuigkeiten vom Ortsverband\r\n";
    tmp.write("UP/BIG.TXT", lines);
    std::string script = header;
    for (int n = 0; n < 4000; ++n) {
        const std::string name = n < 2000 ? "OK.TXT" : "B" + std::to_string(n) + ".TXT";
        const std::string path = tmp.path + "/UP/" + name;
        if (n >= 2000) {
            ASSERT_EQ(link((tmp.path + "/UP/BIG.TXT").c_str(), path.c_str()), 0);
        }
        script += block("Q0A", "Neu", "C:\\UP\\" + name);
    }
    tmp.write("SP/Velmor.DO", script + trailer);
    setCheckRanges(4096, 4);
    std::thread typist([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        recordInterrupt();
    });
    const auto start = std::chrono::steady_clock::now();
    ScriptCheck check;
    try {
        checkScript("C:\\SP\\Velmor.DO", "C:\\SP\\", {}, check);
        ADD_FAILURE() << "the check went on";
    } catch (const RunError& e) {
        EXPECT_EQ(e.ending, Ending::interrupted);
    }
    typist.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    clearTerminationRecords();
    setCheckRanges(4 * 1024 * 1024, 0);
}
