// SPDX-License-Identifier: GPL-3.0-or-later
// K at "noch eine Datei senden": the upload just written is taken back from the script and the
// summary, and entered again from its fields as they were answered.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "headless_run.h"
#include "sp_drive.h"

namespace {

using TakeBackRun = SpDriveTest;

const char* const mailboxLine = "Q0MB;COL2;COL3;COL4;COL5;COL6\r\n";
const char* const header = "!Q0ABC\r\nQ0MB\r\nCOL2\r\n";

std::string textBlock(const std::string& sendLine, const std::string& title,
                      const std::string& path) {
    return "!!1COL3\r\n" + sendLine + "\r\n!!1COL4\r\n" + title + "\r\n!!1COL2\r\n!!!" + path +
           " \\Z\\r\r\n";
}
const char* const trailer = "!!1COL6\r\nCOL5\r\n!!*D\r\n";

std::vector<InputEvent> keysAgain(int enters, std::initializer_list<std::vector<InputEvent>> more) {
    std::vector<InputEvent> keys(static_cast<std::size_t>(enters), pressed(keyEnter));
    for (const std::vector<InputEvent>& part : more)
        keys.insert(keys.end(), part.begin(), part.end());
    return keys;
}

TEST_F(TakeBackRun, KEntersTheUploadAgainAndTheScriptHoldsOnlyTheMendedOne) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/A.TXT", "a\r\n");
    tmp.write("SP/B.TXT", "b\r\n");
    tmp.write("SP/LISTE.TXT", "q0aa\r\nq0bb\r\n");
    const std::vector<InputEvent> first =
        answers({"Q0MB", "Q0ABC", "", "INFO", "", "A.TXT", "Erstes", "J", "J"});
    struct Case {
        const char* name;
        std::vector<InputEvent> upload; // the second upload, then K and its keys again, then N
        std::string blocks;             // after the first upload's
        long long summaryBlocks;
        std::vector<std::string> recipients; // of the second upload, a pass each
    };
    const Case cases[] = {
        {"title changed",
         joinKeys({answers({"ALLE", "", "B.TXT", "Tippfehler", "K"}),
                   keysAgain(3, {{pressed(keyEsc)}, answers({"Titel", "N"})})}),
         textBlock("S ALLE", "Titel", "C:\\SP\\B.TXT"),
         2,
         {"ALLE"}},
        {"kept as it was",
         joinKeys(
             {answers({"ALLE", "q0box", "B.TXT", "Titel", "K"}), keysAgain(4, {}), answers({"N"})}),
         textBlock("S ALLE @ Q0BOX", "Titel", "C:\\SP\\B.TXT"),
         2,
         {"ALLE"}},
        {"a list becomes one call",
         joinKeys({answers({"$$C:\\SP\\LISTE.TXT", "", "B.TXT", "Titel", "K"}),
                   {pressed(keyEsc)},
                   answers({"INFO"}),
                   keysAgain(3, {answers({"N"})})}),
         textBlock("S INFO", "Titel", "C:\\SP\\B.TXT"),
         2,
         {"INFO"}},
        {"one call becomes a list, taken back twice",
         joinKeys({answers({"Q0CC", "", "B.TXT", "Titel", "K"}),
                   {pressed(keyEsc)},
                   answers({"$$C:\\SP\\LISTE.TXT"}),
                   keysAgain(3, {answers({"K"})}),
                   keysAgain(4, {answers({"N"})})}),
         textBlock("S Q0AA", "Titel", "C:\\SP\\B.TXT") +
             textBlock("S Q0BB", "Titel", "C:\\SP\\B.TXT"),
         3,
         {"Q0AA", "Q0BB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeadlessRun run = runHeadless(joinKeys({first, c.upload}));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(keysLeft(), 0u);
        EXPECT_EQ(script(),
                  header + textBlock("S INFO", "Erstes", "C:\\SP\\A.TXT") + c.blocks + trailer);
        EXPECT_EQ(run.state.summary.blocks, c.summaryBlocks);
        ASSERT_EQ(run.state.summary.uploads.size(), 2u);
        EXPECT_EQ(run.state.summary.uploads[1].recipients, c.recipients);
    }
}

// After K every field shows at once what it held, a title or kind the file decided included, and
// a field asked again starts from what it showed.
TEST_F(TakeBackRun, AfterKEveryFieldShowsWhatItHeld) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/ANTENNE.P01", " go_7+. 001 of 003 ANTENNE.ZIP\r\n");
    tmp.write("SP/NOTES.TXT", "n\r\n");
    tmp.write("SP/NOTES.XYZ", "n\r\n");
    const std::vector<InputEvent> start = answers({"Q0MB", "Q0ABC", "", "INFO", ""});
    struct Case {
        const char* name;
        const char* file;               // row 12 at once after K
        std::vector<InputEvent> upload; // up to and with K
        const char* title;              // row 14
        const char* kind;               // row 16
        std::vector<InputEvent> again;  // after K, up to N
        std::string block;
    };
    const Case cases[] = {
        {"a 7PLUS title, then a text file", "ANTENNE.P01", answers({"ANTENNE.P01", "K"}),
         "ANTENNE.P01/ 3", "T",
         joinKeys({keysAgain(2, {{pressed(keyEsc)}}), answers({"NOTES.TXT", "", "N"})}),
         textBlock("S INFO", "ANTENNE.P01/ 3", "C:\\SP\\NOTES.TXT")},
        {"a kind the file decided, then a kind asked", "NOTES.TXT",
         answers({"NOTES.TXT", "Notiz", "K"}), "Notiz", "T",
         joinKeys({keysAgain(2, {{pressed(keyEsc)}}), answers({"NOTES.XYZ", "", "", "N"})}),
         textBlock("S INFO", "Notiz", "C:\\SP\\NOTES.XYZ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeadlessRun shown = runHeadless(joinKeys({start, c.upload}));
        EXPECT_EQ(shown.status, 130);
        forgetUnfinishedRun(); // the next run starts afresh
        EXPECT_EQ(rowText(shown.screen, 8, 28, 31), "INFO") << "the recipient, asked";
        EXPECT_EQ(rowText(shown.screen, 12, 28, 28 + static_cast<int>(std::strlen(c.file))),
                  std::string(c.file) + "_");
        EXPECT_EQ(rowText(shown.screen, 14, 28, 28 + static_cast<int>(std::strlen(c.title))),
                  std::string(c.title) + "_");
        EXPECT_EQ(rowText(shown.screen, 16, 28, 28), c.kind);
        const HeadlessRun run = runHeadless(joinKeys({start, c.upload, c.again}));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(keysLeft(), 0u);
        EXPECT_EQ(script(), header + c.block + trailer);
    }
}

// A series taken back leaves no part behind; a mended one follows straight on.
TEST_F(TakeBackRun, ASeriesIsCutBackWhole) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/PROG.B01", "1");
    tmp.write("SP/PROG.B02", "2");
    const HeadlessRun run = runHeadless(joinKeys(
        {answers({"Q0MB", "Q0ABC", "", "INFO", "", "PROG.B01", "200", "K"}),
         keysAgain(3, {{pressed(keyBackspace), pressed(keyBackspace)}, answers({"", "N"})})}));
    EXPECT_EQ(run.status, 0);
    const std::string s = script();
    EXPECT_NE(s.find("PROG.B02"), std::string::npos);
    EXPECT_EQ(s.find("PROG.B03"), std::string::npos);
    EXPECT_TRUE(s.ends_with(trailer));
    EXPECT_EQ(run.state.summary.blocks, 2);
}

// The panel after an upload holds its problems while K can mend them; a clean upload leaves it
// empty, and the next upload clears it.
TEST_F(TakeBackRun, ThePanelShowsTheProblemsOfTheUploadJustWritten) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/A.TXT", "a\r\n");
    tmp.write("SP/EX.TXT", "a\r\n/ex\r\n");
    tmp.write("SP/PROG.B01", "1");
    struct Case {
        const char* name;
        std::vector<std::string> lines; // the keys run out after them
        std::string row8;               // of the panel
    };
    const std::vector<std::string> start = {"Q0MB", "Q0ABC", "", "INFO", ""};
    const auto with = [&](std::initializer_list<std::string> more) {
        std::vector<std::string> lines = start;
        lines.insert(lines.end(), more);
        return lines;
    };
    const Case cases[] = {
        {"clean", with({"A.TXT", "Titel"}), std::string(17, ' ')},
        {"/EX", with({"EX.TXT", "Titel"}), "1 Problem:       "},
        {"no title", with({"A.TXT", ""}), "1 Problem:       "},
        {"no parts", with({"PROG.B01", "0"}), "1 Problem:       "},
        {"cleared by the next upload", with({"EX.TXT", "Titel", "J", "J"}), std::string(17, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetUnfinishedRun();
        const HeadlessRun run = runHeadless(answers(c.lines));
        EXPECT_EQ(run.status, 130);
        EXPECT_EQ(rowText(run.screen, 8, 62, 78), c.row8);
        const bool problems = c.row8 != std::string(17, ' ');
        EXPECT_EQ(rowText(run.screen, 20, 62, 78),
                  problems ? "K = \x84ndern       " : std::string(17, ' '));
    }
}

// The panel numbers blocks as the script does, the exit screen and --check too.
TEST_F(TakeBackRun, ThePanelNumbersBlocksAsTheScript) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/LISTE.TXT", "q0aa\r\nq0bb\r\n");
    tmp.write("SP/A.TXT", "a\r\n");
    const HeadlessRun run =
        runHeadless(answers({"Q0MB", "Q0ABC", "", "$$C:\\SP\\LISTE.TXT", "", "A.TXT", "Titel", "J",
                             "J", "Q0CC", "", "A.TXT", ""}));
    std::string panel;
    for (int row = 8; row <= 20; ++row)
        panel += rowText(run.screen, row, 62, 78) + " ";
    EXPECT_NE(panel.find("Block 3"), std::string::npos) << panel;
}

// Row 20 names the keys its question takes: K and L only where they work, once the run has an
// upload to mend or list. (Where the keys run out "*Unterbrochen*" covers the answer and the J and
// N after it.)
TEST_F(TakeBackRun, TheQuestionsRowNamesItsKeys) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/A.TXT", "a\r\n");
    const std::vector<InputEvent> upload =
        answers({"Q0MB", "Q0ABC", "", "INFO", "", "A.TXT", "Titel"});
    const std::string another = "noch eine Datei senden : ", mending = "(K)orr. (L)iste  ",
                      none(17, ' ');
    struct Case {
        const char* name;
        std::vector<InputEvent> keys; // after the upload; the keys run out there
        std::string label;            // from column 3
        std::string keysShown;        // columns 43-59
    };
    const Case cases[] = {
        {"another file", {}, another, mending},
        {"the same folder", answers({"J"}), "gleiches Verzeichnis   : ", none},
        {"removing", joinKeys({answers({"L"}), {pressed(extendedKey(scan::del))}}),
         "Upload 1 entfernen? (J/N) ", none},
        {"removed",
         joinKeys({answers({"L"}),
                   {pressed(extendedKey(scan::del))},
                   answers({"J"}),
                   {pressed(keyEsc)}}),
         another, none},
        {"removed, and another one",
         joinKeys({answers({"J", "J", "INFO", "", "A.TXT", "Zwei", "L"}),
                   {pressed(extendedKey(scan::del))},
                   answers({"J"}),
                   {pressed(keyEsc)}}),
         another, mending},
        {"the next upload", answers({"J", "J", "INFO", "", "A.TXT", "Zwei"}), another, mending},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeadlessRun run = runHeadless(joinKeys({upload, c.keys}));
        EXPECT_EQ(run.status, 130);
        forgetUnfinishedRun(); // each case starts afresh
        EXPECT_EQ(rowText(run.screen, 20, 3, 2 + static_cast<int>(c.label.size())), c.label);
        EXPECT_EQ(rowText(run.screen, 20, 43, 59), c.keysShown);
        if (c.keysShown == mending) {
            EXPECT_EQ(cellAt(run.screen, 20, 44).fg, 11) << "K stands out";
        }
    }
    // The first upload has nothing to mend or list yet.
    const HeadlessRun first = runHeadless(answers({"Q0MB", "Q0ABC", "", "INFO"}));
    forgetUnfinishedRun();
    EXPECT_EQ(rowText(first.screen, 20, 3, 59), another + "_  (J)a (N)ein" + std::string(18, ' '));
}

// A script that goes straight to a device cannot be taken back: K rings, the panel says why, and
// the question stays.
TEST_F(TakeBackRun, KRingsWhereTheScriptIsWrittenInPlace) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/A.TXT", "a\r\n");
    std::filesystem::create_symlink("/dev/null", sp + "/NULL.DO");
    const std::vector<InputEvent> keys =
        answers({"Q0MB", "Q0ABC", "", "INFO", "", "A.TXT", "Titel", "K"});
    const HeadlessRun asked = runHeadless(keys, "null.do");
    EXPECT_EQ(asked.status, 130) << "the question stays";
    EXPECT_EQ(asked.bells, 1);
    EXPECT_EQ(rowText(asked.screen, 8, 62, 78), "K geht hier nicht");
    EXPECT_EQ(asked.state.summary.blocks, 1);
    const HeadlessRun run = runHeadless(joinKeys({keys, answers({"N"})}), "null.do");
    EXPECT_EQ(run.state.summary.blocks, 1);
    EXPECT_EQ(keysLeft(), 0u);

