// SPDX-License-Identifier: GPL-3.0-or-later
// Whole headless runs against files and folders that really fail: the report on row 22, the exit
// status, and a command script that holds only complete lines of what was written before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "headless_run.h"
#include "platform/paths.h"
#include "sp_drive.h"
#include "support/as_nobody.h"
#include "tempdir.h"

using namespace velmor::platform;

namespace {

namespace fs = std::filesystem;

const char* const mailboxLine = "Q0MB;COL2;COL3;COL4;COL5;COL6\r\n";
const char* const header = "!Q0ABC\r\nQ0MB\r\nCOL2\r\n";

std::string reportFor(int code, const std::string& path = {}) {
    if (code == 53) return "*** Datei " + path + " nicht vorhanden ***";
    return "*** Im Programm Velmor ist Fehler  " + std::to_string(code) + "  aufgetreten ***";
}

void expectReport(const HeadlessRun& run, int code, const std::string& path = {}) {
    const std::string report = reportFor(code, path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(rowText(run.screen, 22, 3, 2 + static_cast<int>(report.size())), report);
}

// A list or 7PLUS file that cannot be opened: the report's words under its field (row 8 or 12),
// and the field asked again; the keys run out there.
void expectAskedAgain(const HeadlessRun& run, int fieldRow, int code,
                      const std::string& path = {}) {
    const std::string report = reportFor(code, path);
    EXPECT_EQ(run.status, 130);
    EXPECT_EQ(rowText(run.screen, fieldRow + 1, 3, 2 + static_cast<int>(report.size())), report);
}

// A mount of our own, taken down again however the test ends.
struct Mount {
    std::string target; // empty when nothing is mounted
    ~Mount() {
        if (!target.empty()) umount2(target.c_str(), MNT_DETACH);
    }
};

// An empty string when the mount worked, else why not.
std::string mountTmpfs(Mount& m, const std::string& target, const std::string& options) {
    if (mount("tmpfs", target.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    m.target = target;
    return {};
}

std::string mountReadOnly(Mount& m, const std::string& folder) {
    if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return std::string("cannot bind-mount here: ") + std::strerror(errno);
    m.target = folder;
    if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return std::string("cannot remount read-only: ") + std::strerror(errno);
    return {};
}

long residentKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// Bytes this process has read with read() and its kin.
long bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string field;
    long value = -1;
    while (io >> field >> value)
        if (field == "rchar:") return value;
    return -1;
}

using FaultRun = SpDriveTest;

// A long series as a run writes one: its 255 parts (the last with a DOS name) to the `calls`
// calls of C:\CALLS.TXT, some 18 KB a call.
std::vector<InputEvent> longSeries(const TempDir& tmp, int calls) {
    std::string list;
    for (int i = 0; i < calls; ++i)
        list += "Q0C" + std::to_string(100 + i) + "\r\n";
    tmp.write("CALLS.TXT", list);
    return answers({"Q0MB", "Q0ABC", "", "$$C:\\CALLS.TXT", "", "PROG.B01", "255", "N"});
}

// One plain upload of A.TXT, then "J", "J" and the answers of a second upload.
std::vector<InputEvent> secondUpload(const std::vector<std::string>& more) {
    std::vector<std::string> lines = {"Q0MB", "Q0ABC", "", "INFO", "", "A.TXT", "Neues", "J", "J"};
    lines.insert(lines.end(), more.begin(), more.end());
    return answers(lines);
}
const char* const firstBlock = "!!1COL3\r\nS INFO\r\n!!1COL4\r\nNeues\r\n!!1COL2\r\n"
                               "!!!C:\\SP\\A.TXT \\Z\\r\r\n";

// The exit status of `body` run in a child process, or -1 when it has not ended within `limit`
// (the child is then killed): a read that waits for ever fails the test instead of hanging it.
int exitWithin(std::chrono::milliseconds limit, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return -2;
    if (child == 0) _exit(body());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

// What kind of thing stands where a file to read is expected.
enum class InputKind { idleFifo, randomDevice, terminal, directory, socket, linkLoop };

struct InputKindCase {
    const char* name;
    InputKind kind;
};

const InputKindCase inputKinds[] = {
    {"FIFO with an idle writer", InputKind::idleFifo},
    {"/dev/urandom", InputKind::randomDevice},
    {"/dev/tty", InputKind::terminal},
    {"directory", InputKind::directory},
    {"socket", InputKind::socket},
    {"symlink loop", InputKind::linkLoop},
};

// Puts a thing of `kind` at `path`; the descriptors it needs (the FIFO's writer, the socket)
// stay open in `held` until the test closes them.
void placeInput(InputKind kind, const std::string& path, std::vector<int>& held) {
    switch (kind) {
    case InputKind::idleFifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        held.push_back(open(path.c_str(), O_RDWR | O_NONBLOCK)); // a writer that never writes
        ASSERT_GE(held.back(), 0);
        break;
    case InputKind::randomDevice: fs::create_symlink("/dev/urandom", path); break;
    case InputKind::terminal: fs::create_symlink("/dev/tty", path); break;
    case InputKind::directory: fs::create_directories(path); break;
    case InputKind::socket: {
        held.push_back(socket(AF_UNIX, SOCK_STREAM, 0));
        ASSERT_GE(held.back(), 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof address.sun_path);
        path.copy(address.sun_path, path.size());
        ASSERT_EQ(bind(held.back(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        break;
    }
    case InputKind::linkLoop: fs::create_symlink(fs::path(path).filename(), path); break;
    }
}

// Only ordinary files are read: anything else where the configuration, a list file or a 7PLUS
// file is expected ends the run with 75 at once, before a read could wait or run for ever.
TEST_F(FaultRun, InputThatIsNoOrdinaryFileIsRefusedAtOnce) {
    struct Role {
        const char* name;
        const char* file; // below C:\SP
        std::vector<InputEvent> keys;
        std::string script; // what the unfinished script holds afterwards
        int row;            // of the report: 22 for the error report, else below the field
        int status;         // 1 after the error report, 130 where the keys run out
    };
    const Role roles[] = {
        {"as VELMOR.INI", "VELMOR.INI", answers({"Q0MB"}), "", 22, 1},
        {"as the list file", "LISTE.TXT", secondUpload({"$$C:\\SP\\LISTE.TXT"}),
         std::string(header) + firstBlock, 9, 130},
        {"as the 7PLUS file", "PROG.7PL", secondUpload({"INFO", "", "PROG.7PL"}),
         std::string(header) + firstBlock, 13, 130},
    };
    for (const Role& role : roles)
        for (const InputKindCase& k : inputKinds) {
            SCOPED_TRACE(std::string(k.name) + " " + role.name);
            fs::remove_all(sp);
            fs::create_directories(sp);
            if (std::string(role.file) != "VELMOR.INI") tmp.write("SP/VELMOR.INI", mailboxLine);
            std::vector<int> held;
            placeInput(k.kind, sp + "/" + role.file, held);
            const int verdict = exitWithin(std::chrono::seconds(1), [&] {
                const HeadlessRun run = runHeadless(role.keys);
                const std::string report = reportFor(75);
                if (run.status != role.status) return 10;
                if (rowText(run.screen, role.row, 3, 2 + static_cast<int>(report.size())) != report)
                    return 11;
                return unfinished() == role.script && !scriptExists() ? 0 : 12;
            });
            for (const int fd : held)
                close(fd);
            EXPECT_NE(verdict, -1) << "still reading after a second";
            EXPECT_NE(verdict, 10) << "the run did not end as it should";
            EXPECT_NE(verdict, 11) << "the report is not error 75";
            EXPECT_NE(verdict, 12) << "the script is not what was written before";
            EXPECT_EQ(verdict, 0);
        }
}

// Nothing typed, configured or picked reaches a file outside the drive's folder: from the
// drive's root ".." goes nowhere, so a path climbing towards a folder next to the drive names
// nothing. The folder outside holds a recipient list, a 7PLUS file and a text.
TEST_F(FaultRun, NoPathLeavesTheDrive) {
    TempDir outside;
    outside.write("LISTE.TXT", "Q0SECRET\r\n");
    outside.write("PICK/SECRET.7PL", " go_7+. 001 of 001 GEHEIM.ZIP    0000100 0010 001\r\n");
    // From wherever the tests run, far enough up to reach Linux's root, then down to it.
    std::string climb;
    for (int i = 0; i < 30; ++i)
        climb += "..\\";
    std::string there = outside.path.substr(1);
    std::replace(there.begin(), there.end(), '/', '\\');
    const std::string up = climb + there;

    const auto noSecretSeen = [](const HeadlessRun& run, const std::string& script) {
        for (int i = 1; i <= run.state.listing.listLength; ++i) {
            EXPECT_EQ(run.state.listing.cells[i].find("SECRET"), std::string::npos) << i;
            EXPECT_EQ(run.state.listing.cells[i].find("LISTE"), std::string::npos) << i;
        }
        EXPECT_EQ(script.find("SECRET"), std::string::npos);
        EXPECT_EQ(script.find("GEHEIM"), std::string::npos);
        EXPECT_EQ(run.state.recipients.entries[1].find("SECRET"), std::string::npos);
    };
    struct Case {
        const char* name;
        std::string dpath; // $DPATH= of VELMOR.INI, empty for none
        std::vector<InputEvent> keys;
        int status;
        int code; // the report's, 0 for none
    };
    // A list file that cannot be opened is asked again (the keys run out there), and so is a
    // directory that is not there. The picker's folder is the drive's own of that name, empty.
    const std::vector<InputEvent> pickThenType =
        answers({"Q0MB", "Q0ABC", up + "\\PICK", "INFO", "", ""});
    std::vector<InputEvent> picker = pickThenType;
    picker.push_back(pressed(keyEnter)); // the first cell of the picker
    for (const InputEvent& key : answers({"A.TXT", "Titel", "N"}))
        picker.push_back(key);
    const Case cases[] = {
        {"relative list file", "", secondUpload({"$$" + up + "\\LISTE.TXT"}), 130, 0},
        {"drive-relative list file", "", secondUpload({"$$C:" + up + "\\LISTE.TXT"}), 130, 0},
        {"rooted list file", "", secondUpload({"$$\\" + up + "\\LISTE.TXT"}), 130, 0},
        {"$DPATH", up, answers({"Q0MB", "Q0ABC", "", "INFO", "", ""}), 130, 0},
        {"directory answer", "", answers({"Q0MB", "Q0ABC", up, "INFO", "", ""}), 130, 0},
        {"picker", "", picker, 3, 0}, // A.TXT is not there: the check says so
    };
    tmp.makeDir(outside.path.substr(1) + "/PICK");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tmp.write("SP/VELMOR.INI",
                  (c.dpath.empty() ? "" : "$DPATH=" + c.dpath + "\r\n") + mailboxLine);
        forgetUnfinishedRun();
        const HeadlessRun run = runHeadless(c.keys);
        EXPECT_EQ(run.status, c.status);
        if (c.code != 0) expectReport(run, c.code);
        noSecretSeen(run, script() + unfinished());
    }
}

// DOS takes these names for devices: SP would print the script or send it to a port instead of
// reading it. Refused with 64 when the script is created, and nothing of the name is made.
TEST_F(FaultRun, ScriptNamedAsADeviceIsRefused) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    for (const char* name : {"CON", "nul", "PRN.DO", "aux", "COM1", "lpt9.txt", "CON  "}) {
        SCOPED_TRACE(name);
        const HeadlessRun run = runHeadless(answers({"Q0MB", "Q0ABC", ""}), name);
        expectReport(run, 64);
        std::vector<std::string> made;
        for (const fs::directory_entry& e : fs::directory_iterator(sp))
            made.push_back(e.path().filename().string());
        EXPECT_EQ(made, std::vector<std::string>{"VELMOR.INI"});
    }
}

TEST_F(FaultRun, ScriptOnAFullDevice) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    fs::create_symlink("/dev/full", sp + "/FULL");
    const HeadlessRun run =
        runHeadless(answers({"Q0MB", "Q0ABC", "", "INFO", "", "A.TXT", "t", "N"}), "full");
    expectReport(run, 61);
}

// A folder that fills up in the middle of a long series: the script is cut back to the last
// whole line, never left with half of one for SP to send.
TEST_F(FaultRun, ScriptOnAFileSystemThatFillsUp) {
    const std::vector<InputEvent> keys = longSeries(tmp, 14);
    tmp.write("SP/VELMOR.INI", mailboxLine);
    const HeadlessRun whole = runHeadless(keys);
    ASSERT_EQ(whole.status, 3) << "the parts are not there";
    const std::string complete = script();
    ASSERT_GT(complete.size(), 200'000u);

    Mount m;
    if (const std::string why = mountTmpfs(m, sp, "size=128k"); !why.empty()) GTEST_SKIP() << why;
    tmp.write("SP/VELMOR.INI", mailboxLine);
    const HeadlessRun run = runHeadless(keys);
    expectReport(run, 61);
    EXPECT_FALSE(scriptExists());
    const std::string kept = unfinished();
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), 128u * 1024);
    EXPECT_EQ(complete.compare(0, kept.size(), kept), 0) << "kept lines are the run's first ones";
    EXPECT_TRUE(kept.ends_with("\r\n"));
}

// The line on standard error names what really failed, and where: $TMPDIR where the side file
// had to go there, the file a link points to, a FIFO that nobody reads; not the script's name.
TEST_F(FaultRun, TheLineNamesWhatReallyFailed) {
    const char* saved = std::getenv("TMPDIR");
    const std::string before = saved ? saved : "";
    const std::string spare = tmp.makeDir("spare");
    const std::vector<InputEvent> toTheScript = answers({"Q0MB", "Q0ABC", ""});
    const std::vector<InputEvent> oneUpload =
        answers({"Q0MB", "Q0ABC", "", "INFO", "", "A.TXT", "Titel"});
    struct Case {
        const char* what;
        std::function<std::string()> setUp; // gives $TMPDIR, empty to leave it
        const std::vector<InputEvent>& keys;
        int code;
        std::string line; // the start of the line
    };
    Mount full;
    const auto sideTaken = [&] { fs::create_directory(sp + "/Velmor.DO.$$$"); };
    const Case cases[] = {
        {"$TMPDIR missing",
         [&] {
             sideTaken();
             return tmp.path + "/gone";
         },
         toTheScript, 76, "velmor: error 76: folder not found: " + tmp.path + "/gone ($TMPDIR)"},
        {"$TMPDIR full",
         [&] {
             sideTaken();
             if (!mountTmpfs(full, spare, "size=8k").empty()) return std::string("skip");
             std::ofstream(spare + "/filler") << std::string(8 * 1024, 'x');
             return spare;
         },
         oneUpload, 61,
         "velmor: error 61: disk full or file too large: " + spare + "/Velmor.DO.$$$."},
        {"a link into a missing folder",
         [&] {
             fs::create_symlink("../missing/real.do", sp + "/Velmor.DO");
             return std::string();
         },
         toTheScript, 76,
         "velmor: error 76: folder not found: " + tmp.path + "/missing/real.do (where " + sp +
             "/Velmor.DO points)"},
        {"a FIFO that nobody reads",
         [&] {
             mkfifo((sp + "/Velmor.DO").c_str(), 0600);
             return std::string();
         },
         toTheScript, 68, "velmor: error 68: no program reads this FIFO: " + sp + "/Velmor.DO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(sp);
        fs::create_directory(sp);
        tmp.write("SP/VELMOR.INI", mailboxLine);
        tmp.write("SP/A.TXT", "a\r\n");
        const std::string tmpdir = c.setUp();
        if (tmpdir == "skip") continue;
        if (!tmpdir.empty()) setenv("TMPDIR", tmpdir.c_str(), 1);
        const HeadlessRun run = runHeadless(c.keys);
        if (saved)
            setenv("TMPDIR", before.c_str(), 1);
        else
            unsetenv("TMPDIR");
        expectReport(run, c.code);
        EXPECT_TRUE(run.explanation.starts_with(c.line)) << run.explanation;
    }
}

// A target with a second link is written into: where the disk has room for the side file but not
// for the target as well, the copy fails with 61, the target keeps its earlier bytes, and the line
// says where the complete script is. The next start, with room again, puts it in place and says
// so before anything is asked.
TEST_F(FaultRun, AFailedCopyIsPutInPlaceByTheNextStart) {
    const std::vector<InputEvent> keys = longSeries(tmp, 14);
    Mount m;
    if (const std::string why = mountTmpfs(m, sp, "size=640k"); !why.empty()) GTEST_SKIP() << why;
    tmp.write("SP/VELMOR.INI", mailboxLine);
    const std::string target = tmp.write("SP/Velmor.DO", "old\r\n");
    ASSERT_EQ(link(target.c_str(), (sp + "/OTHER.DO").c_str()), 0);
    // The series' script is some 250 KB: room for it once, not twice.
    std::ofstream(sp + "/filler") << std::string(300 * 1024, 'x');
    const HeadlessRun run = runHeadless(keys);
    expectReport(run, 61);
    EXPECT_EQ(script(), "old\r\n");
    EXPECT_EQ(script("SP/OTHER.DO"), "old\r\n");
    EXPECT_TRUE(run.explanation.ends_with("; " + target +
                                          " keeps its earlier content, the complete script is in " +
                                          target + ".complete"))
        << run.explanation;
    const std::string complete = unfinished("SP/Velmor.DO.complete");
    ASSERT_TRUE(complete.ends_with("COL5\r\n!!*D\r\n"));

    fs::remove(sp + "/filler");
    const HeadlessRun next = runHeadless({});
    EXPECT_EQ(next.status, 130); // no question: the keys run out at the mailbox
    EXPECT_EQ(script(), complete);
    EXPECT_EQ(script("SP/OTHER.DO"), complete);
    EXPECT_FALSE(scriptExists("SP/Velmor.DO.complete"));
    EXPECT_FALSE(scriptExists("SP/Velmor.DO.$$$"));
    EXPECT_EQ(next.state.script.notes,
              std::vector<std::string>{"velmor: " + target +
                                       " now holds the complete script of a run that was cut "
                                       "off while putting it in place"});
}

// A script that is a FIFO whose reader goes away in the middle of a long series: the write
// fails with a broken pipe, which the report names (57), instead of killing the run by SIGPIPE.
TEST_F(FaultRun, ScriptIntoAPipeWhoseReaderQuits) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    const std::string fifo = sp + "/PIPE.DO";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading and writing, so the script's non-blocking open finds a reader at once.
    const int reader = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::thread drain([reader] {
        char chunk[4096];
        std::size_t total = 0;
        while (total < 100'000) {
            const ssize_t n = read(reader, chunk, sizeof chunk);
            if (n <= 0) break;
            total += static_cast<std::size_t>(n);
        }
        close(reader);
    });
    // The program ignores SIGPIPE at start-up; a headless run has no terminal to do it.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    const HeadlessRun run = runHeadless(longSeries(tmp, 100), "pipe.do");
    sigaction(SIGPIPE, &previous, nullptr);
    drain.join();
    expectReport(run, 57);
}

// A script written into a FIFO is complete once its reader has it all, but there is nothing to
// read back: the exit screen says the check could not be made, no error report.
TEST_F(FaultRun, ScriptIntoAPipeIsNotCheckedAfterwards) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    const std::string fifo = sp + "/PIPE.DO";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string received;
    std::thread drain([reader, &received] {
        char chunk[4096];
        while (!received.ends_with("!!*D\r\n")) {
            const ssize_t n = read(reader, chunk, sizeof chunk);
            if (n <= 0) break;
            received.append(chunk, static_cast<std::size_t>(n));
        }
        close(reader);
    });
    const HeadlessRun run =
        runHeadless(answers({"Q0MB", "Q0ABC", "", "INFO", "", "A.TXT", "Neu", "N"}), "pipe.do");
    drain.join();
    EXPECT_TRUE(received.ends_with("!!*D\r\n"));
    EXPECT_EQ(run.status, 3) << run.explanation;
    EXPECT_EQ(rowText(run.screen, 15, 5, 80).substr(0, 50),
              "Die Befehlsdatei ist nicht wieder lesbar (Fehler 7");
}

TEST_F(FaultRun, ReadOnlySpFolder) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    Mount m;
    if (const std::string why = mountReadOnly(m, sp); !why.empty()) GTEST_SKIP() << why;
    const HeadlessRun run = runHeadless(answers({"Q0MB", "Q0ABC", ""}));
    expectReport(run, 70);
    EXPECT_FALSE(scriptExists());
}

TEST_F(FaultRun, ConfigurationThatIsADirectory) {
    tmp.makeDir("SP/VELMOR.INI");
    const HeadlessRun run = runHeadless(answers({"Q0MB"}));
    expectReport(run, 75);
    EXPECT_FALSE(scriptExists());
}

// Permission bits do not stop root, so the run goes to a child that is nobody.
TEST_F(FaultRun, UnreadableConfiguration) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    chmod((sp + "/VELMOR.INI").c_str(), 0);
    const bool root = geteuid() == 0;
    if (!root) {
        expectReport(runHeadless(answers({"Q0MB"})), 75);
        return;
    }
    for (const std::string& dir : {tmp.path, sp})
        chmod(dir.c_str(), 0755);
    const int reported = exitAsNobody([&] {
        const HeadlessRun run = runHeadless(answers({"Q0MB"}));
        const std::string report = reportFor(75);
        return run.status == 1 &&
                       rowText(run.screen, 22, 3, 2 + static_cast<int>(report.size())) == report
                   ? 0
                   : 1;
    });
    if (reported == cannotBecomeNobody)
        GTEST_SKIP() << "cannot become nobody to lose root's rights";
    EXPECT_EQ(reported, 0) << "the run as nobody did not report error 75";
}

