// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's options: --help and --version answer without a terminal and without any
// setup, every other argument that begins with "-" is refused, and "--" lets a script name
// begin with "-".
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "pty_session.h"
#include "velmor_session.h"

using namespace velmor::console;

namespace {

struct Ended {
    int status = -1; // exit status, -1 unless it exited
    std::string out; // standard output
    std::string err; // standard error
};

std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fd);
    return text;
}

// `words` with no terminal anywhere: input from /dev/null, output and errors into pipes (or
// output into `outputFile`), started in `folder`.
Ended runProgram(std::vector<std::string> words, const std::vector<std::string>& environment,
                 const std::string& folder, const char* outputFile = nullptr) {
    std::vector<char*> argv, envp;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        const int nothing = open("/dev/null", O_RDONLY);
        const int sink = outputFile ? open(outputFile, O_WRONLY) : out[1];
        if (nothing < 0 || sink < 0 || chdir(folder.c_str()) != 0) _exit(126);
        dup2(nothing, STDIN_FILENO);
        dup2(sink, STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Ended e;
    e.out = drain(out[0]);
    e.err = drain(err[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        e.status = WEXITSTATUS(status);
    return e;
}

// The binary itself.
Ended runWithoutTerminal(const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, const std::string& folder,
                         const char* outputFile = nullptr) {
    std::vector<std::string> words = {VELMOR_BINARY_PATH};
    words.insert(words.end(), args.begin(), args.end());
    // The words are UTF-8 where the locale is, as a user's terminal has it.
    std::vector<std::string> env = environment;
    if (std::none_of(env.begin(), env.end(),
                     [](const std::string& e) { return e.starts_with("LC_ALL="); }))
        env.push_back("LC_ALL=C.UTF-8");
    return runProgram(words, env, folder, outputFile);
}

// bash -c `command`, as a user's pipeline runs.
Ended runShell(const std::string& command, const std::vector<std::string>& environment,
               const std::string& folder) {
    return runProgram({"/bin/bash", "-c", command}, environment, folder);
}

std::vector<std::string> filesUnder(const std::filesystem::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        names.push_back(entry.path().lexically_relative(root).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(VelmorOptions, AnsweredOrRefusedBeforeAnyTerminalOrSetup) {
    const std::string usageStart = "Usage: velmor [--] [SCRIPT]\n";
    const std::string unknown = "velmor: unknown option \"";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool setUp;             // a drive map and SPDIR, else a malformed map, no SPDIR, no TERM
        const char* outputFile; // standard output into this file instead of a pipe
        int status;
        std::string outStart; // what standard output begins with
        std::string errStart; // what the one line on standard error begins with; "" for none
    };
    const Case cases[] = {
        {"help", {"--help"}, true, nullptr, 0, usageStart, ""},
        {"version", {"--version"}, true, nullptr, 0, "velmor 2.7\n", ""},
        {"version without any setup", {"--version"}, false, nullptr, 0, "velmor 2.7\n", ""},
        {"help without any setup", {"--help"}, false, nullptr, 0, usageStart, ""},
        {"help after a script name", {"news.do", "--help"}, true, nullptr, 0, usageStart, ""},
        {"-h as the short help", {"-h"}, false, nullptr, 0, usageStart, ""},
        {"a short option", {"-x"}, true, nullptr, 1, "", unknown + "-x\""},
        {"a misspelt option", {"--hlep"}, false, nullptr, 1, "", unknown + "--hlep\""},
        {"a lone dash", {"-"}, true, nullptr, 1, "", unknown + "-\""},
        {"an option after a script name",
         {"news.do", "-v"},
         true,
         nullptr,
         1,
         "",
         unknown + "-v\""},
        {"control bytes in an option", {"-\x1b[2J\a"}, true, nullptr, 1, "", unknown + "-?[2J?\""},
        {"-- ends the options",
         {"--", "--help"},
         true,
         nullptr,
         1,
         "",
         "velmor: standard input and output must be a terminal\n"},
        {"usage into a full device",
         {"--help"},
         true,
         "/dev/full",
         1,
         "",
         "velmor: cannot write to standard output: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDrive drive;
        // A run that died left its lines: a start that ends before its screen keeps them.
        const std::string lines = "!Q0ABC\r\nQ0MB\r\nCOL2\r\n";
        drive.write("SP/Velmor.DO.$$$", lines);
        const std::vector<std::string> before = filesUnder(drive.root);
        std::vector<std::string> environment = {"LC_ALL=C.UTF-8"};
        if (c.setUp) {
            environment.insert(
                environment.end(),
                {"TERM=xterm-256color", "VELMOR_DRIVES=C=" + drive.root.string(), "SPDIR=C:\\SP"});
        } else {
            environment.push_back("VELMOR_DRIVES=not a drive map");
        }
        const Ended e =
            runWithoutTerminal(c.args, environment, (drive.root / "SP").string(), c.outputFile);
        EXPECT_EQ(e.status, c.status);
        if (c.outStart.empty()) {
            EXPECT_EQ(e.out, "");
        } else {
            EXPECT_TRUE(e.out.starts_with(c.outStart)) << e.out;
        }
        if (c.errStart.empty()) {
            EXPECT_EQ(e.err, "");
        } else {
            EXPECT_TRUE(e.err.starts_with(c.errStart)) << e.err;
            EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << e.err;
            EXPECT_TRUE(e.err.ends_with("\n")) << e.err;
            EXPECT_EQ(e.err.find('\x1b'), std::string::npos);
        }
        EXPECT_EQ(filesUnder(drive.root), before) << "an option must not make a script";
        EXPECT_EQ(drive.read("SP/Velmor.DO.$$$"), lines);
    }
}

// A drive map that cannot be used is refused before a terminal is needed, and the line says why.
TEST(VelmorOptions, AnUnusableDriveMapIsNamedOnStandardError) {
    struct Case {
        const char* drives;
        const char* line;
    };
    const Case cases[] = {
        {"C=/tmp;C=/",
         "velmor: VELMOR_DRIVES: drive C is given twice, the second time in \"C=/\"\n"},
        {"D:=/tmp;c=/;d=/mnt",
         "velmor: VELMOR_DRIVES: drive D is given twice, the second time in \"d=/mnt\"\n"},
        {"C=/tmp;D=mnt", "velmor: VELMOR_DRIVES: malformed entry \"D=mnt\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drives);
        ScratchDrive drive;
        const Ended e = runWithoutTerminal({}, {std::string("VELMOR_DRIVES=") + c.drives},
                                           (drive.root / "SP").string());
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.err, c.line);
    }
}

// The usage names what a user needs to get going.
TEST(VelmorOptions, HelpNamesTheScriptTheEnvironmentTheStatusesAndTheManual) {
    ScratchDrive drive;
    const Ended e = runWithoutTerminal({"--help"}, {}, drive.root.string());
    ASSERT_EQ(e.status, 0);
    for (const char* needed : {"[SCRIPT]", "Velmor.DO", "\"--\"", "SPDIR", "VELMOR_DRIVES",
                               "Exit status", "130", "man velmor"})
        EXPECT_NE(e.out.find(needed), std::string::npos) << needed << " missing in\n" << e.out;
    for (std::size_t start = 0; start < e.out.size();) {
        const std::size_t end = e.out.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the last line has no line end";
        EXPECT_LE(end - start, 80u) << e.out.substr(start, end - start);
        start = end + 1;
    }
}

TEST(VelmorOptions, ScriptNameBeginningWithADashAfterTheDoubleDash) {
    ScratchDrive drive;
    PtyOptions options = velmorOn(drive);
    options.args = {"--", "-news.do"};
    PtySession s;
    START_SESSION(s, options);
    ASSERT_TRUE(waitForText(s, "Datenübertragung zu Box: _"));
    answer(s, "Q0BOX", "Box: Q0BOX");
    answer(s, "", "Call: _");
    answer(s, "", "C:\\UPLOAD\\");
    ASSERT_TRUE(waitForText(s, "Rubrik oder Call"));
    sendBytes(s, "\x03"); // Ctrl+C: the unfinished script keeps its header
    ASSERT_TRUE(waitForExit(s));
    EXPECT_EQ(exitCode(s), 130);
    EXPECT_EQ(drive.read("SP/-NEWS.DO.$$$"), "Q0BOX\r\n>\r\n");
    EXPECT_FALSE(std::filesystem::exists(drive.root / "SP" / "-NEWS.DO"));
    EXPECT_FALSE(std::filesystem::exists(drive.root / "SP" / "Velmor.DO"));
}

// velmor --check needs no terminal. The golden scripts of the worked examples with their files
// in place: nothing found. The series' recipient SOFTWARE has 8 characters, so its mailbox
// keeps 8 (VELMOR_LIMITS).
TEST(VelmorCheck, GoldenScriptsWithTheirFilesInPlace) {
    const auto golden = [](const char* name) {
        std::ifstream file(std::string(VELMOR_TESTS_DIR) + "/script/golden/" + name,
                           std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    ScratchDrive drive("Q0MB;COL2;COL3;COL4;COL5;COL6\r\n");
    drive.write("SP/PLAIN.DO", golden("plain.do"));
    drive.write("SP/SERIES.DO", golden("series.do"));
    std::filesystem::create_directories(drive.root / "SP" / "TEXT");
    std::filesystem::create_directories(drive.root / "SP" / "7PLUS");
    drive.write("SP/TEXT/NEWS.TXT", std::string(25, 't'));
    // Real 7PLUS parts with CR LF line ends, as SP sends them whole to every mailbox, each padded
    // to 10,000 bytes with the blank lines a decoder skips.
    for (const char* part : {"1", "2", "3"}) {
        std::ifstream in(std::string(VELMOR_TESTS_DIR) + "/check/7plus/antenne.p0" + part,
                         std::ios::binary);
        std::string bytes;
        for (char c; in.get(c);)
            bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
        while (bytes.size() + 2 <= 10'000)
            bytes += "\r\n";
        if (bytes.size() < 10'000) bytes.insert(bytes.size() - 2, " ");
        drive.write(std::string("SP/7PLUS/PROG.P0") + part, bytes);
    }
    const std::vector<std::string> env = {"VELMOR_DRIVES=C=" + drive.root.string(), "SPDIR=C:\\SP"};
    Ended e = runWithoutTerminal({"--check", "plain.do"}, env, drive.root);
    EXPECT_EQ(e.status, 0) << e.out << e.err;
    // 25 bytes, one frame: 45 bytes on air, 360 bits; on a good link 25 / 524 seconds at 9600
    // Bd, and at 1200 Bd the least airtime, which 25 / 117 seconds is not. The series: 3 x
    // 10,000 bytes, 3 x 10,800 on air, 259,200 bits: 216 s and 27 s.
    EXPECT_EQ(e.out, "C:\\SP\\PLAIN.DO: 1 Sendeblock, 1 Upload, 1 Empf\u00e4nger\n"
                     "Zu senden: 25 Bytes, mindestens 0,3 s bei 1200 Bd, 0,03 s bei 9600 Bd,\n"
                     "auf einem guten Kanal etwa 0,3 s bei 1200 Bd, 0,04 s bei 9600 Bd.\n"
                     "Alle Dateien vorhanden, lesbar und sendefertig.\n");
    EXPECT_EQ(e.err, "");
    drive.write("SP/VELMOR.INI", "Q0MB;COL2;COL3;COL4;COL5\r\n");
    std::vector<std::string> wider = env;
    wider.push_back("VELMOR_LIMITS=recipient=8");
    e = runWithoutTerminal({"--check", "SERIES.DO"}, wider, drive.root);
    EXPECT_EQ(e.status, 0) << e.out << e.err;
    EXPECT_TRUE(e.out.starts_with(
        "C:\\SP\\SERIES.DO: 3 Sendebl\u00f6cke, 1 Upload, 1 Empf\u00e4nger\n"
        "Zu senden: 30.000 Bytes, mindestens 3 min 36 s bei 1200 Bd, 27 s bei 9600 Bd,\n"
        "auf einem guten Kanal etwa 4 min 16 s bei 1200 Bd, 57 s bei 9600 Bd.\n"))
        << e.out;
    // With the default limit the recipient is a problem in each block: a line for each.
    e = runWithoutTerminal({"--check", "SERIES.DO"}, env, drive.root);
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(
        e.out.find("3 Probleme:\nBlock 1 (S SOFTWARE @ ALLE) C:\\SP\\7PLUS\\PROG.P01: "
                   "Empf\u00e4nger SOFTWARE zu lang (8 Zeichen, \u00fcber 6), LinFBB lehnt ab "
                   "(Linux: " +
                   drive.root.string() + "/SP/7PLUS/PROG.P01)\nBlock 2 "),
        std::string::npos)
        << e.out;
    // The golden bytes are as they were: the check only reads.
    EXPECT_EQ(drive.read("SP/PLAIN.DO"), golden("plain.do"));
}

// A 7PLUS file without its stop line decodes whole, only without its date: a note after the
// list, which leaves the status alone.
TEST(VelmorCheck, ALost7PlusDateIsANoteNotAProblem) {
    ScratchDrive drive("Q0MB;COL2;COL3;COL4;COL5;COL6\r\n");
    std::ifstream in(std::string(VELMOR_TESTS_DIR) + "/check/7plus/logo.7pl", std::ios::binary);
    // With CR LF line ends, as the mailboxes take a text whole.
    std::string part;
    for (char c; in.get(c);)
        part += c == '\n' ? std::string("\r\n") : std::string(1, c);
    part.erase(part.rfind(" stop_7+."));
    std::filesystem::create_directories(drive.root / "UP");
    drive.write("UP/LOGO.7PL", part);
    drive.write("SP/LOGO.DO", "Q0MB\r\nCOL2\r\n!!1COL3\r\nS INFO\r\n!!1COL4\r\nLOGO\r\n!!1COL2\r\n"
                              "!!!C:\\UP\\LOGO.7PL \\Z\\r\r\n!!1COL6\r\nCOL5\r\n!!*D\r\n");
    const Ended e =
        runWithoutTerminal({"--check", "LOGO.DO"},
                           {"VELMOR_DRIVES=C=" + drive.root.string(), "SPDIR=C:\\SP"}, drive.root);
    EXPECT_EQ(e.status, 0) << e.out << e.err;
    EXPECT_TRUE(e.out.ends_with("Alle Dateien vorhanden, lesbar und sendefertig.\n"
                                "Hinweis: C:\\UP\\LOGO.7PL: keine lesbare 7PLUS-Schlusszeile, die "
                                "Datei kommt ohne ihr Datum an\n"))
        << e.out;
}

TEST(VelmorCheck, CutMissingMalformedAndPiped) {
    ScratchDrive drive; // Q0BOX: the trailer is "!!1>", "B", "!!*D"
    const std::vector<std::string> env = {"VELMOR_DRIVES=C=" + drive.root.string(), "SPDIR=C:\\SP"};
    const std::string block =
        "!!1>\r\nS INFO\r\n!!1Titel:\r\nNeu\r\n!!1>\r\n!!!C:\\UPLOAD\\NEWS.TXT \\Z\\r\r\n";
    drive.write("SP/Velmor.DO", "Q0BOX\r\n>\r\n" + block + "!!1>\r\n");
    Ended e = runWithoutTerminal({"--check"}, env, drive.root);
    EXPECT_EQ(e.status, 1);
    EXPECT_TRUE(
        e.out.ends_with("1 Problem:\nBefehlsdatei: unvollst\u00e4ndig, der Nachspann fehlt\n"))
        << e.out;

    e = runWithoutTerminal({"--check", "NONE.DO"}, env, drive.root);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err, "velmor: error 53: file not found: " + drive.root.string() + "/SP/NONE.DO\n");

    drive.write("SP/NOTE.TXT", "");
    e = runWithoutTerminal({"--check", "NOTE.TXT"}, env, drive.root);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.err, "velmor: C:\\SP\\NOTE.TXT is not a command script\n");

    for (const char* limits : {"size=", "recipient=8;size=5"}) {
        std::vector<std::string> bad = env;
        bad.push_back(std::string("VELMOR_LIMITS=") + limits);
        e = runWithoutTerminal({"--check"}, bad, drive.root);
        EXPECT_EQ(e.status, 2) << limits;
        EXPECT_EQ(e.err, std::string("velmor: VELMOR_LIMITS: malformed entry \"") + limits +
                             "\" (size=N,recipient=N,title=N)\n");
        e = runWithoutTerminal({}, bad, drive.root);
        EXPECT_EQ(e.status, 1) << "refused before the screen opens";
        EXPECT_TRUE(e.err.starts_with("velmor: VELMOR_LIMITS: malformed entry")) << e.err;
    }

    // Thousands of problems into a pipe that head closes after one line: quietly.
    std::string many = "Q0BOX\r\n>\r\n";
    for (int i = 0; i < 5000; ++i)
        many += "!!1>\r\nS INFO\r\n!!1Titel:\r\nNeu\r\n!!1>\r\n!!!C:\\UPLOAD\\N" +
                std::to_string(i) + ".TXT \\Z\\r\r\n";
    drive.write("SP/Velmor.DO", many + "!!1>\r\nB\r\n!!*D\r\n");
    std::vector<std::string> shell = env;
    shell.push_back("PATH=/usr/bin:/bin");
    shell.push_back("LC_ALL=C.UTF-8");
    const std::string command = std::string("'") + VELMOR_BINARY_PATH +
                                "' --check | head -1; echo \"status ${PIPESTATUS[0]}\"";
    Ended piped = runShell(command, shell, drive.root);
    EXPECT_EQ(piped.out,
              "C:\\SP\\Velmor.DO: 5.000 Sendebl\u00f6cke, 5.000 Uploads, 1 Empf\u00e4nger\n"
              "status 1\n");
    EXPECT_EQ(piped.err, "");
}

// Ctrl+C (SIGINT, there is no terminal) ends the check, whatever it is doing: looking files up in
// a folder of 50,000 (read once), or reading a text of a terabyte. The bound is generous, for a
// busy machine; how soon it ends is a benchmark figure (bench/check.cpp).
TEST(VelmorCheck, CtrlCEndsALongCheck) {
    ScratchDrive drive;
    for (int i = 0; i < 50000; ++i)
        close(open((drive.root / "UPLOAD" / ("f" + std::to_string(i))).c_str(),
                   O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const int huge =
        open((drive.root / "UPLOAD" / "huge.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(ftruncate(huge, off_t{1} << 40), 0);
    close(huge);
    std::string script = "Q0BOX\r\n>\r\n";
    for (int n = 1; n <= 255; ++n) {
        char part[8];
        std::snprintf(part, sizeof part, "%02X", n);
        script += "!!1>\r\nS INFO @ \r\n!!1Titel:\r\nT" + std::string(part) +
                  "\r\n!!1>\r\n!!SC:\\UPLOAD\\TOOL.B" + std::string(part) + "\r\n";
        if (n == 128)
            script += "!!1>\r\nS INFO\r\n!!1Titel:\r\nGross\r\n!!1>\r\n!!!C:\\UPLOAD\\HUGE.TXT "
                      "\\Z\\r\r\n";
    }
    drive.write("SP/Velmor.DO", script + "!!1>\r\nB\r\n!!*D\r\n");
    const std::string binary = VELMOR_BINARY_PATH;
    const std::string drives = "VELMOR_DRIVES=C=" + drive.root.string();
    for (const int wait : {50000, 100000}) {
        SCOPED_TRACE(wait);
        const pid_t pid = fork();
        if (pid == 0) {
            const int nothing = open("/dev/null", O_RDWR);
            dup2(nothing, STDOUT_FILENO);
            char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>("--check"),
                            nullptr};
            char* envp[] = {const_cast<char*>(drives.c_str()), const_cast<char*>("SPDIR=C:\\SP"),
                            nullptr};
            execve(argv[0], argv, envp);
            _exit(127);
        }
        usleep(static_cast<useconds_t>(wait));
        kill(pid, SIGINT);
        const auto sent = std::chrono::steady_clock::now();
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3));
        ASSERT_TRUE(WIFEXITED(status));
        // A check that was done before the signal has found the missing parts.
        EXPECT_TRUE(WEXITSTATUS(status) == 130 || WEXITSTATUS(status) == 1) << WEXITSTATUS(status);
    }
}

// A bad option is "nothing could be checked", not "problems found"; a file-size limit on the
// report is a failed write, not the end of the process.
TEST(VelmorCheck, BadOptionAndFileSizeLimit) {
    ScratchDrive drive;
    const std::vector<std::string> env = {"VELMOR_DRIVES=C=" + drive.root.string(), "SPDIR=C:\\SP"};
    Ended e = runWithoutTerminal({"--check", "-x"}, env, drive.root);
    EXPECT_EQ(e.status, 2);
    EXPECT_TRUE(e.err.starts_with("velmor: unknown option")) << e.err;
    std::string script = "Q0BOX\r\n>\r\n";
    for (int n = 0; n < 2000; ++n)
        script += "!!1>\r\nS INFO\r\n!!1Titel:\r\nT\r\n!!1>\r\n!!SC:\\UPLOAD\\NOPE" +
                  std::to_string(n) + ".BIN\r\n";
    drive.write("SP/Velmor.DO", script + "!!1>\r\nB\r\n!!*D\r\n");
    std::vector<std::string> shell = env;
    shell.push_back("PATH=/usr/bin:/bin");
    const std::string out = (drive.root / "report.txt").string();
    Ended limited = runShell("ulimit -f 8; '" + std::string(VELMOR_BINARY_PATH) + "' --check >'" +
                                 out + "'; echo \"status $?\"",
                             shell, drive.root);
    EXPECT_EQ(limited.out, "status 2\n");
    EXPECT_TRUE(limited.err.starts_with("velmor: cannot write to standard output")) << limited.err;
    EXPECT_EQ(std::count(limited.err.begin(), limited.err.end(), '\n'), 1);
}

// A reader that stops reading the report: a signal still ends --check within 0.1 s, with its own
// status.
TEST(VelmorCheck, ASignalEndsAReportThatWaitsForItsReader) {
    ScratchDrive drive;
    std::string script = "Q0BOX\r\n>\r\n";
    for (int n = 0; n < 2000; ++n) // a missing file each: more report than a pipe holds
        script += "!!1>\r\nS INFO\r\n!!1Titel:\r\nT\r\n!!1>\r\n!!SC:\\UPLOAD\\NOPE" +
                  std::to_string(n) + ".BIN\r\n";
    drive.write("SP/Velmor.DO", script + "!!1>\r\nB\r\n!!*D\r\n");
    const std::string binary = VELMOR_BINARY_PATH;
    const std::string drives = "VELMOR_DRIVES=C=" + drive.root.string();
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(report[1], STDOUT_FILENO);
        close(report[0]);
        char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>("--check"), nullptr};
        char* envp[] = {const_cast<char*>(drives.c_str()), const_cast<char*>("SPDIR=C:\\SP"),
                        nullptr};
        execve(argv[0], argv, envp);
        _exit(127);
    }
    close(report[1]);
    usleep(500000); // the pipe is full, the report waits
    kill(pid, SIGTERM);
    const auto sent = std::chrono::steady_clock::now();
    int status = 0;
    waitpid(pid, &status, 0);
    close(report[0]);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(100));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143);
}

} // namespace

// With nothing set up, --check gives the guidance the form run gives; its words come in the
// locale's character set, and where that is not UTF-8 as the look-alikes the form draws.
TEST(VelmorCheck, LikeTheRunOnAFirstRunAndInTheLocalesCharacterSet) {
    ScratchDrive drive;
    const std::string root = drive.root.string();
    const std::string setSpDir = "set SPDIR to SP's folder as SP sees it (e.g. C:\\SP)";
    const std::string drivesTo =
        " to the DOS drives and their Linux folders (e.g. C=/home/op/dos); an example "
        "VELMOR.INI is in ";
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        std::string errStart;
    };
    const Case cases[] = {
        {"nothing set",
         {},
         "velmor: error 53: file not found: /Velmor.DO; SPDIR and VELMOR_DRIVES are not set: " +
             setSpDir + " and VELMOR_DRIVES" + drivesTo},
        {"a DOS SPDIR without drives",
         {"SPDIR=C:\\SP"},
         "velmor: error 68: drive C: is not set: VELMOR_DRIVES is not set; set VELMOR_DRIVES" +
             drivesTo},
        {"drives without SPDIR",
         {"VELMOR_DRIVES=C=" + root},
         "velmor: error 53: file not found: " + root + "/Velmor.DO; SPDIR is not set: " + setSpDir +
             "; an example VELMOR.INI is in "},
        {"both set", {"VELMOR_DRIVES=C=" + root, "SPDIR=C:\\SP"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ended e = runWithoutTerminal({"--check"}, c.environment, root);
        EXPECT_EQ(e.status, 2);
        if (c.errStart.empty())
            EXPECT_EQ(e.err, "velmor: error 53: file not found: " + root + "/SP/Velmor.DO\n");
        else
            EXPECT_TRUE(e.err.starts_with(c.errStart)) << e.err;
    }

    // A drive in a folder whose name code page 437 lacks (ā), a file name it has (ü).
    const std::string folder = root + "/\u0101";
    std::filesystem::create_directories(folder + "/SP");
    std::ofstream(folder + "/SP/Velmor.DO", std::ios::binary)
        << "Q0BOX\r\n>\r\n!!1>\r\nS INFO\r\n!!1Titel:\r\nNeu\r\n!!1>\r\n"
           "!!!C:\\GR\x81SSE.TXT \\Z\\r\r\n!!1>\r\nB\r\n!!*D\r\n";
    for (const char* locale : {"C.UTF-8", "C", "POSIX"}) {
        SCOPED_TRACE(locale);
        const bool utf8 = std::string(locale) == "C.UTF-8";
        const Ended e = runWithoutTerminal(
            {"--check"},
            {"VELMOR_DRIVES=C=" + folder, "SPDIR=C:\\SP", std::string("LC_ALL=") + locale}, root);
        EXPECT_EQ(e.status, 1);
        const std::string words = utf8 ? "1 Sendeblock, 1 Upload, 1 Empf\u00e4nger\n"
                                       : "1 Sendeblock, 1 Upload, 1 Empfanger\n";
        EXPECT_TRUE(e.out.starts_with("C:\\SP\\Velmor.DO: " + words)) << e.out;
        const std::string missing =
            utf8 ? "C:\\GR\u00fcSSE.TXT: fehlt (Block 1 S INFO) (Linux: " + folder +
                       "/GR\u00fcSSE.TXT)\n"
                 : "C:\\GRuSSE.TXT: fehlt (Block 1 S INFO) (Linux: " + root + "/?/GRuSSE.TXT)\n";
        EXPECT_TRUE(e.out.ends_with(missing)) << e.out;
        const auto plain = [](char ch) { return ch == '\n' || (ch >= 32 && ch < 127); };
        EXPECT_TRUE(utf8 || std::all_of(e.out.begin(), e.out.end(), plain)) << e.out;
    }
}

// velmor --check first settles what a run cut off while copying its script into the target
// left: the copy is done again, the earlier script kept, and one line says so; then the script
// that is now in place is checked.
TEST(VelmorCheck, ACutOffCopyIsDoneAgainFirst) {
    ScratchDrive drive("Q0MB;COL2;COL3;COL4;COL5;COL6\r\n");
    const std::string script = "!Q0ABC\r\nQ0MB\r\nCOL2\r\n!!1COL6\r\nCOL5\r\n!!*D\r\n";
    drive.write("SP/Velmor.DO", "!Q0ABC\r\nQ0MB\r\nCOL2\r\n!!1CO");
    drive.write("SP/Velmor.DO.complete", script);
    drive.write("SP/Velmor.DO.earlier", "old\r\n");
    const std::vector<std::string> env = {"VELMOR_DRIVES=C=" + drive.root.string(), "SPDIR=C:\\SP"};
    const Ended e = runWithoutTerminal({"--check"}, env, drive.root);
    EXPECT_EQ(e.status, 0) << e.out << e.err;
    const std::string sp = (drive.root / "SP").string();
    EXPECT_EQ(e.err, "velmor: " + sp +
                         "/Velmor.DO was cut off while the complete script of a run was copied "
                         "into it: it now holds that script, and its earlier content is in " +
                         sp + "/Velmor.DO.previous\n");
    EXPECT_EQ(drive.read("SP/Velmor.DO"), script);
    EXPECT_EQ(drive.read("SP/Velmor.DO.previous"), "old\r\n");
    EXPECT_FALSE(std::filesystem::exists(drive.root / "SP" / "Velmor.DO.complete"));
    EXPECT_FALSE(std::filesystem::exists(drive.root / "SP" / "Velmor.DO.$$$"));
}