    // L lists the upload there too, but Enter and Del ring and change nothing.
    const HeadlessRun listed =
        runHeadless(joinKeys({keys,
                              answers({"L"}),
                              {pressed(keyEnter), pressed(extendedKey(scan::del)), pressed(keyEsc)},
                              answers({"N"})}),
                    "null.do");
    EXPECT_EQ(listed.bells, 3);
    EXPECT_EQ(keysLeft(), 0u);
    EXPECT_EQ(listed.status, run.status);
    EXPECT_EQ(listed.state.summary.uploads.size(), 1u);
}

// An upload entered again from the list is asked in the folder it was entered in: its name kept
// keeps its path; the folder of the run is the one it was before.
TEST_F(TakeBackRun, AnUploadEnteredAgainKeepsItsFolder) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/A.TXT", "a\r\n");
    tmp.write("UP/A.TXT", "up\r\n");
    const std::vector<InputEvent> two = answers({"Q0MB", "Q0ABC", "", "INFO", "", "A.TXT", "Eins",
                                                 "J", "N", "C:\\UP", "ALLE", "", "A.TXT", "Zwei"});
    const HeadlessRun run =
        runHeadless(joinKeys({two,
                              answers({"L"}),
                              {pressed(extendedKey(scan::up)), pressed(keyEnter)},
                              keysAgain(3, {{pressed(keyEsc)}}),
                              answers({"Neu", "J", "J", "Q0AA", "", "A.TXT", "Drei", "N"})}));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(keysLeft(), 0u);
    EXPECT_EQ(script(), header + textBlock("S INFO", "Neu", "C:\\SP\\A.TXT") +
                            textBlock("S ALLE", "Zwei", "C:\\UP\\A.TXT") +
                            textBlock("S Q0AA", "Drei", "C:\\UP\\A.TXT") + trailer);
}

