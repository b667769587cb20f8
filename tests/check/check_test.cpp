// SPDX-License-Identifier: GPL-3.0-or-later
// The check of a script read back from disk: the rules in their order of weight, the limits, the
// script's own line ends and trailer, and the figures of the exit screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "check/check.h"
#include "check/limits.h"
#include "check/summary.h"
#include "core/error.h"
#include "platform/termination.h"
#include "sp_drive.h"
#include "support/as_nobody.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::check;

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
    // Counted as LinBPQ stores it, CR LF a line: 99,000 bytes of CR-ended lines are 100,000.
    std::string big, edge;
    for (int n = 0; n < 1000; ++n)
        big += std::string(98, 'b') + "\r";
    for (int n = 0; n < 990; ++n)
        edge += std::string(98, 'b') + "\r\n";
    tmp.write("UP/BIG.TXT", big);
    tmp.write("UP/EDGE.TXT", edge);
    tmp.makeDir("UP/DIR.TXT");
    const std::string ok = "C:\\UP\\OK.TXT";
    const std::string script =
        header + block("INFO@ ALLE", "Neu", "C:\\UP\\EX.TXT") +       // 1: /EX on line 2
        block("INFO", "Neu", "C:\\UP\\NOPE.TXT") +                    // 2: missing
        block("INFO", "Neu", "C:\\UP\\NUL.TXT") +                     // 3: NUL
        block("INFO", "   ", ok) +                                    // 4: blank title
        block("INFO", "Neu", "C:\\UP\\BIG.TXT") +                     // 5: 100,000 bytes
        block("Q0ABCDE @ ALLE", "Neu", ok) +                          // 6: 7 characters
        block("INFO", "Neu", "C:\\UP\\NUL.TXT", true) +               // 7: binary: never read
        block("INFO", "Neu", "C:\\UP\\EX.TXT", true) +                // 8: binary again
        block("Q0ABCD", "Neu", "C:\\UP\\NEAR.TXT") +                  // 9: near misses only
        block("INFO", "Neu", "C:\\UP\\EDGE.TXT") +                    // 10: at the limit
        block("INFO", "Neu", "C:\\UP\\DIR.TXT") +                     // 11: a folder: missing
        block("INFO", "Neu", "C:\\UP\\Z.TXT") +                       // 12: Ctrl+Z mid-text
        block("INFO", "Neu", "C:\\UP\\PROG.P100") +                   // 13: no DOS name
        block("INFO", "A", ok) +                                      // 14: one character
        block("INFO", "AB", ok) +                                     // 15: two are enough
        block("Q0A.B", "Neu", ok) +                                   // 16: a dot
        block("INFO @ Q0BOX.#BAY.DEU.EU", "Neu", ok) +                // 17: a route as it should be
        block("INFO @ Q0BOX.#BAYERN.DEU", "Neu", ok) +                // 18: a part of 7
        block("INFO @ ABCDEF.ABCDEF.ABCDEF.ABCDEF.ABCD", "Neu", ok) + // 19: 32 characters
        block("INFO @ ABCDEF.ABCDEF.ABCDEF.ABCDEF.ABC", "Neu", ok) +  // 20: 31
        block("INFO", std::string(60, 't'), ok) +                     // 21: a title of 60
        block("INFO", std::string(59, 't'), ok) +                     // 22: 59 are kept
        block("INFO @ Q0BOX.", "Neu", ok) +                           // 23: a final dot
        block("INFO @ Q0@X", "Neu", ok) +                             // 24: an @ in the route
        block("INFO @ ", "Neu", ok) +                                 // 25: an @ and no route
        block("INFO@ALLE", "Neu", ok) +                               // 26: taken by all
        trailer;
    const std::vector<std::string> expected = {
        "C:\\UP\\NOPE.TXT: fehlt (Block 2 S INFO)" + linux("UP/NOPE.TXT"),
        "C:\\UP\\DIR.TXT: fehlt (Block 11 S INFO)" + linux("UP/DIR.TXT"),
        "C:\\UP\\PROG.P100: fehlt (Block 13 S INFO)", // no DOS name, so no file to name
        "C:\\UP\\EX.TXT: /EX in Zeile 2 (Block 1 S INFO@ ALLE)" + linux("UP/EX.TXT"),
        "C:\\UP\\Z.TXT: Strg+Z in Zeile 2 (Block 12 S INFO)" + linux("UP/Z.TXT"),
        "C:\\UP\\NUL.TXT: kein Text (NUL), als Bin\u00e4rdatei senden (Block 3 S INFO)" +
            linux("UP/NUL.TXT"),
        "Block 4 (S INFO) C:\\UP\\OK.TXT: Titel nur Leerzeichen (DPBOX fragt neu)" +
            linux("UP/OK.TXT"),
        "Block 14 (S INFO) C:\\UP\\OK.TXT: Titel \"A\" zu kurz" + linux("UP/OK.TXT"),
        "Block 1 (S INFO@ ALLE) C:\\UP\\EX.TXT: LinBPQ lehnt \"S INFO@ ALLE\" ab" +
            linux("UP/EX.TXT"),
        "C:\\UP\\BIG.TXT: 100.000 Bytes, \u00fcber 99.000, mit 7PLUS teilen (Block 5 S INFO)" +
            linux("UP/BIG.TXT"),
        "Block 6 (S Q0ABCDE @ ALLE) C:\\UP\\OK.TXT: Empf\u00e4nger Q0ABCDE zu lang (7 Zeichen, "
        "\u00fcber 6), LinFBB lehnt ab" +
            linux("UP/OK.TXT"),
        "Block 16 (S Q0A.B) C:\\UP\\OK.TXT: Empf\u00e4nger Q0A.B mit Punkt" + linux("UP/OK.TXT"),
        "Block 18 (S INFO @ Q0BOX.#BAYERN.DEU) C:\\UP\\OK.TXT: Route Q0BOX.#BAYERN.DEU zu lang "
        "(ein Teil 7 Zeichen, \u00fcber 6)" +
            linux("UP/OK.TXT"),
        "Block 19 (S INFO @ ABCDEF.ABCDEF.ABCDEF.ABCDEF.ABCD) C:\\UP\\OK.TXT: Route "
        "ABCDEF.ABCDEF.ABCDEF.ABCDEF.ABCD zu lang (32 Zeichen, \u00fcber 31)" +
            linux("UP/OK.TXT"),
        "Block 23 (S INFO @ Q0BOX.) C:\\UP\\OK.TXT: Route Q0BOX. endet auf Punkt, LinFBB lehnt "
        "ab" +
            linux("UP/OK.TXT"),
        "Block 24 (S INFO @ Q0@X) C:\\UP\\OK.TXT: Route Q0@X mit @, LinFBB lehnt ab" +
            linux("UP/OK.TXT"),
        "Block 25 (S INFO @ ) C:\\UP\\OK.TXT: JNOS lehnt \"S INFO @ \" ab (@ ohne Route)" +
            linux("UP/OK.TXT"),
        "Block 21 (S INFO) C:\\UP\\OK.TXT: Titel zu lang (60 Zeichen, \u00fcber 59)" +
            linux("UP/OK.TXT"),
    };
    ScriptCheck check;
    EXPECT_EQ(problems(script, check), expected);
    EXPECT_EQ(check.blocks, 26);
    EXPECT_EQ(check.bytes, 7u * 18 + 21 + 5 + 99'000 + 23 + 99'000 + 22);
}

