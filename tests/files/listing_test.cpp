// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/files.h"
#include "platform/directory.h"
#include "support/as_nobody.h"
#include "support/tempdir.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::files;

namespace fs = std::filesystem;

namespace {

// Cells are compared whole at 17 characters, so a blank cell is 17 spaces rather than an empty
// string. The stale text is also 17 long, so only its content gives an untouched cell away.
const std::string blankCell(17, ' ');
const std::string staleCell = "STALE CELL 12345 ";

// Pads with blanks on the right: "F1.DAT" gets 11 of them. A name longer than 17 would wrap the
// unsigned count to a huge value and make the string constructor throw, so callers pass short
// names only.
std::string cellOf(const std::string& name) {
    return name + std::string(17 - name.size(), ' ');
}

// The trailing backslash belongs to the form of a work folder, so callers append a subfolder's
// name directly, as in dosDir(dir) + "LOCKED\\".
std::string dosDir(const TempDir& dir) {
    return dir.path + "\\";
}

// A state whose every cell is stale, so that untouched cells show.
RunState staleState(const std::string& workDir) {
    RunState state;
    state.workDir = workDir;
    for (std::string& cell : state.listing.cells)
        cell = staleCell;
    // Starts at 0, a value no listing leaves behind, since even an empty folder gives 13.
    state.listing.listLength = 0;
    return state;
}

// The number is not zero-padded, so byte order differs from numeric order: F10.DAT sorts before
// F2.DAT.
std::string numberedName(int i) {
    return "F" + std::to_string(i) + ".DAT";
}

void writeNumbered(const TempDir& dir, int count) {
    for (int i = 1; i <= count; ++i)
        dir.write(numberedName(i), "x");
}

// Checks every invariant of a listing of `expected` (the names, upper-cased, as a set).
// `staleFrom` is the first cell that must still hold what was there before.
void expectListing(const RunState& state, const std::set<std::string>& expected, int staleFrom) {
    const FileListing& listing = state.listing;
    const int found = static_cast<int>(expected.size());
    // The length is whole pages of 13 with at least one blank cell after the last name. 12 names
    // give 13 + 13 * 0 = 13, but 13 names fill a page and give 13 + 13 * 1 = 26.
    EXPECT_EQ(listing.listLength, 13 + 13 * (found / 13));
    EXPECT_EQ(listing.listLength % 13, 0);
    EXPECT_GT(listing.listLength, found);

    std::set<std::string> listed;
    // Cells count from 1, and cell 0 is not checked. Gathering them in a set shows a duplicate
    // too: a name listed twice takes the place of another, and the sets differ.
    for (int i = 1; i <= found; ++i) {
        EXPECT_EQ(listing.cells[i].size(), 17u) << "cell " << i;
        listed.insert(listing.cells[i]);
    }
    std::set<std::string> expectedCells;
    for (const std::string& name : expected)
        expectedCells.insert(cellOf(name));
    EXPECT_EQ(listed, expectedCells);

    // The rest of the last page must have been overwritten with blanks, because the cells held
    // stale text before.
    for (int i = found + 1; i <= listing.listLength; ++i)
        EXPECT_EQ(listing.cells[i], blankCell) << "cell " << i;
    // Begins above the cells in use, or at staleFrom if that is higher, which lets a caller skip
    // cells that an earlier, longer listing filled.
    for (int i = std::max(staleFrom, listing.listLength + 1); i <= maxListingCells; ++i)
        EXPECT_EQ(listing.cells[i], staleCell) << "cell " << i;

    // The cells are sorted by their bytes, as the set is.
    int i = 1;
    for (const std::string& name : expected)
        EXPECT_EQ(listing.cells[i++], cellOf(name));
}

// The file counts lie on both sides of a page edge. 233 is 17 * 13 + 12, so the last page still
// has its blank cell and the length is 234; one more file opens a new page and gives 247.
TEST(ListDirectory, CountsAroundPageEdges) {
    struct Case {
        int files;      // files in the folder
        int listLength; // cells in use afterwards
    };
    for (Case c : {Case{0, 13}, Case{5, 13}, Case{12, 13}, Case{13, 26}, Case{14, 26},
                   Case{233, 234}, Case{234, 247}, Case{246, 247}}) {
        SCOPED_TRACE(c.files);
        // Each case gets its own folder, so files of one count cannot add to the next.
        TempDir dir;
        writeNumbered(dir, c.files);
        std::set<std::string> names;
        for (int i = 1; i <= c.files; ++i)
            names.insert(numberedName(i));
        RunState state = staleState(dosDir(dir));
        listDirectory(state);
        EXPECT_EQ(state.listing.listLength, c.listLength);
        expectListing(state, names, 1);
    }
}

// 246 names are 18 full pages and 12 on the next, so with the blank cell the length is 247, the
// highest reached here. The files above that number are dropped without an error.
TEST(ListDirectory, MoreThan246FilesListsTheFirst246) {
    TempDir dir;
    writeNumbered(dir, 260);
    RunState state = staleState(dosDir(dir));
    listDirectory(state);
    EXPECT_EQ(state.listing.listLength, 247);
    // The first 246 in sorted order: F1, F10, F100 ... F86; F87 ... F99 are left out.
    std::set<std::string> all;
    // Holds all 260 padded cells in byte order, so walking its first 246 gives the expected order
    // as well as the choice of names.
    for (int i = 1; i <= 260; ++i)
        all.insert(cellOf(numberedName(i)));
    auto next = all.begin();
    for (int i = 1; i <= 246; ++i)
        EXPECT_EQ(state.listing.cells[i], *next++) << "cell " << i;
    // After F86 come F87 to F89, F9 and F90 to F99, which are 14 names, and 260 - 14 = 246.
    EXPECT_EQ(state.listing.cells[246], cellOf("F86.DAT"));
    EXPECT_EQ(state.listing.cells[247], blankCell);
    for (int i = 248; i <= maxListingCells; ++i)
        EXPECT_EQ(state.listing.cells[i], staleCell);
}

// Six entries qualify. Folders, links to folders, dangling links, names with a leading dot, a
// second dot, a blank or a control character, and names beyond eight characters plus three are
// left out.
TEST(ListDirectory, OnlyOrdinaryFilesWithDosNames) {
    TempDir dir;
    dir.write("A.TXT", "a");
    dir.write("ABCDEFGH.TXT", "b");
    // Lower case on the disk does not exclude a file; it is listed as README.TXT.
    dir.write("readme.txt", "c");
    dir.write("NOEXT", "d");
    dir.write("RO.TXT", "e");
    fs::permissions(dir.path + "/RO.TXT", fs::perms::owner_read);
    // A link counts as what it points to but is listed under its own name, so this one appears
    // beside A.TXT.
    fs::create_symlink(dir.path + "/A.TXT", dir.path + "/LINK.TXT");
    dir.makeDir("SUB");
    dir.makeDir("DIR.EXT");
    fs::create_directory_symlink(dir.path + "/SUB", dir.path + "/DIRLINK");
    fs::create_symlink(dir.path + "/GONE.TXT", dir.path + "/DANGLE.TXT");
    dir.write(".hidden", "f");
    dir.write(".PROFILE", "f");
    dir.write("LONGNAME1.TXT", "g");
    dir.write("A.TEXT", "g");
    dir.write("TWO.DOT.TXT", "h");
    dir.write("A B.TXT", "i");
    dir.write("SUB/INNER.TXT", "j");
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the B
    // and E of BELL would become part of it.
    dir.write("\x07"
              "BELL.TXT",
              "k");
    dir.write("LF\nX.TXT", "k");

    RunState state = staleState(dosDir(dir));
    listDirectory(state);
    expectListing(state, {"A.TXT", "ABCDEFGH.TXT", "README.TXT", "NOEXT", "RO.TXT", "LINK.TXT"}, 1);
    // Copies cells 1 to 6, the six names. The padded text is spelled out below, so the width is
    // also checked without cellOf.
    std::vector<std::string> cells(state.listing.cells.begin() + 1,
                                   state.listing.cells.begin() + 7);
    EXPECT_NE(std::find(cells.begin(), cells.end(), "A.TXT            "), cells.end());
    EXPECT_NE(std::find(cells.begin(), cells.end(), "ABCDEFGH.TXT     "), cells.end());
}

// Every path here fails in a different way or is written differently, yet the result must equal
// that of an empty folder: length 13 and 13 blank cells, with no exception.
TEST(ListDirectory, MissingFolderGivesOneBlankPage) {
    TempDir dir;
    dir.write("PLAIN.TXT", "not a folder");
    // No drive letters are mapped in the tests, so Q: names nothing.
    for (const std::string& workDir : {dir.path + "\\NOSUCH\\", dir.path + "/NOSUCH/",
                                       dir.path + "\\PLAIN.TXT\\", std::string("Q:\\")}) {
        SCOPED_TRACE(workDir);
        RunState state = staleState(workDir);
        listDirectory(state);
        expectListing(state, {}, 1);
    }
}

// Root reads every folder, so the listing is made as nobody.
TEST(ListDirectory, UnreadableFolderGivesOneBlankPage) {
    TempDir dir;
    writeNumbered(dir, 3);
    std::string locked = dir.makeDir("LOCKED");
    dir.write("LOCKED/IN.TXT", "x");
    // Others may pass through the outer folder but not read it, so nobody can reach LOCKED and the
    // refusal comes from LOCKED itself. Both modes are set last, after the files are written.
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(locked, fs::perms::none);
    // The callback reports through its return value, 0 for one blank page and 1 for anything else,
    // which the test then compares outside.
    const int listed = exitAsNobody([&] {
        RunState state = staleState(dosDir(dir) + "LOCKED\\");
        listDirectory(state);
        const FileListing& listing = state.listing;
        bool blankPage = listing.listLength == 13;
        // One wrong cell turns the result false for good: cells 1 to 13 must be blank and the ones
        // above still stale.
        for (int i = 1; i <= maxListingCells; ++i)
            blankPage = blankPage && listing.cells[i] == (i <= 13 ? blankCell : staleCell);
        return blankPage ? 0 : 1;
    });
    if (listed == cannotBecomeNobody) GTEST_SKIP() << "cannot become nobody to lose root's rights";
    EXPECT_EQ(listed, 0) << "the unreadable folder did not give one blank page";
}

TEST(ListDirectory, RelistingReplacesTheListingAndKeepsCellsAboveIt) {
    TempDir dir;
    writeNumbered(dir, 20);
    RunState state = staleState(dosDir(dir));
    listDirectory(state);
    ASSERT_EQ(state.listing.listLength, 26);
    // Saves the second page, cells 14 to 26: the last seven of the 20 names and six blanks.
    std::vector<std::string> firstCells(state.listing.cells.begin() + 14,
                                        state.listing.cells.begin() + 27);

    // Leaves F1 and F2, which with NEW.TXT make three names, so the length falls from 26 to 13.
    for (int i = 3; i <= 20; ++i)
        fs::remove(dir.path + "/" + numberedName(i));
    dir.write("NEW.TXT", "n");
    listDirectory(state);
    // Stale text is expected only from cell 27 on, because the first listing had already written
    // cells 14 to 26.
    expectListing(state, {numberedName(1), numberedName(2), "NEW.TXT"}, 27);
    // Cells 14-26 of the longer listing before are left as they were.
    for (int i = 14; i <= 26; ++i)
        EXPECT_EQ(state.listing.cells[i], firstCells[i - 14]);
}

} // namespace