// --- The batch at a glance: L, and Enter or Del on any upload ----------------------------------

// One upload as typed: the fields its file asks, in order.
struct UploadSpec {
    std::string recipient, route, file, title, kind, parts;
};

std::vector<std::string> askedFields(const UploadSpec& u) {
    std::vector<std::string> fields = {u.recipient, u.route, u.file};
    const bool series = u.file.ends_with(".B01") || u.file.ends_with(".P01");
    if (!series) fields.push_back(u.title);
    if (u.file.ends_with(".XYZ")) fields.push_back(u.kind);
    if (u.file.ends_with(".B01")) fields.push_back(u.parts);
    return fields;
}

// Which field each asked answer is: 0 recipient ... 5 parts.
std::vector<int> askedKinds(const UploadSpec& u) {
    std::vector<int> kinds = {0, 1, 2};
    const bool series = u.file.ends_with(".B01") || u.file.ends_with(".P01");
    if (!series) kinds.push_back(3);
    if (u.file.ends_with(".XYZ")) kinds.push_back(4);
    if (u.file.ends_with(".B01")) kinds.push_back(5);
    return kinds;
}

// Entered again: a field that held the same answer is kept with Enter, any other erased with Esc
// and typed anew.
std::vector<InputEvent> keysAgainFor(const UploadSpec& before, const UploadSpec& after) {
    const std::vector<std::string> old = askedFields(before), now = askedFields(after);
    const std::vector<int> oldKinds = askedKinds(before), nowKinds = askedKinds(after);
    std::vector<InputEvent> keys;
    for (std::size_t i = 0; i < now.size(); ++i) {
        bool same = false;
        for (std::size_t j = 0; j < old.size(); ++j)
            same = same || (oldKinds[j] == nowKinds[i] && old[j] == now[i]);
        if (!same) keys.push_back(pressed(keyEsc));
        const std::vector<InputEvent> typed = answers({same ? "" : now[i]});
        keys.insert(keys.end(), typed.begin(), typed.end());
    }
    return keys;
}

