// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a long command script: 40 uploads of a .B01 series of 255 parts (the last with a DOS
// name) to a list of 100 recipients, a million send blocks, written by the real run on the
// headless console in a child process.
// Against dd writing as many bytes to the same folder, with an fsync as Velmor's close does.
// The child's peak resident memory is the run's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench_support.h"

using namespace velmor::platform;
using namespace velmor::console;

namespace fs = std::filesystem;

namespace {

constexpr int rounds = 7;            // the disk varies from run to run; the median of seven settles
const char* const partCount = "255"; // the last part with a DOS name
constexpr int uploads = 40;          // to 100 calls each: 1,020,000 blocks

ChildRun runChild(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(args[0], args.data());
        _exit(127);
    }
    return waitForChild(pid, start);
}

// In the child: the whole run, exit status as the program would end.
int writeSeries(const std::string& root, const std::string& count) {
    useDrive(root);
    std::vector<std::string> answers = {"Q0BOX", "Q0ABC", ""};
    for (int upload = 0; upload < uploads; ++upload) {
        if (upload > 0) answers.insert(answers.end(), {"J", "J"});
        answers.insert(answers.end(), {"$$C:\\SP\\LIST100.TXT", "Q0BOX", "PROG.B01", count});
    }
    answers.push_back("N");
    return runHeadlessKeys(typedAnswers(answers).keys).status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return writeSeries(argv[2], argv[3]);

    ScratchDrive drive;
    std::string list;
    for (int i = 1; i <= 100; ++i)
        list += "Q0R" + std::to_string(i) + "\r\n";
    drive.write("SP/LIST100.TXT", list);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string script = drive.root + "/SP/Velmor.DO";
    const std::string ddOut = drive.root + "/SP/DD.OUT";

    const ChildRun small = runChild({self, "--child", drive.root, "1"});
    std::vector<double> velmor, dd;
    long peak = 0;
    std::uintmax_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        // Both write a new file: emptying the last round's 85 MB would cost Velmor alone.
        fs::remove(script);
        const ChildRun run = runChild({self, "--child", drive.root, partCount});
        // 3: the script is complete, and the check after it finds the parts missing.
        if (run.status != 0 && run.status != 3) {
            std::fprintf(stderr, "the run ended with status %d\n", run.status);
            return 1;
        }
        bytes = fs::file_size(script);
        velmor.push_back(run.seconds);
        peak = std::max(peak, run.peakKiB);
        const ChildRun copy = runChild({"/bin/dd", "if=/dev/zero", "of=" + ddOut, "bs=1M",
                                        "count=" + std::to_string(bytes), "iflag=count_bytes",
                                        "conv=fsync", "status=none"});
        if (copy.status != 0 || fs::file_size(ddOut) != bytes) {
            std::fprintf(stderr, "dd failed\n");
            return 1;
        }
        dd.push_back(copy.seconds);
        fs::remove(ddOut);
    }
    const double v = static_cast<double>(bytes) / median(velmor);
    const double d = static_cast<double>(bytes) / median(dd);
    std::printf("script writing: %d uploads of %s parts to 100 recipients, %ju bytes, median of "
                "%d runs\n",
                uploads, partCount, bytes, rounds);
    std::printf("  Velmor   %8.1f MB/s (%.3f s)\n", v / 1e6, median(velmor));
    std::printf("  dd bs=1M %8.1f MB/s (%.3f s)   Velmor/dd %5.2f x  (aim >= 0.75)\n", d / 1e6,
                median(dd), v / d);
    std::printf("  peak RSS %8.2f MiB (one part: %.2f MiB)  (aim <= 8)\n", peak / 1024.0,
                small.peakKiB / 1024.0);
    return 0;
}
