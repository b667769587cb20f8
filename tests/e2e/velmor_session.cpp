// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmor_session.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmor::console;

// Sets up a temporary drive for the real binary, answers its prompts through a pseudo-terminal,
// and judges the screen, exit status and terminal settings it leaves. A `ScratchDrive` comes
// first, `velmorOn` turns it into launch options, and the answer and wait helpers then drive the
// session built from them. Once the program has exited, `expectTerminalRestored` inspects the
// terminal and, if the exit screen is showing, has `runCheck` start the binary again on the same
// drive to compare the two reports. The drive must therefore outlive these checks, because its
// destructor deletes the folder. A `DrainedScript` is separate: a thread empties a FIFO at a
// limited rate while the program writes to it.
ScratchDrive::ScratchDrive(const std::string& ini) {
    char name[] = "/tmp/velmor-e2e-XXXXXX";
    root = mkdtemp(name);
    std::filesystem::create_directories(root / "SP");
    std::filesystem::create_directories(root / "UPLOAD");
    write("SP/VELMOR.INI", ini);
    write("UPLOAD/news.txt", "Neuigkeiten\r\n");
}

ScratchDrive::~ScratchDrive() {
    std::filesystem::remove_all(root);
}

// Binary mode keeps CR LF as given. The temporary stream closes at the end of the statement, so
// the content is on disk before a program starts.
void ScratchDrive::write(const std::string& relative, const std::string& content) const {
    std::ofstream(root / relative, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, so a test that cares must check existence
// separately.
std::string ScratchDrive::read(const std::string& relative) const {
    std::ifstream file(root / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

PtyOptions velmorOn(const ScratchDrive& drive, const std::string& term) {
    PtyOptions options;
    options.program = VELMOR_BINARY_PATH;
    options.term = term;
    options.environment = {"VELMOR_DRIVES=C=" + drive.root.string(), "SPDIR=C:\\SP"};
    return options;
}

// `status` counts only once `exited` is set; a run ended by a signal also gives -1.
int exitCode(const PtySession& s) {
    return s.exited && WIFEXITED(s.status) ? WEXITSTATUS(s.status) : -1;
}

// A failed ASSERT leaves only this function, so a caller that must stop needs
// ASSERT_NO_FATAL_FAILURE around the call.
void answer(PtySession& s, const std::string& text, const std::string& shown) {
    typeText(s, text);
    pressKey(s, VTERM_KEY_ENTER);
    ASSERT_TRUE(waitForText(s, shown)) << "waiting for " << shown;
}

// Each awaited text appears only after the previous answer is taken, which keeps keys from running
// ahead of the form. An empty answer sends Enter alone.
void answerUpToTheFileName(PtySession& s) {
    ASSERT_TRUE(waitForText(s, "Datenübertragung zu Box: _"));
    answer(s, "Q0BOX", "Box: Q0BOX");
    answer(s, "", "Call: _");
    answer(s, "", "C:\\UPLOAD\\");
    answer(s, "INFO", ": INFO");
    answer(s, "", "Q0BOX : _");
}

// Both ends are included and columns count from 1. An umlaut is one cell but several bytes, so the
// length can exceed the number of cells.
std::string cellsText(const PtySession& s, int row, int first, int last) {
    std::string text;
    for (int column = first; column <= last; ++column)
        text += ptyCell(s, row, column).glyph;
    return text;
}

// The cursor can pass through the field while the form is still being drawn, hence the second wait
// for quiet.
bool waitForField(PtySession& s, int row, int column) {
    const bool there = waitUntil(s, [row, column](const PtySession& session) {
        const PtyCursor cursor = ptyCursor(session);
        return session.cursorVisible && cursor.row == row && cursor.column == column;
    });
    return there && waitForQuiet(s);
}

bool cursorShapeReset(const PtySession& s, const std::string& term) {
    // The Linux console has its own sequences; types without a shape capability get none.
    const bool linuxConsole = term.starts_with("linux");
    const std::string reset = linuxConsole ? "\x1b[?0c" : "\x1b[0 q";
    const std::string underline = linuxConsole ? "\x1b[?2c" : "\x1b[4 q";
    const std::string block = linuxConsole ? "\x1b[?4c" : "\x1b[2 q";
    // Only what follows the last reset matters: underline then reset passes, reset then underline
    // fails. With no reset at all, neither shape may have been sent.
    const std::size_t last = s.output.rfind(reset);
    if (last == std::string::npos)
        return s.output.find(underline) == std::string::npos &&
               s.output.find(block) == std::string::npos;
    return s.output.find(underline, last) == std::string::npos &&
           s.output.find(block, last) == std::string::npos;
}

std::string todayOnTheForm() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%d.%m.%y", &local);
    return text;
}

CheckOutput runCheck(const PtySession& s) {
    int out[2];
    CheckOutput result;
    if (pipe(out) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        // putenv keeps the pointer instead of copying; the strings live in the child's own memory
        // until execv.
        for (const std::string& entry : s.options.environment)
            putenv(const_cast<char*>(entry.c_str()));
        // The words the session's terminal shows.
        if (!s.options.locale.empty()) setenv("LC_ALL", s.options.locale.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(s.options.program.c_str()),
                                const_cast<char*>("--check")};
        for (const std::string& arg : s.options.args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stream buffers inherited
        // from the test process.
        _exit(127);
    }
    // The parent must drop its write end, or read would never see end of file. Reading before
    // waitpid keeps a child with much output from blocking on a full pipe.
    close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        result.text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

namespace {

// Only lines ended by a newline count: "a\nb" gives just "a".
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string withoutTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// "Block 12 " of a problem's text, or its first twelve bytes where it names no block.
std::string problemHead(const std::string& text) {
    // Searching from index 6 skips the blank after "Block", so "Block 12 S INFO" gives "Block 12 "
    // with its closing blank, and block 1 cannot match block 12.
    if (!text.starts_with("Block ")) return text.substr(0, 12);
    return text.substr(0, text.find(' ', 6) + 1);
}

// A problem as a row shows it against its line of --check: the same block; where the row cuts
// nothing, the same send line and path, and the same first word of what is wrong.
void expectSameProblem(const std::string& line, const std::string& row) {
    EXPECT_EQ(problemHead(line), problemHead(row)) << line << "\n" << row;
    // Cuts off a tail such as "; 1 weiteres: velmor --check", which belongs to the row alone.
    const std::string shown = row.substr(0, row.find("; "));
    if (shown.find("...") != std::string::npos) return;
    // The last ": " separates the path from the fault; a drive's colon has no blank after it. From
    // "C:\UPLOAD\NOPE.TXT: fehlt (Block 2 S INFO)" the line must start with "C:\UPLOAD\NOPE.TXT:
    // fehlt".
    const std::size_t what = shown.rfind(": ");
    if (what == std::string::npos) return;
    const std::string word = shown.substr(what + 2, shown.find(' ', what + 2) - what - 2);
    EXPECT_TRUE(line.starts_with(shown.substr(0, what + 2) + word)) << line << "\n" << row;
}

} // namespace

void expectExitScreenAgreesWithCheck(const PtySession& s) {
    const std::string row15 = withoutTrailingBlanks(cellsText(s, 15, 5, 80));
    const std::string row16 = withoutTrailingBlanks(cellsText(s, 16, 5, 80));
    if (row15.starts_with("Die Pr\u00fcfung der Dateien wurde abgebrochen")) return;
    SCOPED_TRACE("exit screen against velmor --check");
    const CheckOutput check = runCheck(s);
    const std::vector<std::string> lines = linesOf(check.text);
    ASSERT_GE(lines.size(), 4u) << check.text;
    // The run alone knows its skipped uploads: the script cannot show them.
    const bool skipped = (row15 + row16).find("\u00fcbersprungen") != std::string::npos &&
                         !row16.starts_with("Kein Upload");
    const std::string row13 = withoutTrailingBlanks(cellsText(s, 13, 5, 80));
    if (row13.find("...") == std::string::npos) {
        EXPECT_EQ(lines[0], row13);
    }
    if (row15.starts_with("Alle Dateien vorhanden")) {
        EXPECT_EQ(check.status, 0) << check.text;
        EXPECT_EQ(exitCode(s), 0);
        EXPECT_EQ(lines[3], row15);
        return;
    }
    EXPECT_EQ(exitCode(s), 3);
    // "3 Probleme: C:\..." splits at index 10: "3 Probleme:" must equal the fourth line of the
    // check, and the text from index 12 is the first problem, held against the fifth.
    const std::size_t colon = row15.find(": ");
    ASSERT_NE(colon, std::string::npos) << row15;
    if (skipped) return;
    // The same finding is status 1 from --check but 3 from a session.
    EXPECT_EQ(check.status, 1) << check.text;
    EXPECT_EQ(lines[3], row15.substr(0, colon + 1)) << "the count of problems";
    ASSERT_GE(lines.size(), 5u);
    expectSameProblem(lines[4], row15.substr(colon + 2));
    if (lines.size() >= 6 && !row16.starts_with("Sonst")) expectSameProblem(lines[5], row16);
}

void expectTerminalRestored(PtySession& s, const std::string& term) {
    if (cellsText(s, 3, 15, 32) == "Velmor  -  Version") expectExitScreenAgreesWithCheck(s);
    EXPECT_TRUE(sameSettings(ptySettings(s), s.initial)) << "tty settings changed";
    EXPECT_TRUE(s.cursorVisible);
    EXPECT_TRUE(cursorShapeReset(s, term)) << "an odd cursor shape is left on";
    EXPECT_FALSE(applicationCursorKeys(s)) << "keypad transmit mode left on";
    // Searched from the end, since only the last keypad switch decides the final mode; a run that
    // sent none passes.
    const std::vector<std::string> switches = modeSwitches(s.output);
    const auto keypad = std::find_if(switches.rbegin(), switches.rend(), [](const std::string& e) {
        return e == "ESC =" || e == "ESC >";
    });
    EXPECT_TRUE(keypad == switches.rend() || *keypad == "ESC >") << "application keypad left on";
    EXPECT_FALSE(s.altScreen);
    EXPECT_EQ(ptyCursor(s).row, 25) << "the prompt belongs below the last screen";
    EXPECT_EQ(ptyRowText(s, 25), std::string(80, ' '));
}

// Writes Q0C100 to Q0C199, 8 bytes a line with CR LF, 800 bytes in all.
void writeLongSeriesList(const ScratchDrive& drive) {
    std::string calls;
    for (int i = 0; i < 100; ++i)
        calls += "Q0C" + std::to_string(100 + i) + "\r\n";
    drive.write("UPLOAD/CALLS.TXT", calls);
}

// Call this before the program starts, so that it finds the FIFO in place. The thread holds a
// reference to `script`, which must stay where it is until the reader is joined.
void startDrainedScript(DrainedScript& script, const ScratchDrive& drive,
                        std::size_t bytesPerSecond) {
    writeLongSeriesList(drive);
    const std::string fifo = (drive.root / "SP" / "SERIES.DO").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Read and write: the script's non-blocking open finds a reader at once.
    script.fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(script.fd, 0);
    // One slice per 10 ms pause: the default 4194304 bytes a second gives 41943 bytes. The minimum
    // of 1 keeps rates below 100 from giving an empty buffer.
    const std::size_t slice = std::max<std::size_t>(bytesPerSecond / 100, 1);
    script.reader = std::thread([&script, slice] {
        std::string chunk(slice, '\0');
        while (!script.stop) {
            // The 10 ms timeout lets the loop notice `stop` even when nothing arrives.
            pollfd p{script.fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            const ssize_t n = read(script.fd, chunk.data(), chunk.size());
            if (n > 0) {
                script.bytes.append(chunk.data(), static_cast<std::size_t>(n));
                script.received += static_cast<std::size_t>(n);
            }
            usleep(10000);
        }
        // Non-blocking mode ends this loop once the FIFO is empty; this descriptor is also a
        // writer, so end of file would never come. These bytes are not added to `received`.
        for (ssize_t n; (n = read(script.fd, chunk.data(), chunk.size())) > 0;)
            script.bytes.append(chunk.data(), static_cast<std::size_t>(n));
    });
}

// The join comes before the close because the thread still reads from the descriptor. A second
// call does nothing more, so a test may stop the reader before the destructor does.
void stopDrainedScript(DrainedScript& script) {
    script.stop = true;
    if (script.reader.joinable()) script.reader.join();
    if (script.fd >= 0) close(script.fd);
    script.fd = -1;
}

DrainedScript::~DrainedScript() {
    stopDrainedScript(*this);
}

// Polls 300 times at 10 ms. It reads the atomic counter, not `bytes`, which the reader thread may
// be changing.
bool receivesPast(const DrainedScript& script, std::size_t bytes) {
    for (int i = 0; i < 300 && script.received < bytes; ++i)
        usleep(10000);
    return script.received >= bytes;
}