UploadSpec randomUpload(std::mt19937& random) {
    const auto pick = [&](std::initializer_list<const char*> from) {
        return std::string(*(from.begin() + random() % from.size()));
    };
    // A series of 255 parts to a list of 100 is some 3 MB: the bytes move in several chunks.
    return {pick({"INFO", "ALLE", "Q0AA", "$$C:\\SP\\LISTE.TXT", "$$C:\\SP\\LIST3.TXT",
                  "$$C:\\SP\\L100.TXT"}),
            pick({"", "Q0BOX"}),
            pick({"A.TXT", "B.TXT", "N.XYZ", "PROG.B01", "ANT.P01"}),
            pick({"", "Eins", "Zwei"}),
            pick({"T", "B"}),
            pick({"0", "1", "3", "255"})};
}

const std::vector<InputEvent> runStart = answers({"Q0MB", "Q0ABC", ""});

// The run in which only `uploads` were typed, in order.
std::vector<InputEvent> cleanRun(const std::vector<UploadSpec>& uploads) {
    std::vector<InputEvent> keys = runStart;
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        keys = joinKeys({keys, answers(askedFields(uploads[i]))});
        if (i + 1 < uploads.size()) keys = joinKeys({keys, answers({"J", "J"})});
    }
    return joinKeys({keys, answers({"N"})});
}

