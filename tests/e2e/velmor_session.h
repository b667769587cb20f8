// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real program in a pseudo-terminal: a scratch drive for it, and what the tests of a whole
// run ask of the terminal it leaves.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>

#include "pty_session.h"

using namespace velmor::console;

// A mailbox line and SP's folder: enough for a run to reach the uploads.
inline const std::string plainIni = "$DPATH=C:\\UPLOAD\r\n$F01=ALLE\r\nQ0BOX;>;>;Titel:;B;>\r\n";

// A scratch drive C: with SP's folder (holding `ini` as VELMOR.INI), an upload folder and one
// file to send.
struct ScratchDrive {
    std::filesystem::path root; // the drive's folder
    explicit ScratchDrive(const std::string& ini = plainIni);
    ~ScratchDrive();
    ScratchDrive(const ScratchDrive&) = delete;
    ScratchDrive& operator=(const ScratchDrive&) = delete;
    void write(const std::string& relative, const std::string& content) const;
    std::string read(const std::string& relative) const;
};

// The real binary on that drive, SPDIR=C:\SP.
PtyOptions velmorOn(const ScratchDrive& drive, const std::string& term = "xterm-256color");

int exitCode(const PtySession& s); // -1 unless it exited

// Types one answer and waits until the program has taken it: the answer shows on the form.
void answer(PtySession& s, const std::string& text, const std::string& shown);

// Mailbox, own call, directory, recipient and routing of the demo's drive: the run then asks for
// the file name.
void answerUpToTheFileName(PtySession& s);

// Columns first..last of a row as UTF-8.
std::string cellsText(const PtySession& s, int row, int first, int last);

// Waits until the cursor shows at the field, and the program has drawn everything.
bool waitForField(PtySession& s, int row, int column);

// The cursor's own shape is back: the terminal's default shape was the last one sent.
bool cursorShapeReset(const PtySession& s, const std::string& term = "xterm-256color");

// Today as the form shows it: DD.MM.YY.
std::string todayOnTheForm();

// `velmor --check` run with the session's program and environment: its exit status and its
// standard output.
struct CheckOutput {
    int status = -1;
    std::string text;
};
CheckOutput runCheck(const PtySession& s);

// Rows 15 and 16 of an exit screen and `velmor --check` of the same script report the same
// problems in the same order; expectTerminalRestored asks it of every run that shows the screen.
void expectExitScreenAgreesWithCheck(const PtySession& s);

// What the terminal must look like once the program is gone, however it went: the settings it
// was found with, cursor visible in its own shape below the last screen, no keypad transmit
// mode, the normal screen.
void expectTerminalRestored(PtySession& s, const std::string& term = "xterm-256color");

// The longest series a run writes: TOOL.B01's 255 parts (the last with a DOS name) to the 100
// calls of C:\UPLOAD\CALLS.TXT, some 2.2 MB. Its script is the FIFO SP\SERIES.DO (give
// "series.do" as the script's name), which a reader here drains at `bytesPerSecond`: the writer
// waits for it, as for a slow disk, long enough to be stopped while it writes.
struct DrainedScript {
    int fd = -1;
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> received{0};
    std::string bytes; // whole once the reader is stopped
    std::thread reader;
    ~DrainedScript(); // stops the reader
};
inline constexpr const char* longSeriesList = "$$C:\\UPLOAD\\CALLS.TXT";
void writeLongSeriesList(const ScratchDrive& drive);
void startDrainedScript(DrainedScript& script, const ScratchDrive& drive,
                        std::size_t bytesPerSecond = 4u << 20);
// Takes what is left in the FIFO and ends the reader.
void stopDrainedScript(DrainedScript& script);
// Waits up to 3 s until the reader has `bytes`.
bool receivesPast(const DrainedScript& script, std::size_t bytes);
