// SPDX-License-Identifier: GPL-3.0-or-later
// The real program in a pseudo-terminal: each way a run ends leaves its last screen, the exit
// status and the terminal as it was found; without a terminal it draws nothing; waiting costs
// no CPU.
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "pty_session.h"
#include "velmor_session.h"

using namespace velmor::console;

using namespace std::chrono_literals;

TEST(VelmorInTerminal, AWholeRunWithFunctionKeyAndPicker) {
    ScratchDrive drive;
    PtySession s;
    START_SESSION(s, velmorOn(drive));
    ASSERT_TRUE(waitForText(s, "Datenübertragung zu Box: _"));
    answer(s, "q0box", "Box: Q0BOX");
    answer(s, "q0abc", "Call: Q0ABC");
    answer(s, "", "C:\\UPLOAD\\");
    pressKey(s, static_cast<VTermKey>(VTERM_KEY_FUNCTION(1))); // F1's text, as if typed
    answer(s, "", ": ALLE");
    answer(s, "Q0BOX", "Q0BOX : Q0BOX");
    pressKey(s, VTERM_KEY_ENTER); // an empty name opens the picker
    ASSERT_TRUE(waitForText(s, "NEWS.TXT"));
    pressKey(s, VTERM_KEY_DOWN); // to the blank cell after the only name, and back
    pressKey(s, VTERM_KEY_UP);
    pressKey(s, VTERM_KEY_ENTER);
    ASSERT_TRUE(waitForText(s, "Dateiname [ENTER=Ausw.]: NEWS.TXT"));
    answer(s, "Neuigkeiten", ": Neuigkeiten");
    answer(s, "T", "(B)inär    : T");
    typeText(s, "N");
    pressKey(s, VTERM_KEY_ENTER);
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(exitCode(s), 0);
    EXPECT_TRUE(screenContains(s, "Velmor  -  Version")) << "the information screen stays";
    expectTerminalRestored(s);
    const std::string script = drive.read("SP/Velmor.DO");
    EXPECT_NE(script.find("S ALLE @ Q0BOX\r\n"), std::string::npos) << script;
    EXPECT_NE(script.find("C:\\UPLOAD\\NEWS.TXT"), std::string::npos) << script;
}