// What `run` left is what a clean run of `uploads` writes: the script byte for byte, its status,
// rows 13-16 of the exit screen and each upload's record.
void expectACleanRunOf(const SpDriveTest& drive, const HeadlessRun& run,
                       const std::vector<UploadSpec>& uploads) {
    const std::string mended = drive.script();
    if (uploads.empty()) {
        EXPECT_EQ(mended, header + std::string(trailer));
        EXPECT_EQ(run.state.summary.blocks, 0);
        return;
    }
    drive.forgetUnfinishedRun();
    const HeadlessRun clean = runHeadless(cleanRun(uploads));
    ASSERT_EQ(mended, drive.script());
    EXPECT_EQ(run.status, clean.status);
    for (int row = 13; row <= 16; ++row)
        EXPECT_EQ(rowText(run.screen, row), rowText(clean.screen, row)) << row;
    EXPECT_EQ(run.state.summary.blocks, clean.state.summary.blocks);
    ASSERT_EQ(run.state.summary.uploads.size(), clean.state.summary.uploads.size());
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        const UploadRecord &kept = run.state.summary.uploads[i],
                           &typed = clean.state.summary.uploads[i];
        EXPECT_EQ(kept.recipients, typed.recipients);
        EXPECT_EQ(kept.scriptFrom, typed.scriptFrom);
        EXPECT_EQ(kept.scriptTo, typed.scriptTo);
    }
}

void writeBatchFiles(TempDir& tmp) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/A.TXT", "a\r\n");
    tmp.write("SP/B.TXT", "bb\r\n");
    tmp.write("SP/N.XYZ", "n\r\n");
    tmp.write("SP/PROG.B01", "1");
    tmp.write("SP/PROG.B02", "2");
    tmp.write("SP/ANT.P01", " go_7+. 001 of 002 ANT.ZIP\r\n");
    tmp.write("SP/LISTE.TXT", "q0aa\r\nq0bb\r\n");
    tmp.write("SP/LIST3.TXT", "q0cc\r\nq0dd\r\nq0ee\r\n");
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += "Q0" + std::to_string(100 + i) + "\r\n";
    tmp.write("SP/L100.TXT", hundred);
}

