// SPDX-License-Identifier: GPL-3.0-or-later
// The keys of real terminals, as their terminfo entries name them, reaching the real program:
// line input on the mailbox and own-call fields, then the picker.
#include <algorithm>
#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

#include "pty_session.h"
#include "terminfo.h"
#include "velmor_session.h"

using namespace velmor::console;

using namespace std::chrono_literals;

namespace {

// The bytes each PC key arrives as.
struct EditKeys {
    std::string home, end, insert, del, left, right, up, down, pageUp, pageDown, backspace;
    std::string wordLeft, wordRight, eraseToEnd; // Ctrl+Left, Ctrl+Right, Ctrl+End
    std::string eraseAll;                        // Ctrl+U; empty where it is not sent
    std::array<std::string, 12> function;        // F1-F12
};

// What a terminal of this type sends in keypad transmit mode; Ctrl+Left, Ctrl+Right and Ctrl+End
// fall back to `modified` where the entry lacks kLFT5, kRIT5 and kEND5.
EditKeys terminfoKeys(const std::string& term, const std::array<std::string, 3>& modified) {
    const auto key = [&term](const char* name) { return terminfoString(term, name); };
    EditKeys keys{key("khome"), key("kend"),  key("kich1"), key("kdch1"),
                  key("kcub1"), key("kcuf1"), key("kcuu1"), key("kcud1"),
                  key("kpp"),   key("knp"),   key("kbs"),   key("kLFT5"),
                  key("kRIT5"), key("kEND5"), "",           {}};
    for (int n = 1; n <= 12; ++n)
        keys.function[n - 1] = key(("kf" + std::to_string(n)).c_str());
    for (auto [field, fallback] :
         {std::pair{&keys.wordLeft, modified[0]}, std::pair{&keys.wordRight, modified[1]},
          std::pair{&keys.eraseToEnd, modified[2]}})
        if (field->empty()) *field = fallback;
    return keys;
}

// Every key a test sends must be known; an empty one would pass unnoticed.
void expectAllKeys(const EditKeys& keys) {
    for (const std::string* key :
         {&keys.home, &keys.end, &keys.insert, &keys.del, &keys.left, &keys.right, &keys.up,
          &keys.down, &keys.pageUp, &keys.pageDown, &keys.backspace, &keys.wordLeft,
          &keys.wordRight, &keys.eraseToEnd})
        EXPECT_FALSE(key->empty());
    for (const std::string& key : keys.function)
        EXPECT_FALSE(key.empty());
}

// F1-F10 type one letter each; the mailbox line is the one the edits below end in.
const std::string keysIni = "$DPATH=C:\\UPLOAD\r\n"
                            "$F01=A\r\n$F02=B\r\n$F03=C\r\n$F04=D\r\n$F05=E\r\n"
                            "$F06=F\r\n$F07=G\r\n$F08=H\r\n$F09=I\r\n$F10=J\r\n"
                            "Q0-B-Y Z;>;>;Titel:;B;>\r\n";

// Each key leaves its own trace: with any one of them lost or mistaken, the text differs.
std::string mailboxEdits(const EditKeys& k) {
    std::string keys = k.eraseAll.empty() ? "" : "junk" + k.eraseAll;
    keys += "box7x" + k.home + k.insert + "q0-";         // q0-box7x, inserted
    keys += k.end + k.backspace;                         // q0-box7
    keys += k.wordLeft + k.wordLeft + k.wordRight + "B"; // q0-Box7
    keys += k.del + k.right + "y";                       // q0-Bxy
    keys += k.left + k.left + "-";                       // q0-B-y
    keys += k.end + k.right + "z";                       // a blank at the end: q0-B-y z
    keys += k.up + k.down + k.pageUp + k.pageDown;       // four bells, nothing else
    return keys + "\r";
}
const std::string mailboxResult = "Q0-B-Y Z_____"; // never longer than 8

std::string ownCallEdits(const EditKeys& k) {
    std::string keys;
    for (const std::string& f : k.function) // F11 and F12 have no text: no bell either
        keys += f;
    return keys + k.left + k.left + k.left + k.eraseToEnd + "\r"; // ABCDEFGHIJ, cut to ABCDEFG
}
const std::string ownCallResult = "ABCDEFG   ___"; // the cut cells blanked

// The keypad in application mode, as tmux sends it whatever the pane's TERM says: every key
// types its character on the routing field, and its Enter ends the field.
std::string keypadRouting() {
    std::string keys;
    for (char final : std::string("pqrstuvwxykmjonXl"))
        keys += std::string("\x1bO") + final;
    return keys;
}
const std::string keypadEnter = "\x1bOM";
const std::string keypadRoutingResult = "0123456789+-*/.=,";

// From the first page to the third, back to the second, then down to its third name.
std::string pickerKeys(const EditKeys& k) {
    return k.pageDown + k.pageDown + k.pageUp + k.down + k.down + k.down + k.up + "\r";
}
constexpr int pickedCell = 16;

// Thirty names: three pages in the picker.
void fillUploadFolder(const ScratchDrive& drive) {
    std::filesystem::remove(drive.root / "UPLOAD" / "news.txt");
    for (int n = 1; n <= 30; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.TXT", n);
        drive.write(std::string("UPLOAD/") + name, "Text\r\n");
    }
}

// The listing is sorted by the names' bytes, whatever order the folder keeps.
std::string nameInCell(const ScratchDrive& drive, int cell) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(drive.root / "UPLOAD"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return cell <= static_cast<int>(names.size()) ? names[static_cast<std::size_t>(cell - 1)] : "";
}

bool fieldShows(PtySession& s, int row, int column, const std::string& text) {
    const int last = column + static_cast<int>(text.size()) - 1;
    return waitUntil(s, [&](const PtySession& session) {
        return cellsText(session, row, column, last) == text;
    });
}

void runEditsAndPick(const std::string& term, const EditKeys& keys) {
    ScratchDrive drive(keysIni);
    fillUploadFolder(drive);
    PtySession s;
    START_SESSION(s, velmorOn(drive, term));
    ASSERT_TRUE(waitForField(s, 4, 28));
    const std::string smkx = terminfoString(term, "smkx");
    if (!smkx.empty()) {
        EXPECT_NE(s.output.find(smkx), std::string::npos) << "keypad transmit mode not asked for";
    }

    // Each field is read once the next one asks: the edits in between show too.
    sendBytes(s, mailboxEdits(keys));
    ASSERT_TRUE(waitForField(s, 4, 64));
    EXPECT_EQ(cellsText(s, 4, 28, 40), mailboxResult);
    EXPECT_EQ(s.bells, 4) << "Up, Down, PgUp and PgDn ring; nothing else does";

    sendBytes(s, ownCallEdits(keys));
    ASSERT_TRUE(waitForField(s, 6, 28)) << "the mailbox line was not found";
    EXPECT_EQ(cellsText(s, 4, 64, 76), ownCallResult);
    EXPECT_EQ(s.bells, 4) << "F11 and F12 without text are silent";

    // The default folder, a recipient, the routing from the keypad, the picker.
    // The field holds 13 cells: while typed it shows the routing's end, then its beginning.
    sendBytes(s, "\rALLE\r" + keypadRouting());
    ASSERT_TRUE(waitForField(s, 10, 41));
    EXPECT_EQ(cellsText(s, 10, 28, 40), keypadRoutingResult.substr(4));
    sendBytes(s, keypadEnter + "\r"); // and the picker on an empty file name
    ASSERT_TRUE(waitUntil(s, [](const PtySession& session) {
        return ptyCell(session, 8, 62).bg == 3 && !session.cursorVisible; // brown highlight
    })) << "no picker";
    ASSERT_TRUE(waitForQuiet(s));
    EXPECT_EQ(cellsText(s, 10, 28, 44), keypadRoutingResult.substr(0, 13) + "    ");
    EXPECT_EQ(s.bells, 4) << "the keypad rang";
    sendBytes(s, pickerKeys(keys));
    ASSERT_TRUE(waitForField(s, 14, 28)) << "no title asked";
    const std::string picked = nameInCell(drive, pickedCell);
    EXPECT_EQ(cellsText(s, 12, 28, 34), picked);

    sendBytes(s, "\x03");
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(exitCode(s), 130);
    expectTerminalRestored(s, term);
}

} // namespace