// Send lines, routes and recipients as the mailboxes take them: each with what the list says
// of its block, "" where every mailbox takes it.
TEST_F(CheckTest, SendLinesAsTheMailboxesTakeThem) {
    struct Case {
        const char* called; // after "S "
        const char* found;
    };
    const Case cases[] = {
        {"INFO @ ALLE", ""},                                // all five
        {"INFO", ""},                                       // all five
        {"INFO@ALLE", ""},                                  // LinFBB, LinBPQ (live), OpenBCM
        {"INFO@ ALLE", "LinBPQ lehnt \"S INFO@ ALLE\" ab"}, // "*** Error: Invalid Format"
        {"INFO@  ALLE", "LinBPQ lehnt \"S INFO@  ALLE\" ab"},
        {"INFO @ ", "JNOS lehnt \"S INFO @ \" ab (@ ohne Route)"}, // "S command syntax error"
        {"INFO @   ", "JNOS lehnt \"S INFO @   \" ab (@ ohne Route)"},
        {"INFO @ Q0BOX.", "Route Q0BOX. endet auf Punkt, LinFBB lehnt ab"},
        {"INFO @ Q0@X", "Route Q0@X mit @, LinFBB lehnt ab"},
        {"INFO @ Q0BOX.#BAY.DEU.EU", ""},
        {"INFO @ Q0BOX.#BAYERN.DEU",
         "Route Q0BOX.#BAYERN.DEU zu lang (ein Teil 7 Zeichen, \u00fcber 6)"}, // LinFBB
        {"Q0ABCD", ""},
        {"Q0ABCDE", "Empf\u00e4nger Q0ABCDE zu lang (7 Zeichen, \u00fcber 6), LinFBB lehnt ab"},
        {"A.B", "Empf\u00e4nger A.B mit Punkt"}, // LinFBB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.called);
        const std::vector<std::string> found =
            problems(header + block(c.called, "Neu", "C:\\UP\\OK.TXT") + trailer);
        if (std::string(c.found).empty()) {
            EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
        EXPECT_EQ(found[0], "Block 1 (S " + std::string(c.called) + ") C:\\UP\\OK.TXT: " + c.found +
                                linux("UP/OK.TXT"));
    }
}

// A file's problem is one however many blocks send it; a block's problem is one of each block.
TEST_F(CheckTest, OneProblemAFile) {
    tmp.write("UP/NEWS.TXT", "eins\r\n/ex\r\n");
    std::string script = header + block("INFO", "Neu", "C:\\UP\\OK.TXT") +
                         block("INFO", "Neu", "C:\\UP\\OK.TXT", true);
    for (const char* call : {"DL1AA", "DL2BB", "TECHNIKER", "DL4DD", "DL5EE"})
        script += block(call, "Neu", "C:\\UP\\NEWS.TXT") + block(call, "Neu", "C:\\UP\\NOPE.TXT");
    script += block("INFO", "Neu", "C:\\UP\\NEWS.TXT", true); // no text rule for a binary
    ScriptCheck check;
    EXPECT_EQ(problems(script + trailer, check),
              (std::vector<std::string>{
                  "C:\\UP\\NOPE.TXT: fehlt (5 Bl\u00f6cke, zuerst Block 4 S DL1AA)" +
                      linux("UP/NOPE.TXT"),
                  "C:\\UP\\NEWS.TXT: /EX in Zeile 2 (5 Bl\u00f6cke, zuerst Block 3 S DL1AA)" +
                      linux("UP/NEWS.TXT"),
                  "Block 7 (S TECHNIKER) C:\\UP\\NEWS.TXT: Empf\u00e4nger TECHNIKER zu lang (9 "
                  "Zeichen, \u00fcber 6), LinFBB lehnt ab" +
                      linux("UP/NEWS.TXT"),
                  "Block 8 (S TECHNIKER) C:\\UP\\NOPE.TXT: Empf\u00e4nger TECHNIKER zu lang (9 "
                  "Zeichen, \u00fcber 6), LinFBB lehnt ab" +
                      linux("UP/NOPE.TXT"),
              }));
    EXPECT_EQ(check.counts[problemWeight(ProblemKind::missing)], 1);
    EXPECT_EQ(check.blocks, 13);
    // In a short row what is wrong stays longest.
    const std::vector<Problem> leading = leadingProblems(check, 4);
    ASSERT_EQ(leading.size(), 4u);
    struct Case {
        std::size_t problem, width;
        const char* text;
    };
    const Case cases[] = {
        {1, 60,
         "C:\\UP\\NEWS.TXT: /EX in Zeile 2 (5 Bl\x94"
         "cke, zuerst Block 3)"},
        {1, 40, "C:\\UP\\NEWS.TXT: /EX in Zeile 2"},
        {1, 28, "...\\NEWS.TXT: /EX in Zeile 2"},
        {1, 24, "NEWS.TXT: /EX in Zeile 2"},
        {1, 17, "/EX in Zeile 2"},
        {2, 55, "Block 7 C:\\UP\\NEWS.TXT: Empf\x84nger TECHNIKER zu lang"},
        {2, 40, "Block 7: Empf\x84nger TECHNIKER zu lang"},
        {2, 27, "Empf\x84nger TECHNIKER zu lang"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = problemText(leading[c.problem], c.width);
        EXPECT_LE(text.size(), c.width);
        EXPECT_EQ(text, c.text);
    }
}

// Root reads every file, so the check is made as nobody.
TEST_F(CheckTest, UnreadableFileComesWithTheMissingOnes) {
    const std::string path = tmp.write("UP/SECRET.TXT", "x\r\n");
    chmod(path.c_str(), 0);
    const std::string script = header + block("INFO", "Neu", "C:\\UP\\SECRET.TXT") + trailer;
    tmp.write("SP/Velmor.DO", script);
    for (const std::string& dir : {tmp.path, tmp.path + "/UP", sp})
        chmod(dir.c_str(), 0755);
    chmod((sp + "/Velmor.DO").c_str(), 0644);
    chmod((sp + "/VELMOR.INI").c_str(), 0644);
    const std::vector<std::string> expected = {"C:\\UP\\SECRET.TXT: nicht lesbar (Block 1 S INFO)" +
                                               linux("UP/SECRET.TXT")};
    const int checked = exitAsNobody([&] {
        ScriptCheck check;
        if (checkScript("C:\\SP\\Velmor.DO", "C:\\SP\\", {}, check) != ScriptReading::checked)
            return 2;
        std::string text;
        writeProblemList(check, [&](std::string_view piece) {
            text += piece;
            return true;
        });
        return text == expected[0] + "\n" ? 0 : 1;
    });
    if (checked == cannotBecomeNobody) GTEST_SKIP() << "cannot become nobody to lose root's rights";
    EXPECT_EQ(checked, 0) << "as nobody, the unreadable file was not listed as " << expected[0];
    if (geteuid() != 0) {
        EXPECT_EQ(problems(script), expected);
    }
}

// An upload that wrote no block comes between the text rules and the title.
TEST_F(CheckTest, SkippedUploadsFromTheRun) {
    ScriptCheck check;
    const std::vector<std::string> found = problems(
        header + block("INFO", "", "C:\\UP\\NOPE.TXT") + trailer, check, {"C:\\UP\\TOOL.B01"});
    EXPECT_EQ(found,
              (std::vector<std::string>{
                  "C:\\UP\\NOPE.TXT: fehlt (Block 1 S INFO)" + linux("UP/NOPE.TXT"),
                  "C:\\UP\\TOOL.B01: Upload ohne Teile \u00fcbersprungen" + linux("UP/TOOL.B01"),
                  "Block 1 (S INFO) C:\\UP\\NOPE.TXT: ohne Titel (LinFBB und LinBPQ brechen ab)" +
                      linux("UP/NOPE.TXT"),
              }));
    EXPECT_EQ(leadingProblems(check, 2).size(), 2u);
    EXPECT_EQ(leadingProblems(check, 2)[1].kind, ProblemKind::skipped);
}

TEST_F(CheckTest, LimitsAndTheirOverrides) {
    std::string big;
    for (int n = 0; n < 1500; ++n)
        big += std::string(98, 'b') + "\r\n";
    tmp.write("UP/BIG.TXT", big); // 150,000 bytes
    const std::string script = header + block("Q0ABCDEF", "Neu", "C:\\UP\\BIG.TXT") + trailer;
    EXPECT_EQ(problems(script).size(), 2u);
    MailboxLimits limits;
    std::string bad;
    ASSERT_TRUE(parseMailboxLimits("size=150000,recipient=8", limits, bad));
    setMailboxLimits(limits);
    EXPECT_TRUE(problems(script).empty());
    const std::string titled =
        header + block("INFO", std::string(61, 't'), "C:\\UP\\OK.TXT") + trailer;
    ASSERT_TRUE(parseMailboxLimits("title=61", limits, bad));
    setMailboxLimits(limits);
    EXPECT_TRUE(problems(titled).empty());
    ASSERT_TRUE(parseMailboxLimits("title=60", limits, bad));
    setMailboxLimits(limits);
    EXPECT_EQ(problems(titled).size(), 1u);
    ASSERT_TRUE(parseMailboxLimits("recipient=7", limits, bad));
    setMailboxLimits(limits);
    EXPECT_EQ(problems(script).size(), 2u) << "size back at 99,000";
}

TEST(MailboxLimits, ParsedOrRefused) {
    struct Case {
        const char* text;
        bool good;
        std::uint64_t size, recipient, title;
        const char* bad;
    };
    const Case cases[] = {
        {"", true, 99'000, 6, 59, ""},
        {"size=150000", true, 150'000, 6, 59, ""},
        {"recipient=8", true, 99'000, 8, 59, ""},
        {"recipient=8,size=1", true, 1, 8, 59, ""},
        {"title=60,recipient=8", true, 99'000, 8, 60, ""},
        {"title=0", false, 0, 0, 0, "title=0"},
        {"size=1,size=2", false, 0, 0, 0, "size=2"},
        {"title=5,recipient=1,title=5", false, 0, 0, 0, "title=5"},
        {"size=0", false, 0, 0, 0, "size=0"},
        {"size=", false, 0, 0, 0, "size="},
        {"size=1e5", false, 0, 0, 0, "size=1e5"},
        {"size=-1", false, 0, 0, 0, "size=-1"},
        {"size=99999999999999999999", false, 0, 0, 0, "size=99999999999999999999"},
        {"SIZE=5", false, 0, 0, 0, "SIZE=5"},
        {"size=5,", false, 0, 0, 0, ""},
        {"size=5,,recipient=2", false, 0, 0, 0, ""},
        {"size 5", false, 0, 0, 0, "size 5"},
        {"recipient=8;size=5", false, 0, 0, 0, "recipient=8;size=5"},
        {"color=red", false, 0, 0, 0, "color=red"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MailboxLimits limits;
        std::string bad;
        ASSERT_EQ(parseMailboxLimits(c.text, limits, bad), c.good);
        if (c.good) {
            EXPECT_EQ(limits.size, c.size);
            EXPECT_EQ(limits.recipient, c.recipient);
            EXPECT_EQ(limits.title, c.title);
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

// The script is read 256 KiB at a time: wherever a border falls within a script block, even
// between CR and LF, the block is read whole.
TEST_F(CheckTest, BlocksAcrossTheReadBordersAreWhole) {
    MailboxLimits longTitles;
    longTitles.title = 100; // the first title moves the blocks by up to 73 bytes
    setMailboxLimits(longTitles);
    for (std::size_t shift = 0; shift < 72; ++shift) {
        std::string script = header + block("INFO", std::string(shift + 2, 'T'), "C:\\UP\\OK.TXT");
        std::vector<std::string> expected;
        for (int n = 2; script.size() < 600 * 1024; ++n) {
            // Only the blocks about a border report their long recipient, send line and path.
            const bool near = script.size() % (256 * 1024) > 250 * 1024;
            const std::string recipient = near ? "Q0RCPT" + std::to_string(n) : "Q0R";
            script += block(recipient, "Neu", "C:\\UP\\OK.TXT", true);
            if (near)
                expected.push_back("Block " + germanNumber(static_cast<std::uint64_t>(n)) + " (S " +
                                   recipient + ") C:\\UP\\OK.TXT: Empf\u00e4nger " + recipient +
                                   " zu lang (" + std::to_string(recipient.size()) +
                                   " Zeichen, \u00fcber 6), LinFBB lehnt ab" + linux("UP/OK.TXT"));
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

    // The same file to two calls under two titles was entered twice; under one title it reads
    // as a list.
    for (const auto& [second, uploads] : {std::pair{"Zwei", 2}, std::pair{"Eins", 1}}) {
        ScriptCheck titles;
        problems(header + block("Q0AAA", "Eins", "C:\\UP\\OK.TXT") +
                     block("Q0BBB", second, "C:\\UP\\OK.TXT") + trailer,
                 titles);
        EXPECT_EQ(titles.uploads, uploads) << second;
    }
}

// --check prints the Linux path too: a folder named to hold an escape sequence must not reach
// the terminal as one.
TEST_F(CheckTest, LinuxPathsCarryNoControlBytes) {
    const std::string odd = tmp.path + "/E\x1b[31mX\x07\xc2\x9b";
    ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
    mapDriveC(odd);
    const std::string line =
        problemListLine(Problem{ProblemKind::missing, 1, "S INFO", "C:\\X.TXT", 0, 1, {}});
    EXPECT_TRUE(line.ends_with("/E?[31mX?\?/X.TXT)")) << line;
    for (const char c : line)
        EXPECT_GE(static_cast<unsigned char>(c), 32) << line;
}

} // namespace

namespace {

// A Ctrl+C that comes `ms` milliseconds from now, as SIGINT's handler records it.
void interruptIn(int ms) {
    signal(SIGALRM, [](int) { recordInterrupt(); });
    itimerval in{};
    in.it_value.tv_usec = ms * 1000;
    setitimer(ITIMER_REAL, &in, nullptr);
}

void makeSparse(const std::string& path, off_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}

// Blocks handed as records, as the run hands those it has just written: each a text to `call`.
void handBlocks(const BlockTaker& take, const std::vector<std::string>& calls,
                const std::string& path) {
    long long number = 0;
    for (const std::string& call : calls) {
        const std::string sendLine = "S " + call;
        SendBlock block;
        block.number = ++number;
        block.sendLine = sendLine;
        block.title = "Neu";
        block.path = path;
        splitRecipientAndRoute(block);
        take(block);
    }
}

} // namespace

// The blocks of one upload, as the run has just written them behind the others: the same rules,
// numbered from the upload's first block.
TEST_F(CheckTest, WrittenBlocksOfOneUpload) {
    ScriptCheck check;
    checkWrittenBlocks(
        [](const BlockTaker& take) {
            handBlocks(take, {"DL1AA", "TECHNIKER", "DL3CC"}, "C:\\UP\\NOPE.TXT");
        },
        check);
    EXPECT_EQ(check.blocks, 3);
    EXPECT_EQ(check.uploads, 1);
    EXPECT_EQ(check.recipients, 3);
    EXPECT_EQ(problemCount(check), 2);
    const std::vector<Problem> leading = leadingProblems(check, 10);
    ASSERT_EQ(leading.size(), 2u);
    EXPECT_EQ(problemText(leading[0]), "C:\\UP\\NOPE.TXT: fehlt (3 Bl\x94"
                                       "cke, zuerst Block 1 S DL1AA)");
    EXPECT_EQ(problemText(leading[1], 17), "TECHNIKER zu lang");
    for (const Problem& problem : leading)
        EXPECT_LE(problemText(problem, 17).size(), 17u);
    // A clean upload, and one that wrote nothing.
    checkWrittenBlocks([](const BlockTaker& take) { handBlocks(take, {"INFO"}, "C:\\UP\\OK.TXT"); },
                       check);
    EXPECT_EQ(check.blocks, 1);
    EXPECT_EQ(problemCount(check), 0);
    checkWrittenBlocks([](const BlockTaker&) {}, check);
    EXPECT_EQ(check.blocks, 0);
    EXPECT_EQ(problemCount(check), 0);
    // A call with a lone LF of its own, as a list file may hold one: its line ends early, as a
    // reading of the script finds; a CR LF in it is a line more before.
    const std::pair<const char*, std::uint64_t> calls[] = {
        {"Q0AA\nQ0BB", 8}, {"Q0AA\rQ0BB", 8}, {"Q0\r\nAA\nB", 9}, {"Q0\r\nAA", 0}};
    for (const auto& [call, line] : calls) {
        checkWrittenBlocks(
            [call = std::string(call)](const BlockTaker& take) {
                handBlocks(take, {"INFO", call, "INFO"}, "C:\\UP\\OK.TXT");
            },
            check);
        const std::vector<Problem> first = leadingProblems(check, 1);
        const bool found = !first.empty() && first[0].kind == ProblemKind::lineEnd;
        EXPECT_EQ(found ? first[0].number : 0, line) << call;
    }
}

// A line longer than any text line Velmor reads: not a command script, wherever it lies in
// what is read at once.
TEST_F(CheckTest, ALineTooLongWhereverItLies) {
    for (const std::size_t before : {0, 1000, 200'000, 250'000, 262'000, 300'000}) {
        std::string script = header;
        while (script.size() < before)
            script += block("INFO", "Neu", "C:\\UP\\OK.TXT", true);
        for (const std::size_t length : {32'767, 32'768, 227'050, 242'050}) {
            SCOPED_TRACE(std::to_string(before) + " " + std::to_string(length));
            tmp.write("SP/Velmor.DO",
                      script + block("INFO", std::string(length, 't'), "C:\\X") + trailer);
            ScriptCheck check;
            EXPECT_EQ(checkScript("C:\\SP\\Velmor.DO", "C:\\SP\\", {}, check),
                      length > 32'767 ? ScriptReading::notAScript : ScriptReading::checked);
        }
    }
}

// Ctrl+C acts at once, also where a text of a terabyte is named (read no further than its first
// NUL); a text is read no further than the size it had when looked at (a link to
// /proc/self/pagemap claims none).
TEST_F(CheckTest, CtrlCAndTextsWithoutEnd) {
    makeSparse(tmp.path + "/UP/HUGE.TXT", off_t{1} << 40);
    ASSERT_EQ(symlink("/proc/self/pagemap", (tmp.path + "/UP/MAP.TXT").c_str()), 0);
    std::string script = header;
    for (int n = 0; n < 2000; ++n)
        script += block("Q0A", "Neu", n == 1000 ? "C:\\UP\\HUGE.TXT" : "C:\\UP\\MAP.TXT");
    tmp.write("SP/Velmor.DO", script + trailer);
    interruptIn(50);
    const auto start = std::chrono::steady_clock::now();
    ScriptCheck check;
    try {
        checkScript("C:\\SP\\Velmor.DO", "C:\\SP\\", {}, check);
    } catch (const RunError& e) {
        EXPECT_EQ(e.ending, Ending::interrupted);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    interruptIn(0); // a Ctrl+C not yet come comes no more
    clearTerminationRecords();
    tmp.write("SP/Velmor.DO", header + block("Q0A", "Neu", "C:\\UP\\MAP.TXT") + trailer);
    const auto again = std::chrono::steady_clock::now();
    EXPECT_TRUE(problems(header + block("Q0A", "Neu", "C:\\UP\\MAP.TXT") + trailer).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(1));
}

// The sums of a million blocks of a file of 16 TiB go past 2^64: they stop at the top.
TEST_F(CheckTest, SumsSaturate) {
    makeSparse(tmp.path + "/UP/B", (off_t{1} << 44) - (off_t{1} << 20));
    std::string script = header;
    const std::string one = block("A", "TT", "C:\\UP\\B", true);
    script.reserve(header.size() + 1'050'000 * one.size() + trailer.size());
    for (int n = 0; n < 1'050'000; ++n)
        script += one;
    MailboxLimits any;
    any.size = UINT64_MAX;
    setMailboxLimits(any);
    ScriptCheck check;
    EXPECT_TRUE(problems(script + trailer, check).empty());
    EXPECT_EQ(check.bytes, UINT64_MAX);
    EXPECT_EQ(check.airBytes, UINT64_MAX);
}

// More problems than are kept: the list finds them again, files' from the files in the order of
// their first blocks (a file named again later keeps its place), blocks' by reading the script
// again, and both in the order of the script.
TEST_F(CheckTest, LongListsKeepEveryLineInOrder) {
    std::string big;
    for (int n = 0; n < 1000; ++n)
        big += std::string(98, 'b') + "\r\n";
    tmp.write("UP/BIG.TXT", big);
    std::string script = header;
    std::vector<std::string> refused;
    for (int n = 0; n < 300; ++n) {
        const std::string path = "C:\\UP\\M" + std::to_string(n) + ".TXT";
        const std::string call = "Q" + std::to_string(n % 7);
        script += block(call, "Neu", path, n % 2 == 0);
        if (n % 3 == 0) script += block("Q9", "Neu", "C:\\UP\\M" + std::to_string(n / 2) + ".TXT");
        if (n % 5 == 0) {
            script += block("INFO @ Q0BOX.#BAYERN", "Neu", "C:\\UP\\OK.TXT");
            refused.push_back("Route");
        }
        if (n == 150) {
            script += block("INFO", "Neu", "C:\\UP\\BIG.TXT");
            refused.push_back("BIG");
        }
    }
    ScriptCheck check;
    const std::vector<std::string> found = problems(script + trailer, check);
    ASSERT_EQ(check.counts[problemWeight(ProblemKind::missing)], 300);
    ASSERT_EQ(found.size(), 300u + refused.size());
    // Each missing file once, in the order of its first block, with its count of blocks.
    for (int n = 0; n < 300; ++n) {
        EXPECT_TRUE(found[static_cast<std::size_t>(n)].starts_with("C:\\UP\\M" + std::to_string(n) +
                                                                   ".TXT: fehlt ("))
            << n << found[static_cast<std::size_t>(n)];
    }
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_NE(found[300 + i].find(refused[i]), std::string::npos) << found[300 + i];
    // The kept first ones and the list agree.
    const std::vector<Problem> leading = leadingProblems(check, 20);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_TRUE(found[i].starts_with(glyphsInUtf8(problemText(leading[i])))) << i;
}

namespace {

std::string sample(const std::string& name) {
    std::ifstream in(std::string(VELMOR_TESTS_DIR) + "/check/7plus/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sample's LF line ends made `end`.
std::string withLineEnds(const std::string& text, const std::string& end) {
    std::string out;
    for (const char c : text)
        out += c == '\n' ? end : std::string(1, c);
    return out;
}

} // namespace

// Every 7PLUS part the script sends is checked as its receivers' decoders need it, and a series as
// a whole; a 7PLUS part sent as binary is a problem, a real binary never is.
TEST_F(CheckTest, SevenPlusPartsAndSeries) {
    const auto series = [](const std::string& stem, int parts, bool binary = false) {
        std::string blocks;
        for (int n = 1; n <= parts; ++n)
            blocks += block("Q0ABC", "ANTENNE.P0" + std::to_string(n) + "/ 3",
                            "C:\\UP\\" + stem + ".P0" + std::to_string(n), binary);
        return blocks;
    };
    const auto writeSeries = [&](const std::string& stem, const std::string& end) {
        for (int n = 1; n <= 3; ++n)
            tmp.write("UP/" + stem + ".P0" + std::to_string(n),
                      withLineEnds(sample("antenne.p0" + std::to_string(n)), end));
    };
    writeSeries("LF", "\n");
    writeSeries("CRLF", "\r\n");
    writeSeries("CR", "\r");
    tmp.write("UP/LOGO.7PL", sample("logo.7pl"));
    tmp.write("UP/LOGO.TXT", sample("logo.7pl")); // a part by its header, whatever its name
    tmp.write("UP/REAL.BIN", std::string("\x7f"
                                         "ELF\x02\x01\x01",
                                         7) +
                                 std::string(2000, 'x'));
    // Whole parts decode with any line end; the LF ones LinFBB and OpenBCM join into one line.
    const std::vector<std::string> whole = problems(
        header + series("LF", 3) + series("CRLF", 3) + series("CR", 3) +
        block("INFO", "LOGO.7PL", "C:\\UP\\LOGO.7PL") + block("INFO", "LOGO", "C:\\UP\\LOGO.TXT") +
        block("INFO", "Programm", "C:\\UP\\REAL.BIN", true) + trailer);
    const std::vector<std::string> lfOnly = {"LF.P01", "LF.P02", "LF.P03", "LOGO.7PL", "LOGO.TXT"};
    ASSERT_EQ(whole.size(), lfOnly.size()) << ::testing::PrintToString(whole);
    for (std::size_t i = 0; i < lfOnly.size(); ++i)
        EXPECT_TRUE(whole[i].starts_with("C:\\UP\\" + lfOnly[i] + ": Zeilenenden nur LF (Zeile 1)"))
            << whole[i];

    // Damaged copies: a part cut short, a changed character (which the receiver mends), a part
    // of the other series, a part left out, the whole sent as binary, bit 7 stripped.
    std::string cut = sample("antenne.p02");
    const std::size_t third = cut.find('\n', cut.find('\n', cut.find('\n') + 1) + 1);
    cut.erase(third + 1, 69 * 6 + 6); // six code lines
    tmp.write("UP/CUT.P01", sample("antenne.p01"));
    tmp.write("UP/CUT.P02", cut);
    tmp.write("UP/CUT.P03", sample("antenne.p03"));
    std::string changed = sample("antenne.p01");
    changed[changed.find('\n', changed.find('\n', changed.find('\n') + 1) + 1) + 10] ^= 0x01;
    tmp.write("UP/EDIT.P01", changed);
    tmp.write("UP/EDIT.P02", sample("antenne.p02"));
    tmp.write("UP/EDIT.P03", sample("antenne.p03"));
    tmp.write("UP/MIX.P01", sample("antenne.p01"));
    tmp.write("UP/MIX.P02", sample("funk.p02"));
    tmp.write("UP/MIX.P03", sample("antenne.p03"));
    std::string stripped = sample("logo.7pl");
    for (char& c : stripped)
        c = static_cast<char>(c & 0x7f);
    tmp.write("UP/STRIP.7PL", stripped);
    ScriptCheck check;
    std::vector<std::string> found =
        problems(header + series("CUT", 3) + series("EDIT", 3) + series("MIX", 3) +
                     series("LF", 2) + block("INFO", "LOGO", "C:\\UP\\LOGO.7PL", true) +
                     block("INFO", "LOGO", "C:\\UP\\STRIP.7PL") + trailer,
                 check);
    // Bit 7 stripped, as a 7-bit path leaves it, also makes Ctrl+Z, NUL and control bytes of the
    // code.
    const std::vector<std::string> expected = {
        "C:\\UP\\STRIP.7PL: Strg+Z in Zeile 5 (Block 13 S INFO)",
        "C:\\UP\\CUT.P02: 7PLUS: 6 Zeilen fehlen (Block 2 S Q0ABC)",
        "C:\\UP\\MIX.P02: 7PLUS-Reihe: Teil 2 geh\u00f6rt zu FUNK.ZIP, 3 Teile, nicht zu "
        "ANTENNE.ZIP (Block 8 S Q0ABC)",
        "C:\\UP\\LF.P01: 7PLUS-Reihe: Teil 3 fehlt (Block 10 S Q0ABC)",
        "C:\\UP\\LOGO.7PL: 7PLUS als Bin\u00e4rdatei (!!S), als Text senden (Block 12 S INFO)",
        "C:\\UP\\STRIP.7PL: 7PLUS: Bit 7 fehlt (7-Bit-Weg) (Block 13 S INFO)",
        // The receiver's decoder mends one wrong character: the least of the 7PLUS problems.
        "C:\\UP\\EDIT.P01: 7PLUS: Zeile 4: 1 Zeichen falsch, der Empf\u00e4nger korrigiert es "
        "(Block 4 S Q0ABC)",
        "C:\\UP\\STRIP.7PL: kein Text (NUL), als Bin\u00e4rdatei senden (Block 13 S INFO)",
        "C:\\UP\\STRIP.7PL: Steuerzeichen 14 in Zeile 3 (Block 13 S INFO)",
    };
    // Each of the twelve texts has the sample's LF line ends, which comes last.
    ASSERT_GE(found.size(), 12u);
    for (std::size_t i = found.size() - 12; i < found.size(); ++i)
        EXPECT_NE(found[i].find(": Zeilenenden nur LF (Zeile 1)"), std::string::npos) << found[i];
    found.resize(found.size() - 12);
    ASSERT_EQ(found.size(), expected.size()) << ::testing::PrintToString(found);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(found[i].starts_with(expected[i] + " (Linux: ")) << found[i];
}

// A part is found after mail lines, as its decoder finds it; a long text that quotes a header
// far down is a text all the same.
TEST_F(CheckTest, A7PlusHeaderWhereTheDecoderFindsIt) {
    std::string mail;
    for (int i = 0; i < 20; ++i)
        mail += "X-Zeile " + std::to_string(i) + "\r\n";
    std::string cut;
    for (const char c : sample("logo.7pl").substr(0, sample("logo.7pl").size() / 2))
        cut += c == '\n' ? std::string("\r\n") : std::string(1, c);
    tmp.write("UP/MAIL.TXT", mail + cut);
    std::string quoting;
    for (int i = 0; i < 620; ++i)
        quoting += std::string(100, 'x') + "\r\n";
    tmp.write("UP/QUOTING.TXT", quoting + cut);
    const std::vector<std::string> found =
        problems(header + block("INFO", "Mail", "C:\\UP\\MAIL.TXT") +
                 block("INFO", "Zitat", "C:\\UP\\QUOTING.TXT") + trailer);
    ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
    EXPECT_TRUE(found[0].starts_with("C:\\UP\\MAIL.TXT: 7PLUS: 25 Zeilen fehlen")) << found[0];
}

// The text rules hold on a 7PLUS part as on any text, and say what to change: a long name
// beginning "Ab" makes part 1's second line begin /Ab. After the stop line it is text again.
TEST_F(CheckTest, TextRulesOnA7PlusPartNameItsLine) {
    std::vector<std::string> lines;
    {
        std::istringstream in(sample("antenne.p01"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    const auto written = [&](const std::vector<std::string>& part) {
        std::string bytes = "sp softw @ ww\n";
        for (const std::string& line : part)
            bytes += line + "\n";
        return bytes;
    };
    std::vector<std::string> named = lines;
    named[1].replace(0, 3, "/AB");
    std::vector<std::string> coded = lines;
    coded[10].replace(0, 3, "/ex");
    std::vector<std::string> after = lines;
    after.push_back("/ex");
    tmp.write("UP/AFTER.7PL", written(after));
    tmp.write("UP/NAME.7PL", written(named));
    tmp.write("UP/CODE.7PL", written(coded));
    const std::vector<std::string> found =
        problems(header + block("INFO", "Name", "C:\\UP\\NAME.7PL") +
                 block("INFO", "Code", "C:\\UP\\CODE.7PL") +
                 block("INFO", "Nach", "C:\\UP\\AFTER.7PL") + trailer);
    ASSERT_GE(found.size(), 3u) << ::testing::PrintToString(found);
    EXPECT_EQ(found[0], "C:\\UP\\NAME.7PL: 7PLUS-Zeile 3 beginnt mit /AB: LinFBB bricht die "
                        "Nachricht ab; anderen Dateinamen w\u00e4hlen (Block 1 S INFO)" +
                            linux("UP/NAME.7PL"));
    EXPECT_EQ(found[1], "C:\\UP\\CODE.7PL: 7PLUS-Zeile 12 beginnt mit /EX: LinBPQ und FBB beenden "
                        "die Nachricht dort (Block 2 S INFO)" +
                            linux("UP/CODE.7PL"));
    // After the stop line, a line of the text.
    EXPECT_EQ(found[2],
              "C:\\UP\\AFTER.7PL: /EX in Zeile 113 (Block 3 S INFO)" + linux("UP/AFTER.7PL"));
}

// The network's text rules, each a problem of its own with its first line, and their near
// misses, which pass.
TEST_F(CheckTest, TextRulesOfTheMailboxesOnTheWay) {
    struct Case {
        std::string text;
        const char* found; // what the list says after the path; "" for nothing
    };
    const Case cases[] = {
        {"eins\r\n/ab\r\n", "/AB in Zeile 2"},
        {"eins\r\n /AB\r\nX/AB\r\n", ""},
        {"eins\r\nzw\x18"
         "ei\r\n",
         "Strg+X in Zeile 2"},
        {"eins\r\n\x01"
         "zwei\r\n",
         "Strg+A am Zeilenanfang, Zeile 2"},
        {"eins \x01\r\n", ""},
        {"eins\r\nzwei nnnn\r\n", "NNNN am Zeilenende, Zeile 2"},
        {"NNNN und mehr\r\nNnNn\r\n", ""},
        {"eins\r\n***end", "***END in Zeile 2"},
        {"eins\r\nzwei ***ENDE*** drei\r\n", "***END in Zeile 2"},
        {"R:270101/1200Z @:Q0BOX\r\ntext\r\n",
         "Zeile 1 beginnt mit R: (LinBPQ h\u00e4lt die Nachricht an, LinFBB nimmt ihre BID)"},
        {"text\r\nR:270101/1200Z\r\n", ""},
        {"eins\bzwei\r\n", "Steuerzeichen 08 in Zeile 1"},
        {"eins\x7f\r\n", "Steuerzeichen 7F in Zeile 1"},
        {"a\tb\r\n\x0c\r\nc\x1a", ""},
        {"\x1b[31mrot\x1b[0m \x07\r\n", ""},
        {"eins\r\n" + std::string(128, 'x') + "\r\n",
         "Zeile 2 \u00fcber 127 Zeichen, JNOS teilt sie"},
        {"eins\r\n" + std::string(127, 'x') + "\r\n", ""},
        {"eins\r\nzwei\ndrei\r\n",
         "Zeilenenden nur LF (Zeile 2): LinFBB und OpenBCM setzen die Zeilen zusammen, wenn SP die "
         "Datei unver\u00e4ndert sendet; in CR LF umwandeln"},
        {"Gr\xc3\xbc\xc3\x9f"
         "e\r\n",
         "UTF-8-Text (Zeile 1), DOS zeigt \u251c\u00f1 statt \u00e4: in Codepage 437 umwandeln"},
        {"Gr\x81\xe1"
         "e \x84\r\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        tmp.write("UP/T.TXT", c.text);
        const std::vector<std::string> found =
            problems(header + block("INFO", "Neu", "C:\\UP\\T.TXT") + trailer);
        if (std::string(c.found).empty()) {
            EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
        EXPECT_EQ(found[0], "C:\\UP\\T.TXT: " + std::string(c.found) + " (Block 1 S INFO)" +
                                linux("UP/T.TXT"));
    }
}

namespace {
// Parts 256 and later of a series have no DOS name: each is a file of its own that SP cannot
// open, however many blocks send it and in whatever order.
TEST_F(CheckTest, PartsPastTheLastDosName) {
    tmp.write("UP/prog.bfe", "x\r\n");
    tmp.write("UP/prog.bff", "x\r\n");
    const auto part = [](int n) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", n);
        return "C:\\UP\\PROG.B" + std::string(hex);
    };
    std::string script = header;
    for (const char* call : {"DL1AA", "DL2BB"})
        for (int n = 0xFE; n <= 0x113; ++n)
            script += block(call, "Teil", part(n), true);
    script += block("DL3CC", "Teil", part(0x105), true);          // block 45: a part once more
    script += block("DL3CC", "Teil", "C:\\UP\\PROG.B0100", true); // another name, same number
    script += block("DL3CC", "Teil", "C:\\UP\\NOPE.TXT");
    script += block("DL3CC", "Teil", part(0x200), true);
    script += block("DL3CC", "Teil", part(0x101)); // as text: the same file
    ScriptCheck check;
    const std::vector<std::string> found = problems(script + trailer, check);
    std::vector<std::string> expected;
    for (int n = 0x100; n <= 0x113; ++n)
        expected.push_back(part(n) + ": fehlt (" + (n == 0x105 || n == 0x101 ? "3" : "2") +
                           " Bl\u00f6cke, zuerst Block " + std::to_string(n - 0xFE + 1) +
                           " S DL1AA)");
    expected.push_back("C:\\UP\\PROG.B0100: fehlt (Block 46 S DL3CC)");
    expected.push_back("C:\\UP\\NOPE.TXT: fehlt (Block 47 S DL3CC)" + linux("UP/NOPE.TXT"));
    expected.push_back(part(0x200) + ": fehlt (Block 48 S DL3CC)");
    EXPECT_EQ(found, expected);
    EXPECT_EQ(check.counts[problemWeight(ProblemKind::missing)], 23);
    EXPECT_EQ(check.blocks, 49);
    EXPECT_EQ(check.uploads, 6);
    const std::vector<Problem> leading = leadingProblems(check, 16);
    ASSERT_EQ(leading.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_TRUE(found[i].starts_with(glyphsInUtf8(problemText(leading[i])))) << i;
}
} // namespace