// Seeded random runs: uploads added, entered again with K or with L and Enter, removed with L and
// Del, the mark moved with Up, Down, PgUp and PgDn first. Script, summary, exit rows and status are
// those of a clean run of the uploads that remain.
TEST_F(TakeBackRun, AnyUploadReplacedOrRemovedGivesTheScriptOfTheRemainingOnes) {
    writeBatchFiles(tmp);
    int removed = 0, replaced = 0, paged = 0;
    for (unsigned seed = 1; seed <= 250; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::vector<UploadSpec> uploads = {randomUpload(random)};
        std::vector<InputEvent> keys = joinKeys({runStart, answers(askedFields(uploads[0]))});
        const int steps = 2 + static_cast<int>(random() % 9);
        for (int step = 0; step < steps; ++step) {
            const auto dice = static_cast<unsigned>(random() % 10);
            if (uploads.empty() || dice < 4) {
                uploads.push_back(randomUpload(random));
                keys = joinKeys({keys, answers({"J", "J"}), answers(askedFields(uploads.back()))});
                continue;
            }
            const std::size_t n = uploads.size();
            if (dice < 5) {
                const UploadSpec now = randomUpload(random);
                keys = joinKeys({keys, answers({"K"}), keysAgainFor(uploads.back(), now)});
                uploads.back() = now;
                ++replaced;
                continue;
            }
            keys = joinKeys({keys, answers({"L"})});
            std::size_t mark = n - 1;
            for (auto moves = random() % 4; moves > 0; --moves) {
                const auto key = static_cast<unsigned>(random() % 4);
                const unsigned char codes[] = {scan::up, scan::down, scan::pageUp, scan::pageDown};
                keys.push_back(pressed(extendedKey(codes[key])));
                if (key == 0) mark = mark > 0 ? mark - 1 : 0;
                if (key == 1) mark = std::min(n - 1, mark + 1);
                if (key == 2) mark = mark > 5 ? mark - 5 : 0;
                if (key == 3) mark = std::min(n - 1, mark + 5);
                paged += key >= 2;
            }
            const std::size_t target = random() % n;
            for (; mark > target; --mark)
                keys.push_back(pressed(extendedKey(scan::up)));
            for (; mark < target; ++mark)
                keys.push_back(pressed(extendedKey(scan::down)));
            if (dice < 8) {
                const UploadSpec now = randomUpload(random);
                keys.push_back(pressed(keyEnter));
                keys = joinKeys({keys, keysAgainFor(uploads[target], now)});
                uploads[target] = now;
                ++replaced;
            } else {
                const bool yes = dice == 8 || random() % 2 == 0;
                keys.push_back(pressed(extendedKey(scan::del)));
                keys = joinKeys({keys, answers({yes ? "j" : "n"}), {pressed(keyEsc)}});
                if (yes) {
                    uploads.erase(uploads.begin() + static_cast<std::ptrdiff_t>(target));
                    ++removed;
                }
            }
        }
        keys = joinKeys({keys, answers({"N"})});
        const HeadlessRun run = runHeadless(keys);
        EXPECT_EQ(keysLeft(), 0u);
        expectACleanRunOf(*this, run, uploads);
    }
    // The runs did what they are for.
    EXPECT_GT(removed, 80);
    EXPECT_GT(replaced, 160);
    EXPECT_GT(paged, 80);
}

