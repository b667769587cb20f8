// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes from files reach the terminal only as code page 437 glyphs: function-key texts in the
// legend, a recipient list line holding every byte, a file name with high bytes. Each run is
// paired with one that has '~' in place of those bytes; the two terminals must differ in those
// cells' glyphs and nowhere else, not in a mode, a colour, the cursor or the title.
#include <filesystem>
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "pty_session.h"
#include "velmor_session.h"

using namespace velmor::platform;
using namespace velmor::console;

namespace {

constexpr char placeholder = '~'; // nowhere on the form

std::string placeholders(const std::string& bytes) {
    return std::string(bytes.size(), placeholder);
}

// A file's line can hold any byte but the line ends and Ctrl+Z, which ends the text.
bool endsALine(int b) {
    return b == '\n' || b == '\r' || b == 0x1A;
}

// Bytes 1-31 but for those, then 128-255 (0x9B, CSI to an 8-bit terminal, among them).
std::string controlAndHighBytes() {
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        if ((b < 32 && !endsALine(b)) || b >= 128) bytes += static_cast<char>(b);
    return bytes;
}

std::string glyphOf(unsigned char byte) {
    std::string glyph;
    appendUtf8(glyph, glyphForByte(byte));
    return glyph;
}

std::string describeCell(const PtyCell& cell) {
    return "\"" + cell.glyph + "\" " + std::to_string(cell.fg) + "/" + std::to_string(cell.bg) +
           (cell.bold ? " bold" : "") + (cell.blink ? " blink" : "") +
           (cell.reverse ? " reverse" : "");
}

bool sameLook(const PtyCell& a, const PtyCell& b) {
    return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.blink == b.blink &&
           a.reverse == b.reverse;
}

// `shown` holds `bytes`, in screen order, where `reference` holds the placeholders.
void expectOnlyTheGlyphsDiffer(PtySession& reference, PtySession& shown, const std::string& bytes) {
    std::size_t next = 0;
    std::string differences;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            const PtyCell want = ptyCell(reference, row, column);
            const PtyCell got = ptyCell(shown, row, column);
            std::string glyph = want.glyph;
            if (want.glyph == std::string(1, placeholder) && next < bytes.size())
                glyph = glyphOf(static_cast<unsigned char>(bytes[next++]));
            if (got.glyph != glyph || !sameLook(got, want))
                differences += std::to_string(row) + "," + std::to_string(column) + ": " +
                               describeCell(got) + " for \"" + glyph + "\" " + describeCell(want) +
                               "\n";
        }
    EXPECT_EQ(next, bytes.size()) << "not every byte is on the screen";
    EXPECT_EQ(differences, "");
    EXPECT_EQ(modeSwitches(shown.output), modeSwitches(reference.output));
    EXPECT_EQ(shown.titleChanges, 0);
    EXPECT_EQ(reference.titleChanges, 0);
    EXPECT_EQ(shown.altScreen, reference.altScreen);
    EXPECT_EQ(applicationCursorKeys(shown), applicationCursorKeys(reference));
    EXPECT_EQ(shown.cursorVisible, reference.cursorVisible);
    EXPECT_EQ(ptyCursor(shown).row, ptyCursor(reference).row);
    EXPECT_EQ(ptyCursor(shown).column, ptyCursor(reference).column);
    EXPECT_EQ(shown.bells, 0);
}

bool waitForPicker(PtySession& s) {
    const bool open = waitUntil(s, [](const PtySession& session) {
        return ptyCell(session, 8, 62).bg == 3 && !session.cursorVisible; // the brown highlight
    });
    return open && waitForQuiet(s);
}

} // namespace

