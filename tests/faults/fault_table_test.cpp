// SPDX-License-Identifier: GPL-3.0-or-later
// Whole headless runs against files and folders that really fail: the report on row 22, the exit
// status, and a command script that holds only complete lines of what was written before.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "headless_run.h"
#include "platform/paths.h"
#include "sp_drive.h"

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

// One plain upload of A.TXT, then "J", "J" and the answers of a second upload.
std::vector<InputEvent> secondUpload(const std::vector<std::string>& more) {
    std::vector<std::string> lines = {"Q0MB", "Q0ABC", "", "INFO", "", "A.TXT", "Neues", "J", "J"};
    lines.insert(lines.end(), more.begin(), more.end());
    return answers(lines);
}
const char* const firstBlock = "!!1COL3\r\nS INFO\r\n!!1COL4\r\nNeues\r\n!!1COL2\r\n"
                               "!!!C:\\SP\\A.TXT \\Z\\r\r\n";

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
    const std::vector<InputEvent> keys =
        answers({"Q0MB", "Q0ABC", "", "INFO", "", "PROG.B01", "3000", "N"});
    tmp.write("SP/VELMOR.INI", mailboxLine);
    const HeadlessRun whole = runHeadless(keys);
    ASSERT_EQ(whole.status, 0);
    const std::string complete = script();
    ASSERT_GT(complete.size(), 200'000u);

    Mount m;
    if (const std::string why = mountTmpfs(m, sp, "size=128k"); !why.empty()) GTEST_SKIP() << why;
    tmp.write("SP/VELMOR.INI", mailboxLine);
    const HeadlessRun run = runHeadless(keys);
    expectReport(run, 61);
    const std::string kept = script();
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), 128u * 1024);
    EXPECT_EQ(complete.compare(0, kept.size(), kept), 0) << "kept lines are the run's first ones";
    EXPECT_TRUE(kept.ends_with("\r\n"));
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
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        const HeadlessRun run = runHeadless(answers({"Q0MB"}));
        const std::string report = reportFor(75);
        const bool reported =
            rowText(run.screen, 22, 3, 2 + static_cast<int>(report.size())) == report;
        _exit(run.status == 1 && reported ? 0 : 101);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot become nobody to lose root's rights";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the run as nobody did not report error 75";
}

TEST_F(FaultRun, MissingListFile) {
    tmp.write("SP/VELMOR.INI", mailboxLine);
    tmp.write("SP/A.TXT", "a\r\n");
    const HeadlessRun run = runHeadless(secondUpload({"$$C:\\SP\\NOLIST.TXT"}));
    expectReport(run, 53, "C:\\SP\\NOLIST.TXT");
    EXPECT_EQ(script(), std::string(header) + firstBlock);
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
    EXPECT_EQ(script(), std::string(header) + firstBlock);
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
    EXPECT_EQ(script(), std::string(header) + firstBlock);
    ASSERT_GT(before, 0);
    EXPECT_LT(peak - before, 16 * 1024)
        << "peak resident memory grew by " << peak - before << " KiB";
}

} // namespace
