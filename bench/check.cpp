// SPDX-License-Identifier: GPL-3.0-or-later
// The check of a script, run as `velmor --check` in a child process, against `wc -l` of the same
// bytes: a text upload of 100 MB (its file is read through), and the million-block script (a
// .B01 series of 255 parts, the last with a DOS name, to 3,922 recipient passes; every part is
// there), a million text blocks whose files are all there, a typical script (3,000 blocks over 300
// files) and scripts of 1,000 to 10,000 blocks each naming a file of its own; and a 7PLUS series of
// 255 parts of 10 KB, each line with its CRCs, against `wc -l` of its part files. The files are in
// lower case, as on a Linux disk, while the script names them in upper case, as DOS does. The
// child's peak resident memory is the check's.
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench_support.h"
#include "check/sevenplus_part.h"

using namespace velmor::platform;
using namespace velmor::console;
using namespace velmor::check;

namespace {

constexpr int rounds = 5;

// Standard output into /dev/null, as `velmor --check >/dev/null` in a wrapper. Forked from a
// fresh small process (this program again, "--run"), so that the child's peak resident memory
// is its own and not what this one holds.
ChildRun runChildDirectly(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env) {
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int sink = open("/dev/null", O_WRONLY);
        dup2(sink, STDOUT_FILENO);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    return waitForChild(pid, start);
}

ChildRun runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<std::string> words = {"/proc/self/exe", "--run"};
    words.insert(words.end(), argv.begin(), argv.end());
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        std::vector<char*> args, envp;
        for (const std::string& w : words)
            args.push_back(const_cast<char*>(w.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    char text[128] = {};
    const ssize_t n = read(out[0], text, sizeof text - 1);
    close(out[0]);
    waitpid(pid, nullptr, 0);
    ChildRun run;
    if (n > 0) std::sscanf(text, "%lf %ld %d", &run.seconds, &run.peakKiB, &run.status);
    return run;
}

std::string hex(long long n) {
    char text[24];
    std::snprintf(text, sizeof text, "%02llX", n);
    return text;
}

struct Figures {
    double check = 0, wc = 0;
    long peakKiB = 0;
    int status = -1;
    double bytes = 0; // of the script
};

Figures measure(const std::string& binary, const std::string& script,
                const std::vector<std::string>& wcFiles, const std::vector<std::string>& env) {
    Figures f;
    std::vector<double> checks, wcs;
    for (int round = 0; round < rounds; ++round) {
        const ChildRun run = runChild({binary, "--check", script}, env);
        checks.push_back(run.seconds);
        f.peakKiB = std::max(f.peakKiB, run.peakKiB);
        f.status = run.status;
        std::vector<std::string> wc = {"/usr/bin/wc", "-l"};
        wc.insert(wc.end(), wcFiles.begin(), wcFiles.end());
        wcs.push_back(runChild(wc, env).seconds);
    }
    f.check = median(checks);
    f.wc = median(wcs);
    for (const std::string& file : wcFiles) {
        struct stat info {};
        if (stat(file.c_str(), &info) == 0) f.bytes += static_cast<double>(info.st_size);
    }
    return f;
}

Figures measure(const std::string& binary, const std::string& script, const std::string& wcFile,
                const std::vector<std::string>& env) {
    return measure(binary, script, std::vector<std::string>{wcFile}, env);
}

void report(const char* what, const Figures& f) {
    std::printf("  %-26s velmor --check %7.3f s, wc -l %7.3f s: %5.2f x, %5.2f GB/s, exit %d, "
                "peak RSS %.2f MiB\n",
                what, f.check, f.wc, f.check / f.wc, f.bytes / f.check / 1e9, f.status,
                f.peakKiB / 1024.0);
}

// How long `velmor --check` of `script` takes to end after SIGINT (Ctrl+C: there is no terminal)
// sent `delay` seconds after it started: the median over the rounds, -1 when the check had ended
// before the signal in any of them.
double secondsToInterrupt(const std::string& binary, const std::string& script,
                          const std::vector<std::string>& env, double delay) {
    std::vector<double> waits;
    for (int round = 0; round < rounds; ++round) {
        const pid_t pid = fork();
        if (pid == 0) {
            const int sink = open("/dev/null", O_WRONLY);
            dup2(sink, STDOUT_FILENO);
            std::vector<char*> envp;
            for (const std::string& e : env)
                envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            char* args[] = {const_cast<char*>(binary.c_str()), const_cast<char*>("--check"),
                            const_cast<char*>(script.c_str()), nullptr};
            execve(args[0], args, envp.data());
            _exit(127);
        }
        usleep(static_cast<useconds_t>(delay * 1e6));
        if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
        kill(pid, SIGINT);
        const Clock::time_point sent = Clock::now();
        waitpid(pid, nullptr, 0);
        waits.push_back(secondsSince(sent));
    }
    return median(waits);
}

// A script of text blocks, `files` files each sent to `perFile` recipients, one upload after
// the other; the files are there, in lower case as on a Linux disk.
std::string textScript(int files, int perFile) {
    std::string script = "Q0BOX\r\n>\r\n";
    for (int n = 0; n < files; ++n)
        for (int r = 1; r <= perFile; ++r)
            script += "!!1>\r\nS Q0R" + std::to_string(r) + "\r\n!!1Titel:\r\nNeues " +
                      std::to_string(n) + "\r\n!!1>\r\n!!!C:\\UPLOAD\\F" + std::to_string(n) +
                      ".TXT \\Z\\r\r\n";
    return script + "!!1>\r\nB\r\n!!*D\r\n";
}

// Columns 68-69: the CRC of columns 67 down to 1.
void addLineCheck(std::string& line) {
    const std::string backwards(line.rbegin(), line.rend());
    const unsigned check = sevenPlusCrc(backwards) & 0x7FFFu;
    line += sevenPlusCodeByte(check % 216);
    line += sevenPlusCodeByte(check / 216);
}

// A header, long-name or stop line of 62 bytes given its mark, check byte and line check.
std::string marked(std::string line, char fourth) {
    line.resize(62, ' ');
    line += "\xB0\xB1";
    line += '\xB2';
    line += fourth;
    line += sevenPlusCodeByte(sevenPlusCrc(line) % 216);
    addLineCheck(line);
    return line + "\r\n";
}

// Part `part` of a series of 255 as the encoder lays it out, with the CR LF line ends the
// mailboxes take whole: header, part 1's long-name line,
// `lines` code lines of pseudo-random code characters with their CRC, number and line check,
// and the stop line. Nothing decodes it to a file, but every check the decoder makes holds.
std::string sevenPlusPart(int part, int lines, unsigned& seed) {
    constexpr int parts = 255;
    const long long size = 62LL * lines * parts;
    char header[80];
    std::snprintf(header, sizeof header,
                  " go_7+. %03d of %03d PROG.ZIP     %07lld %04X %03X (7PLUS v2.2) ", part, parts,
                  size, lines * 64, lines);
    std::string bytes = marked(header, '*');
    if (part == 1) bytes += marked("/prog.zip/", '*');
    for (int n = 0; n < lines; ++n) {
        std::string line;
        for (int i = 0; i < 64; ++i) {
            seed = seed * 1103515245u + 12345u;
            line += sevenPlusCodeByte((seed >> 16) % 216);
        }
        const unsigned v = (sevenPlusCrc(line) & 0x3FFFu) | (static_cast<unsigned>(n) << 14);
        line += sevenPlusCodeByte(v % 216);
        line += sevenPlusCodeByte(v / 216 % 216);
        line += sevenPlusCodeByte(v / 216 / 216);
        addLineCheck(line);
        bytes += line + "\r\n";
    }
    return bytes + marked(" stop_7+. (PROG.P" + hex(part) + "/FF) [5E228A63]", '\xDB');
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--run") {
        std::vector<std::string> args(argv + 2, argv + argc), env;
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        const ChildRun run = runChildDirectly(args, env);
        std::printf("%f %ld %d\n", run.seconds, run.peakKiB, run.status);
        return 0;
    }
    const std::string binary = argc > 1 ? argv[1] : programFolder() + "/../velmor";
    ScratchDrive drive;
    const std::vector<std::string> env = {"VELMOR_DRIVES=C=" + drive.root, "SPDIR=C:\\SP",
                                          "VELMOR_LIMITS=size=999999999"};
    // 100 MB of text lines, CR LF, one block naming it.
    std::string text;
    for (int i = 0; text.size() < 100'000'000; ++i)
        text += "Zeile " + std::to_string(i) + ": Neuigkeiten vom Ortsverband, 73 de Q0VEL\r\n";
    drive.write("UPLOAD/big.txt", text);
    drive.write("SP/TEXT.DO", "Q0BOX\r\n>\r\n!!1>\r\nS INFO\r\n!!1Titel:\r\nNeu\r\n!!1>\r\n"
                              "!!!C:\\UPLOAD\\BIG.TXT \\Z\\r\r\n!!1>\r\nB\r\n!!*D\r\n");
    text.clear();
    text.shrink_to_fit();

    std::string script = "Q0BOX\r\n>\r\n";
    for (int r = 1; r <= 3922; ++r)
        for (long long n = 1; n <= 255; ++n)
            script += "!!1>\r\nS Q0" + std::to_string(r) + " @ Q0BOX\r\n!!1Titel:\r\nPROG.B" +
                      hex(n) + "/ 255\r\n!!1>\r\n!!SC:\\UPLOAD\\PROG.B" + hex(n) + "\r\n";
    script += "!!1>\r\nB\r\n!!*D\r\n";
    drive.write("SP/MILLION.DO", script);
    for (long long n = 1; n <= 255; ++n) {
        std::string part = hex(n);
        for (char& c : part)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        drive.write("UPLOAD/prog.b" + part, "b");
    }
    // A million text blocks whose 1,000 files are all there: nothing to report.
    script = "Q0BOX\r\n>\r\n";
    for (int r = 1; r <= 10; ++r)
        for (int n = 0; n < 100'000; ++n)
            script += "!!1>\r\nS Q0R" + std::to_string(r) + "\r\n!!1Titel:\r\nNeues " +
                      std::to_string(n) + "\r\n!!1>\r\n!!!C:\\UPLOAD\\N" +
                      std::to_string(n % 1000) + ".TXT \\Z\\r\r\n";
    script += "!!1>\r\nB\r\n!!*D\r\n";
    drive.write("SP/CLEAN.DO", script);
    for (int n = 0; n < 1000; ++n)
        drive.write("UPLOAD/n" + std::to_string(n) + ".txt", "Neuigkeiten\r\n");
    // Scripts as operators write them, their files in lower case: 300 files to 10 calls each;
    // 1,000, 4,000 and 10,000 files once each, for how the check grows with the files.
    for (int n = 0; n < 10'000; ++n)
        drive.write("UPLOAD/f" + std::to_string(n) + ".txt", "Neuigkeiten vom Ortsverband\r\n");
    drive.write("SP/TYPICAL.DO", textScript(300, 10));
    for (const int files : {1'000, 4'000, 10'000})
        drive.write("SP/F" + std::to_string(files) + ".DO", textScript(files, 1));
    // A 7PLUS series of 255 parts of 144 code lines (10,220 bytes each), sent as text.
    std::vector<std::string> partFiles;
    script = "Q0BOX\r\n>\r\n";
    unsigned seed = 5281;
    for (int part = 1; part <= 255; ++part) {
        std::string name = hex(part);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        drive.write("UPLOAD/series.p" + name, sevenPlusPart(part, 144, seed));
        partFiles.push_back(drive.root + "/UPLOAD/series.p" + name);
        script += "!!1>\r\nS SOFTW @ WW\r\n!!1Titel:\r\nPROG.P" + hex(part) +
                  "/255\r\n!!1>\r\n"
                  "!!!C:\\UPLOAD\\SERIES.P" +
                  hex(part) + " \\Z\\r\r\n";
    }
    drive.write("SP/SERIES.DO", script + "!!1>\r\nB\r\n!!*D\r\n");
    // The children are forked from here: what this process holds would count as theirs.
    script.clear();
    script.shrink_to_fit();

    std::printf("check of a script: median of %d runs\n", rounds);
    const auto scriptFile = [&](const std::string& name) { return drive.root + "/SP/" + name; };
    report("100 MB text upload", measure(binary, "TEXT.DO", drive.root + "/UPLOAD/big.txt", env));
    report("typical: 3,000 blocks", measure(binary, "TYPICAL.DO", scriptFile("TYPICAL.DO"), env));
    const Figures thousand = measure(binary, "F1000.DO", scriptFile("F1000.DO"), env);
    const Figures four = measure(binary, "F4000.DO", scriptFile("F4000.DO"), env);
    report("1,000 blocks, 1,000 files", thousand);
    report("4,000 blocks, 4,000 files", four);
    report("10,000 blocks and files", measure(binary, "F10000.DO", scriptFile("F10000.DO"), env));
    std::printf("  growth from 1,000 to 4,000 files: %.2f x (aim near 4)\n",
                four.check / thousand.check);
    const Figures series = measure(binary, "SERIES.DO", partFiles, env);
    report("7PLUS, 255 parts of 10 KB", series);
    std::printf("  (wc -l of the 255 part files; aim under 4 x; exit 0: every part passes)\n");
    report("million blocks, clean", measure(binary, "CLEAN.DO", scriptFile("CLEAN.DO"), env));
    report("million-block series", measure(binary, "MILLION.DO", scriptFile("MILLION.DO"), env));
    std::printf("  (aims: the text within 2 x wc -l; one reader at 0.5 GB/s or more on a million "
                "blocks)\n");
    std::printf("Ctrl+C during the check of the million-block series: median of %d\n", rounds);
    for (const double delay : {0.02, 0.05, 0.1}) {
        const double wait = secondsToInterrupt(binary, "MILLION.DO", env, delay);
        if (wait < 0)
            std::printf("  SIGINT after %3.0f ms: the check had ended before it\n", delay * 1e3);
        else
            std::printf("  SIGINT after %3.0f ms: ended %5.1f ms later (aim 100 ms at the most)\n",
                        delay * 1e3, wait * 1e3);
    }
    return 0;
}
