// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "run/run.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::run;

namespace fs = std::filesystem;

namespace {

// The literal 00 leaves one digit for the part number, so part 2 reads 002 of 003 and the pattern
// suits parts 1 to 9 only.
const char* const sevenPlusHeader =
    " go_7+. 00%d of 003 PROG.ZIP     0020000 0180 006 (7PLUS v2.2) \x81\x82\n";

std::string sevenPlusPart(int part) {
    char line[128];
    std::snprintf(line, sizeof line, sevenPlusHeader, part);
    return std::string(line) + "data line of the part\n stop_7+. (PROG.P0" + std::to_string(part) +
           "/03)\n";
}

// The drive of useDrive, whose SP folder the headless runs write into.
std::string driveRoot;

} // namespace

ScratchDrive::ScratchDrive() {
    std::string pattern = (fs::temp_directory_path() / "velmor-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so the pattern holds the real folder name
    // only after this call.
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    // Must be set before the first write, which resolves its paths against it.
    root = pattern;
    write("SP/VELMOR.INI", "$DPATH=C:\\UPLOAD\r\n$F01=ALLE\r\nQ0BOX;>;>;Titel:;B;>\r\n");
    write("SP/LISTE.TXT", "Q0AAA\r\nQ0BBB\r\nQ0CCC\r\n");
    write("UPLOAD/NEWS.TXT", "Neuigkeiten vom Ortsverband\r\n");
    for (int part = 1; part <= 3; ++part)
        write("UPLOAD/prog.p0" + std::to_string(part), sevenPlusPart(part));
}

ScratchDrive::~ScratchDrive() {
    std::error_code ec;
    // The error code keeps remove_all from throwing out of the destructor.
    fs::remove_all(root, ec);
}

// Makes the folders on the way and replaces a file that exists. The temporary stream closes at the
// end of its statement, so the content has been handed to the system on return.
void ScratchDrive::write(const std::string& relative, const std::string& content) const {
    const fs::path path = fs::path(root) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

void useDrive(const std::string& root) {
    DriveMap map;
    std::string bad;
    if (!parseDriveMap("C=" + root, map, bad)) {
        std::fprintf(stderr, "bad drive folder %s\n", root.c_str());
        std::exit(1);
    }
    setDriveMap(map);
    setenv("SPDIR", "C:\\SP", 1);
    driveRoot = root;
}

// Keys and bytes grow in step: index i of both is the same keystroke. An empty answer is Enter
// alone.
TypedSession typedAnswers(const std::vector<std::string>& lines) {
    TypedSession session;
    for (const std::string& line : lines) {
        for (const InputEvent& key : typedKeys(line + "\r")) {
            session.keys.push_back(key);
            std::string utf8;
            appendUtf8(utf8, glyphForByte(key.key.ch));
            // Control codes such as Enter, 13, go out as the raw byte; other characters go as the
            // UTF-8 of their glyph.
            session.bytes.push_back(key.key.ch < 32 ? std::string(1, char(key.key.ch)) : utf8);
        }
    }
    return session;
}

// The order has to follow the program's prompts, and the list, text file and first part named here
// are those the ScratchDrive constructor writes.
TypedSession standardSession() {
    return typedAnswers({"Q0BOX", "Q0ABC", "", "$$C:\\SP\\LISTE.TXT", "Q0BOX", "NEWS.TXT",
                         "Neuigkeiten", "J", "J", "SOFTWARE", "", "PROG.P01", "N"});
}

HeadlessResult runHeadlessKeys(const std::vector<InputEvent>& keys) {
    HeadlessResult result;
    // The real program shows today on the form: so must the screens it is compared with.
    openHeadlessConsole(keys, todayDate());
    RunState state;
    std::string explanation;
    result.status = runWithTrap(state, "", explanation);
    result.screen = consoleScreen();
    closeConsole();
    // A run cut short leaves its lines beside the script, and the next start would offer them
    // back: each run here starts afresh.
    std::error_code ec;
    // The folder is known only after useDrive; without it nothing is removed.
    if (!driveRoot.empty()) fs::remove(fs::path(driveRoot) / "SP" / "Velmor.DO.$$$", ec);
    return result;
}

// Replays the session from its start, so `count` may be 0 but not more than the number of keys.
Screen screenAtKeyWait(const std::vector<InputEvent>& keys, std::size_t count) {
    // A termination where the next key would come leaves the screen as that key wait found it.
    InputEvent stop;
    stop.kind = InputKind::signal;
    // 15 is SIGTERM on Linux.
    stop.signal = 15;
    std::vector<InputEvent> prefix(keys.begin(), keys.begin() + static_cast<long>(count));
    prefix.push_back(stop);
    return runHeadlessKeys(prefix).screen;
}

// Entry k is the screen before key k is taken. Three keys give four screens, from runs of 0, 1, 2
// and all 3 keys, so the work grows with the square of the session's length.
std::vector<Screen> keyWaitScreens(const std::vector<InputEvent>& keys) {
    std::vector<Screen> screens;
    for (std::size_t k = 0; k < keys.size(); ++k)
        screens.push_back(screenAtKeyWait(keys, k));
    screens.push_back(runHeadlessKeys(keys).screen);
    return screens;
}

// The drive must outlive the session, as its destructor deletes the folder the program works in.
void startVelmor(PtySession& s, const ScratchDrive& drive, const std::string& binary) {
    PtyOptions options;
    options.program = binary;
    options.environment = {"VELMOR_DRIVES=C=" + drive.root, "SPDIR=C:\\SP"};
    std::string problem;
    if (!startSession(s, options, problem)) {
        std::fprintf(stderr, "cannot start %s: %s\n", binary.c_str(), problem.c_str());
        std::exit(1);
    }
}

std::string ptyGlyphs(const PtySession& s) {
    std::string text;
    for (int row = 1; row <= screenRows; ++row)
        text += ptyRowText(s, row) + "\n";
    return text;
}

// Compares characters only, not colours, with the same line break after each row as ptyGlyphs, so
// the two strings can be compared directly.
std::string modelGlyphs(const Screen& screen) {
    std::string text;
    for (int row = 1; row <= screenRows; ++row) {
        for (int column = 1; column <= screenColumns; ++column) {
            const char32_t glyph = glyphForByte(cellAt(screen, row, column).ch);
            // A zero glyph would put a NUL into the text, so it counts as a blank.
            appendUtf8(text, glyph == 0 ? U' ' : glyph);
        }
        text += "\n";
    }
    return text;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts its own copy. An even count averages the middle two: 4, 1, 3, 2 gives 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::string programFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

ChildRun waitForChild(pid_t pid, Clock::time_point start) {
    ChildRun run;
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this child, where getrusage would give the largest peak of all
    // children waited for so far.
    wait4(pid, &status, 0, &usage);
    run.seconds = secondsSince(start);
    run.peakKiB = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