// Seeded runs cut off after some uploads and continued with J: one more upload, then the kept ones
// entered again (L, Enter) or removed (L, Del). Script, exit rows and status are those of a clean
// run of the uploads that remain. A list's upload comes back offering its first call, which kept
// goes to the whole list again.
TEST_F(TakeBackRun, AContinuedRunsUploadsAreReplacedAndRemovedAsTypedOnes) {
    writeBatchFiles(tmp);
    int removed = 0, replaced = 0;
    for (unsigned seed = 1; seed <= 80; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // The script tells apart uploads of different files only, and none that wrote no block.
        std::vector<UploadSpec> uploads;
        const int before = 1 + static_cast<int>(random() % 4);
        while (static_cast<int>(uploads.size()) < before) {
            const UploadSpec u = randomUpload(random);
            if (u.file.ends_with(".B01") && u.parts == "0") continue;
            if (!uploads.empty() && uploads.back().file == u.file) continue;
            uploads.push_back(u);
        }
        std::vector<InputEvent> died = runStart;
        for (const UploadSpec& u : uploads)
            died = joinKeys({died, answers(askedFields(u)), answers({"J", "J"})});
        forgetUnfinishedRun();
        ASSERT_EQ(runHeadless(died).status, 130);

        uploads.push_back(randomUpload(random));
        std::vector<InputEvent> keys =
            joinKeys({answers({"J", ""}), answers(askedFields(uploads.back()))});
        for (int step = 0, steps = 1 + static_cast<int>(random() % 3); step < steps; ++step) {
            const std::size_t n = uploads.size();
            const std::size_t target = random() % n;
            keys = joinKeys({keys, answers({"L"})});
            for (std::size_t mark = n - 1; mark > target; --mark)
                keys.push_back(pressed(extendedKey(scan::up)));
            if (random() % 3 == 0) {
                keys = joinKeys(
                    {keys, {pressed(extendedKey(scan::del))}, answers({"J"}), {pressed(keyEsc)}});
                uploads.erase(uploads.begin() + static_cast<std::ptrdiff_t>(target));
                ++removed;
                if (uploads.empty()) break;
                continue;
            }
            UploadSpec now = randomUpload(random);
            // The list's first call typed again is the call offered: it keeps the list.
            if (uploads[target].recipient == "$$C:\\SP\\LISTE.TXT" && now.recipient == "Q0AA")
                now.recipient = "INFO";
            keys.push_back(pressed(keyEnter));
            keys = joinKeys({keys, keysAgainFor(uploads[target], now)});
            uploads[target] = now;
            ++replaced;
        }
        keys = joinKeys({keys, answers({"N"})});
        const HeadlessRun run = runHeadless(keys);
        EXPECT_EQ(keysLeft(), 0u);
        expectACleanRunOf(*this, run, uploads);
    }
    EXPECT_GT(removed, 20);
    EXPECT_GT(replaced, 40);
}

// Megabytes after the upload that changes, and a changed upload of megabytes: the bytes move in
// many chunks, in both directions.
TEST_F(TakeBackRun, BigUploadsReplacedAndRemovedInTheMiddle) {
    writeBatchFiles(tmp);
    const UploadSpec small{"INFO", "", "A.TXT", "Eins", "", ""};
    const UploadSpec series{"$$C:\\SP\\L100.TXT", "Q0BOX", "PROG.B01", "", "", "255"};
    UploadSpec shorter = series;
    shorter.parts = "200";
    UploadSpec longer = small;
    longer.recipient = "$$C:\\SP\\L100.TXT";
    std::vector<InputEvent> keys = cleanRun({small, series, small, series});
    keys.resize(keys.size() - answers({"N"}).size());
    const auto mark = [](int ups) {
        std::vector<InputEvent> k = answers({"L"});
        for (int i = 0; i < ups; ++i)
            k.push_back(pressed(extendedKey(scan::up)));
        return k;
    };
    keys = joinKeys({keys,
                     // the first grows by 99 blocks, with megabytes after it
                     mark(3),
                     {pressed(keyEnter)},
                     keysAgainFor(small, longer),
                     // the second shrinks by 55 parts to each of 100
                     mark(2),
                     {pressed(keyEnter)},
                     keysAgainFor(series, shorter),
                     // the third goes
                     mark(1),
                     {pressed(extendedKey(scan::del))},
                     answers({"J"}),
                     {pressed(keyEsc)},
                     answers({"N"})});
    const HeadlessRun run = runHeadless(keys);
    EXPECT_EQ(keysLeft(), 0u);
    const std::string mended = script();
    EXPECT_GT(mended.size(), 3u << 20);
    const HeadlessRun clean = runHeadless(cleanRun({longer, shorter, series}));
    EXPECT_TRUE(mended == script()) << "the scripts differ";
    EXPECT_EQ(run.status, clean.status);
    EXPECT_EQ(run.state.summary.blocks, clean.state.summary.blocks);
}

} // namespace
