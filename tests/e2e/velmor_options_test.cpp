// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's options: --help and --version answer without a terminal and without any
// setup, every other argument that begins with "-" is refused, and "--" lets a script name
// begin with "-".
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "pty_session.h"
#include "velmor_session.h"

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

// The binary with no terminal anywhere: input from /dev/null, output and errors into pipes (or
// output into `outputFile`), started in `folder`.
Ended runWithoutTerminal(const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, const std::string& folder,
                         const char* outputFile = nullptr) {
    std::vector<std::string> words = {VELMOR_BINARY_PATH};
    words.insert(words.end(), args.begin(), args.end());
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
    EXPECT_EQ(drive.read("SP/-NEWS.$$$"), "Q0BOX\r\n>\r\n");
    EXPECT_FALSE(std::filesystem::exists(drive.root / "SP" / "-NEWS.DO"));
    EXPECT_FALSE(std::filesystem::exists(drive.root / "SP" / "Velmor.DO"));
}

} // namespace
