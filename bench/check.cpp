// SPDX-License-Identifier: GPL-3.0-or-later
// The check of a script, run as `velmor --check` in a child process, against `wc -l` of the same
// bytes: a text upload of 100 MB (its file is read through), and the million-block script (a
// .B01 series of 100,000 parts to 10 recipients, as the script-writing benchmark writes it; parts
// 1-255 are there, the rest have no DOS name and each is a problem on a line of its own), and a
// million text blocks whose files are all there. The child's peak resident memory is the check's.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench_support.h"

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
};

Figures measure(const std::string& binary, const std::string& script, const std::string& wcFile,
                const std::vector<std::string>& env) {
    Figures f;
    std::vector<double> checks, wcs;
    for (int round = 0; round < rounds; ++round) {
        const ChildRun run = runChild({binary, "--check", script}, env);
        checks.push_back(run.seconds);
        f.peakKiB = std::max(f.peakKiB, run.peakKiB);
        f.status = run.status;
        wcs.push_back(runChild({"/usr/bin/wc", "-l", wcFile}, env).seconds);
    }
    f.check = median(checks);
    f.wc = median(wcs);
    return f;
}

void report(const char* what, const Figures& f, double aim) {
    std::printf("  %-22s velmor --check %7.3f s, wc -l %7.3f s: %5.2f x (aim <= %.0f), exit %d, "
                "peak RSS %.2f MiB (aim <= 8)\n",
                what, f.check, f.wc, f.check / f.wc, aim, f.status, f.peakKiB / 1024.0);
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
    drive.write("UPLOAD/BIG.TXT", text);
    drive.write("SP/TEXT.DO", "Q0BOX\r\n>\r\n!!1>\r\nS INFO\r\n!!1Titel:\r\nNeu\r\n!!1>\r\n"
                              "!!!C:\\UPLOAD\\BIG.TXT \\Z\\r\r\n!!1>\r\nB\r\n!!*D\r\n");
    text.clear();
    text.shrink_to_fit();

    std::string script = "Q0BOX\r\n>\r\n";
    for (int r = 1; r <= 10; ++r)
        for (long long n = 1; n <= 100'000; ++n)
            script += "!!1>\r\nS Q0R" + std::to_string(r) + " @ Q0BOX\r\n!!1Titel:\r\nPROG.B" +
                      hex(n) + "/ 100000\r\n!!1>\r\n!!SC:\\UPLOAD\\PROG.B" + hex(n) + "\r\n";
    script += "!!1>\r\nB\r\n!!*D\r\n";
    drive.write("SP/MILLION.DO", script);
    for (long long n = 1; n <= 255; ++n)
        drive.write("UPLOAD/PROG.B" + hex(n), "b");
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
        drive.write("UPLOAD/N" + std::to_string(n) + ".TXT", "Neuigkeiten\r\n");
    // The children are forked from here: what this process holds would count as theirs.
    script.clear();
    script.shrink_to_fit();

    std::printf("check of a script: median of %d runs\n", rounds);
    report("100 MB text upload", measure(binary, "TEXT.DO", drive.root + "/UPLOAD/BIG.TXT", env),
           2);
    report("million blocks, clean", measure(binary, "CLEAN.DO", drive.root + "/SP/CLEAN.DO", env),
           3);
    report("million-block series",
           measure(binary, "MILLION.DO", drive.root + "/SP/MILLION.DO", env), 3);
    return 0;
}