TEST(VelmorInTerminal, EveryEndingKeepsTheScreenAndRestoresTheTerminal) {
    struct Case {
        const char* what;
        const char* keys; // typed at the first question; empty: the signal instead
        int sig;          // sent instead of keys, or 0
        int status;       // exit status, or -1: killed by the signal
        const char* shown;
        const char* explained = nullptr; // the line standard error gets below the last screen
    };
    const Case cases[] = {
        {"error report", "Q0BOX\r\r\r$$C:\\UPLOAD\\BIG.TXT\r", 0, 1,
         "*** Im Programm Velmor ist Fehler  9  aufgetreten ***",
         "velmor: error 9: more than 100 recipients: "},
        {"Ctrl+C", "AB\x03", 0, 130, "AB*Unterbrochen*"},
        {"SIGINT", "", SIGINT, 130, "*Unterbrochen*"},
        {"SIGTERM", "", SIGTERM, 128 + SIGTERM, "Datenübertragung zu Box"},
        {"SIGHUP", "", SIGHUP, 128 + SIGHUP, "Datenübertragung zu Box"},
        {"SIGSEGV", "", SIGSEGV, -1, "Datenübertragung zu Box"},
        {"SIGABRT", "", SIGABRT, -1, "Datenübertragung zu Box"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDrive drive;
        std::string calls; // more than a list holds
        for (int i = 0; i < 101; ++i)
            calls += "Q0C" + std::to_string(i) + "\r\n";
        drive.write("UPLOAD/BIG.TXT", calls);
        PtySession s;
        START_SESSION(s, velmorOn(drive));
        ASSERT_TRUE(waitForText(s, "Datenübertragung zu Box: _"));
        ASSERT_TRUE(waitForField(s, 4, 28));
        if (c.sig != 0)
            kill(s.pid, c.sig);
        else
            sendBytes(s, c.keys);
        ASSERT_TRUE(waitForExit(s));
        if (c.status >= 0) {
            EXPECT_EQ(exitCode(s), c.status);
        } else {
            ASSERT_TRUE(WIFSIGNALED(s.status)) << "status " << s.status;
            EXPECT_EQ(WTERMSIG(s.status), c.sig);
        }
        EXPECT_TRUE(screenContains(s, c.shown)) << s.output.substr(s.output.size() - 300);
        if (c.explained) {
            // The script was begun: the line also says where its lines went. It scrolled the
            // form up by the rows it takes.
            const std::string root = drive.root.string();
            const std::string line = c.explained + root + "/UPLOAD/BIG.TXT; " + root +
                                     "/SP/Velmor.DO was not created, the lines written so far "
                                     "are in " +
                                     root + "/SP/Velmor.DO.$$$";
            EXPECT_NE(s.output.find(line + "\r\n"), std::string::npos)
                << s.output.substr(s.output.size() - 300);
            const int rows = static_cast<int>((line.size() + 79) / 80);
            EXPECT_EQ(ptyRowText(s, 25 - rows).find(c.explained + root), 0u);
            EXPECT_EQ(cellsText(s, 1, 1, 1), "║") << "the form stays above";
        } else {
            EXPECT_EQ(cellsText(s, 1, 1, 3), "╔══") << "the form stays above";
        }
        expectTerminalRestored(s);
    }
}

// The picker reads single keys, not a line: Ctrl+C and Ctrl+Break must still end the run there.
TEST(VelmorInTerminal, CtrlCAndCtrlBreakInThePickerEndTheRun) {
    for (const int sig : {0, SIGINT}) {
        SCOPED_TRACE(sig == 0 ? "Ctrl+C" : "SIGINT");
        ScratchDrive drive;
        PtySession s;
        START_SESSION(s, velmorOn(drive));
        ASSERT_TRUE(waitForField(s, 4, 28));
        sendBytes(s, "Q0BOX\r\r\rALLE\r\r\r");
        ASSERT_TRUE(waitUntil(s, [](const PtySession& p) {
            return cellsText(p, 8, 62, 69) == "NEWS.TXT" && !p.cursorVisible;
        })) << "no picker";
        if (sig != 0)
            kill(s.pid, sig);
        else
            sendBytes(s, "\x03");
        ASSERT_TRUE(waitForExit(s));
        EXPECT_EQ(exitCode(s), 130);
        // The script was begun: the line on standard error says where its lines went, and
        // scrolled the last screen up by the rows it takes.
        const std::string root = drive.root.string();
        const std::string line = "velmor: stopped by Ctrl+C; " + root +
                                 "/SP/Velmor.DO was not created, the lines written so far are "
                                 "in " +
                                 root + "/SP/Velmor.DO.$$$";
        EXPECT_NE(s.output.find(line + "\r\n"), std::string::npos)
            << s.output.substr(s.output.size() - 300);
        const int rows = static_cast<int>((line.size() + 79) / 80);
        EXPECT_EQ(cellsText(s, 8 - rows, 62, 69), "NEWS.TXT")
            << "the picker stays on the last screen";
        expectTerminalRestored(s);
    }
}

// The report says only "Fehler 68"; once the terminal is restored, standard error says what it
// means, below the last screen.
TEST(VelmorInTerminal, AfterAnErrorReportOneLineOnStandardErrorExplainsTheCode) {
    ScratchDrive drive;
    PtyOptions options = velmorOn(drive);
    options.environment = {"VELMOR_DRIVES=C=" + drive.root.string(), "SPDIR=Q:\\SP"};
    PtySession s;
    START_SESSION(s, options);
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(exitCode(s), 1);
    const std::string line = "velmor: error 68: drive Q: is not in VELMOR_DRIVES";
    const std::size_t at = s.output.find(line);
    ASSERT_NE(at, std::string::npos) << s.output.substr(s.output.size() - 300);
    EXPECT_EQ(s.output.substr(at), line + "\r\n") << "the line is the last thing written";
    const std::string rmkx = "\x1b[?1l\x1b>";
    EXPECT_LT(s.output.rfind(rmkx), at) << "the terminal is restored before the line";
    // The line scrolled the last screen up by one row; the prompt goes below it.
    EXPECT_EQ(ptyRowText(s, 24).substr(0, line.size()), line);
    EXPECT_TRUE(screenContains(s, "*** Im Programm Velmor ist Fehler  68  aufgetreten ***"));
    EXPECT_EQ(ptyCursor(s).row, 25);
    EXPECT_EQ(ptyCursor(s).column, 1);
    EXPECT_TRUE(sameSettings(ptySettings(s), s.initial));
}

// A first run on one's own machine with nothing set up: the line says which Linux path was
// tried, what to set, and where the example VELMOR.INI is, for the installed program too.
TEST(VelmorInTerminal, AFirstRunWithoutASetupSaysWhatToSet) {
    ScratchDrive drive;
    const std::string root = drive.root.string();
    // An installed program: PREFIX/bin/velmor with the example in PREFIX/share/doc/velmor.
    const std::filesystem::path prefix = drive.root / "usr";
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "share/doc/velmor/examples");
    std::filesystem::copy_file(VELMOR_BINARY_PATH, prefix / "bin/velmor");
    drive.write("usr/share/doc/velmor/examples/VELMOR.INI", "# example\n");
    const std::string sources =
        (std::filesystem::path(VELMOR_TESTS_DIR) / "../demo/dos/c/SP").lexically_normal().string() +
        "/";
    const std::string setSpDir = "set SPDIR to SP's folder as SP sees it (e.g. C:\\SP)";
    const std::string drivesTo = " to the DOS drives and their Linux folders (e.g. C=/home/op/dos)";
    const std::string setDrives = "set VELMOR_DRIVES" + drivesTo;
    struct Case {
        const char* what;
        bool installed;
        std::vector<std::string> environment;
        std::string line;
    };
    const Case cases[] = {
        {"nothing set",
         false,
         {},
         "velmor: error 53: file not found: /VELMOR.INI; SPDIR and VELMOR_DRIVES are not set: " +
             setSpDir + " and VELMOR_DRIVES" + drivesTo + "; an example VELMOR.INI is in " +
             sources},
        {"nothing set, installed",
         true,
         {"VELMOR_DRIVES="},
         "velmor: error 53: file not found: /VELMOR.INI; SPDIR and VELMOR_DRIVES are not set: " +
             setSpDir + " and VELMOR_DRIVES" + drivesTo + "; an example VELMOR.INI is in " +
             (prefix / "share/doc/velmor/examples/").string()},
        {"a DOS SPDIR without drives",
         false,
         {"SPDIR=C:\\SP"},
         "velmor: error 68: drive C: is not set: VELMOR_DRIVES is not set; " + setDrives +
             "; an example VELMOR.INI is in " + sources},
        {"drives without SPDIR",
         false,
         {"VELMOR_DRIVES=C=" + root},
         "velmor: error 53: file not found: " + root + "/VELMOR.INI; SPDIR is not set: " +
             setSpDir + "; an example VELMOR.INI is in " + sources},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyOptions options;
        options.program = c.installed ? (prefix / "bin/velmor").string() : VELMOR_BINARY_PATH;
        options.environment = c.environment;
        PtySession s;
        START_SESSION(s, options);
        ASSERT_TRUE(waitForExit(s));
        EXPECT_EQ(exitCode(s), 1);
        EXPECT_NE(s.output.find(c.line + "\r\n"), std::string::npos)
            << s.output.substr(s.output.size() - 400);
    }
}