TEST_F(FaultRun, MissingListFile) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/A.TXT", "a\r\n");
    const HeadlessRun run = runHeadless(secondUpload({"$$C:\\SP\\NOLIST.TXT"}));
    expectAskedAgain(run, 8, 53, "C:\\SP\\NOLIST.TXT");
    EXPECT_EQ(unfinished(), std::string(header) + firstBlock);
    EXPECT_FALSE(scriptExists());
}

// A list of a million lines is refused after its hundredth, without reading the rest.
TEST_F(FaultRun, ListFileOfAMillionLines) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    std::string list;
    for (int i = 0; i < 1'000'000; ++i)
        list += "Q0R" + std::to_string(i) + "\r\n";
    tmp.write("SP/LISTE.TXT", list);
    const long before = bytesRead();
    const HeadlessRun run = runHeadless(secondUpload({"$$C:\\SP\\LISTE.TXT"}));
    expectReport(run, 9);
    EXPECT_EQ(unfinished(), std::string(header) + firstBlock);
    EXPECT_FALSE(scriptExists());
    EXPECT_LT(bytesRead() - before, 1'000'000) << "the list was read further than needed";
}

// 200 MB of zeros and no line end: error 14 after 32,767 bytes, and memory stays small.
TEST_F(FaultRun, SevenPlusFileWithoutALineEnd) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/A.TXT", "a\r\n");
    const int fd = open((sp + "/HUGE.7PL").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 200LL * 1000 * 1000), 0);
    close(fd);
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
    const long before = residentKiB("VmRSS:");
    const long readBefore = bytesRead();
    const HeadlessRun run = runHeadless(secondUpload({"INFO", "", "HUGE.7PL"}));
    const long peak = residentKiB("VmHWM:");
    EXPECT_LT(bytesRead() - readBefore, 1'000'000) << "the file was read further than needed";
    expectReport(run, 14);
    EXPECT_EQ(unfinished(), std::string(header) + firstBlock);
    EXPECT_FALSE(scriptExists());
    ASSERT_GT(before, 0);
    EXPECT_LT(peak - before, 16 * 1024)
        << "peak resident memory grew by " << peak - before << " KiB";
}

} // namespace