TEST(VelmorKeys, EachTerminalsSequencesEditTheLineAndMoveThePicker) {
    struct Case {
        const char* term;
        std::array<std::string, 3> modified; // Ctrl+Left, Ctrl+Right, Ctrl+End if terminfo lacks
    };
    const Case cases[] = {
        {"xterm-256color", {}},
        {"tmux-256color", {}},
        // Its entry has no modified keys, yet tmux and xterm around it send xterm's.
        {"screen-256color", {"\x1b[1;5D", "\x1b[1;5C", "\x1b[1;5F"}},
        {"rxvt-unicode-256color", {}}, // \EOd, \EOc and \E[8^ come from its entry
        // The console's keymap sends plain arrows with Ctrl: Ctrl+P, Ctrl+N, Ctrl+K stand in.
        {"linux", {"\x10", "\x0e", "\x0b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        const EditKeys keys = terminfoKeys(c.term, c.modified);
        expectAllKeys(keys);
        runEditsAndPick(c.term, keys);
    }
}

// The Linux console cannot send Ctrl with the arrows and End; the control letters can.
TEST(VelmorKeys, ControlLettersStandInForTheEditingKeysOnTheLinuxConsole) {
    EditKeys keys = terminfoKeys("linux", {"\x10", "\x0e", "\x0b"}); // Ctrl+P, Ctrl+N, Ctrl+K
    keys.home = "\x01";                                              // Ctrl+A
    keys.end = "\x05";                                               // Ctrl+E
    keys.left = "\x02";                                              // Ctrl+B
    keys.right = "\x06";                                             // Ctrl+F
    keys.del = "\x04";                                               // Ctrl+D
    keys.insert = "\x16";                                            // Ctrl+V
    keys.eraseAll = "\x15";                                          // Ctrl+U
    runEditsAndPick("linux", keys);
}

TEST(VelmorKeys, ALoneEscErasesTheFieldWithin100Milliseconds) {
    ScratchDrive drive;
    PtySession s;
    START_SESSION(s, velmorOn(drive));
    ASSERT_TRUE(waitForField(s, 4, 28));
    sendBytes(s, "ab");
    ASSERT_TRUE(fieldShows(s, 4, 28, "ab"));
    ASSERT_TRUE(waitForQuiet(s));
    const auto sent = std::chrono::steady_clock::now();
    sendBytes(s, "\x1b");
    ASSERT_TRUE(fieldShows(s, 4, 28, "  "));
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_LT(took, 100ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                           << " ms";
    EXPECT_EQ(ptyCursor(s).column, 28);
}

// Alt with a key arrives as Esc and the key at once. Each is one chord, ignored with the bell: the
// field keeps what was typed (Esc would erase it), and Enter still ends it.
TEST(VelmorKeys, AltChordsRingAndLeaveTheFieldAsTyped) {
    const std::pair<const char*, std::string> chords[] = {
        {"Alt+Enter", "\x1b\r"},
        {"Alt+Backspace", "\x1b\x7f"},
        {"Alt+-", "\x1b-"},
        {"Alt+a", "\x1b"
                  "a"},
        {"Alt+.", "\x1b."},
        {"Alt+Esc", "\x1b\x1b"},
        {"Alt+Left", "\x1b\x1bOD"},
        {"Alt+keypad Enter", "\x1b\x1bOM"},
        {"Alt+umlaut", "\x1b\xc3\xa4"},
    };
    ScratchDrive drive;
    PtySession s;
    START_SESSION(s, velmorOn(drive));
    ASSERT_TRUE(waitForField(s, 4, 28));
    sendBytes(s, "q0box");
    ASSERT_TRUE(fieldShows(s, 4, 28, "q0box"));
    int bells = s.bells;
    for (const auto& [name, bytes] : chords) {
        sendBytes(s, bytes);
        ASSERT_TRUE(waitUntil(s, [&](const PtySession& session) { return session.bells > bells; }))
            << name << " did not ring";
        ASSERT_TRUE(waitForQuiet(s));
        EXPECT_EQ(s.bells, bells + 1) << name;
        EXPECT_EQ(cellsText(s, 4, 28, 32), "q0box") << name;
        EXPECT_EQ(ptyCursor(s).column, 33) << name;
        bells = s.bells;
    }
    sendBytes(s, "\r");
    ASSERT_TRUE(waitForField(s, 4, 64)) << "Enter after the chords did not end the field";
    EXPECT_EQ(cellsText(s, 4, 28, 32), "Q0BOX");
}