TEST(VelmorGlyphs, FunctionKeyTextsInTheLegend) {
    const std::string all = controlAndHighBytes();
    // The legend shows 12 bytes of each of the ten keys: two runs for all of them.
    for (const std::size_t first : {std::size_t{0}, std::size_t{120}}) {
        SCOPED_TRACE("from byte " + std::to_string(first));
        const std::string bytes = all.substr(first, 120);
        const auto ini = [](const std::string& texts) {
            std::string lines;
            for (std::size_t key = 0; key * 12 < texts.size(); ++key) {
                char label[8];
                std::snprintf(label, sizeof label, "$F%02zu=", key + 1);
                lines += label + texts.substr(key * 12, 12) + "\r\n";
            }
            return lines + "Q0BOX;>;>;Titel:;B;>\r\n";
        };
        ScratchDrive referenceDrive(ini(placeholders(bytes))), drive(ini(bytes));
        PtySession reference, shown;
        START_SESSION(reference, velmorOn(referenceDrive));
        START_SESSION(shown, velmorOn(drive));
        ASSERT_TRUE(waitForField(reference, 4, 28));
        ASSERT_TRUE(waitForField(shown, 4, 28));
        expectOnlyTheGlyphsDiffer(reference, shown, bytes);
    }
}

// The control bytes are no part of a call and the leading blank is trimmed: the rest, 0x9B among
// them, shows as glyphs, a field's 13 cells at a time.
TEST(VelmorGlyphs, ARecipientListLineWithEveryByte) {
    std::string bytes, upper;
    for (int b = 0; b < 256; ++b) {
        if (endsALine(b)) continue;
        bytes += static_cast<char>(b);
        if (b <= ' ' || b == 127) continue;
        upper += static_cast<char>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b); // upper-cased
    }
    // The call's first 13 bytes show; each round starts the line further on.
    for (std::size_t from = 0; from < upper.size(); from += 13) {
        SCOPED_TRACE("from byte " + std::to_string(from));
        const std::string shownPart = upper.substr(from, 13);
        const std::string line = from == 0 ? bytes : upper.substr(from);
        ScratchDrive referenceDrive, drive;
        referenceDrive.write("UPLOAD/LISTE.TXT", placeholders(shownPart) + "\r\n");
        drive.write("UPLOAD/LISTE.TXT", line + "\r\n");
        PtySession reference, shown;
        START_SESSION(reference, velmorOn(referenceDrive));
        START_SESSION(shown, velmorOn(drive));
        for (PtySession* s : {&reference, &shown}) {
            ASSERT_TRUE(waitForField(*s, 4, 28));
            sendBytes(*s, "Q0BOX\r\r\r$$C:\\UPLOAD\\LISTE.TXT\r");
            ASSERT_TRUE(waitForField(*s, 10, 28)) << "no routing asked";
        }
        expectOnlyTheGlyphsDiffer(reference, shown, shownPart);
    }
}

TEST(VelmorGlyphs, AFileNameWithHighBytesInThePickerAndTheField) {
    const std::string name = "\x84\x9b\x8e\xa5\xce\xe1\xb0\xfe"; // ä¢ÄÑ╬ß░■
    ScratchDrive referenceDrive, drive;
    for (ScratchDrive* d : {&referenceDrive, &drive})
        std::filesystem::remove(d->root / "UPLOAD" / "news.txt");
    referenceDrive.write("UPLOAD/" + placeholders(name) + ".TXT", "Text\r\n");
    drive.write("UPLOAD/" + cp437ToUtf8(name) + ".TXT", "Text\r\n");
    PtySession reference, shown;
    START_SESSION(reference, velmorOn(referenceDrive));
    START_SESSION(shown, velmorOn(drive));
    for (PtySession* s : {&reference, &shown}) {
        ASSERT_TRUE(waitForField(*s, 4, 28));
        sendBytes(*s, "Q0BOX\r\r\rALLE\r\r\r");
        ASSERT_TRUE(waitForPicker(*s));
    }
    {
        SCOPED_TRACE("in the picker");
        expectOnlyTheGlyphsDiffer(reference, shown, name);
    }
    for (PtySession* s : {&reference, &shown}) {
        sendBytes(*s, "\r");
        ASSERT_TRUE(waitForField(*s, 14, 28)) << "no title asked";
    }
    SCOPED_TRACE("in the file name field");
    expectOnlyTheGlyphsDiffer(reference, shown, name);
}