namespace {

// Everything a descriptor holds until its writers are gone.
std::string drain(int fd) {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

} // namespace

TEST(VelmorWithoutTerminal, OneLineOnStandardErrorAndNothingDrawn) {
    struct Case {
        const char* what;
        bool inputIsTerminal;  // else /dev/null
        bool outputIsTerminal; // else a pipe
    };
    for (const Case& c :
         {Case{"input not a terminal", false, true}, Case{"output not a terminal", true, false},
          Case{"neither", false, false}}) {
        SCOPED_TRACE(c.what);
        ScratchDrive drive;
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        int out[2], err[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        const std::string drives = "VELMOR_DRIVES=C=" + drive.root.string();
        char* const argv[] = {const_cast<char*>(VELMOR_BINARY_PATH), nullptr};
        char* const envp[] = {
            const_cast<char*>("TERM=xterm-256color"), const_cast<char*>("LC_ALL=C.UTF-8"),
            const_cast<char*>(drives.c_str()), const_cast<char*>("SPDIR=C:\\SP"), nullptr};
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            const int nothing = open("/dev/null", O_RDONLY);
            dup2(c.inputIsTerminal ? slave : nothing, STDIN_FILENO);
            dup2(c.outputIsTerminal ? slave : out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            execve(argv[0], argv, envp);
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        const std::string printed = drain(out[0]);
        const std::string complaint = drain(err[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
        EXPECT_EQ(complaint, "velmor: standard input and output must be a terminal\n");
        EXPECT_EQ(printed, "");
        pollfd fd{master, POLLIN, 0};
        EXPECT_EQ(poll(&fd, 1, 0), 0) << "something reached the terminal";
        for (int descriptor : {master, slave, out[0], err[0]})
            close(descriptor);
    }
}

// A blocked wait never wakes: asleep whenever looked at, and no context switch in between, however
// busy the machine is (a spinning loop runs, a polling one wakes). How much CPU it costs is the
// idle benchmark's figure.
TEST(VelmorIdle, WaitingInLineInputAndInThePickerBlocks) {
    ScratchDrive drive;
    PtySession line, picker;
    START_SESSION(line, velmorOn(drive));
    // A script of its own: a second run on one script is turned away.
    PtyOptions own = velmorOn(drive);
    own.args = {"IDLE.DO"};
    START_SESSION(picker, own);
    ASSERT_TRUE(waitForField(line, 4, 28));
    ASSERT_TRUE(waitForField(picker, 4, 28));
    sendBytes(picker, "Q0BOX\r\r\rALLE\r\r\r");
    ASSERT_TRUE(waitUntil(picker, [](const PtySession& s) {
        return cellsText(s, 8, 62, 69) == "NEWS.TXT" && !s.cursorVisible;
    }));
    ASSERT_TRUE(waitForQuiet(picker));
    const long lineSwitches = contextSwitches(line.pid);
    const long pickerSwitches = contextSwitches(picker.pid);
    for (int look = 0; look < 20; ++look) {
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(processState(line.pid), 'S') << "line input, look " << look;
        EXPECT_EQ(processState(picker.pid), 'S') << "picker, look " << look;
    }
    EXPECT_EQ(contextSwitches(line.pid) - lineSwitches, 0) << "line input woke up";
    EXPECT_EQ(contextSwitches(picker.pid) - pickerSwitches, 0) << "the picker woke up";
    EXPECT_FALSE(line.exited);
    EXPECT_FALSE(picker.exited);
}
