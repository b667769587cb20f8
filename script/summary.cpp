// SPDX-License-Identifier: GPL-3.0-or-later
#include "script/summary.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "console/console.h"
#include "platform/fileinfo.h"
#include "script/script.h"

namespace {

constexpr std::uint64_t frameData = 256;
constexpr std::uint64_t frameOverhead = 20;
// Part 256 would end in ".B100": no DOS name has a four-character extension, so SP can never
// open it, and a series of 1E30 parts costs 255 looks at most.
constexpr long long lastDosPart = 255;

// One look per distinct path, whatever uploads name it.
struct FileLooks {
    std::unordered_map<std::string, std::int64_t> sizes; // -1: not there

    // Misses are remembered like hits, so a missing file named by many uploads costs one look. An
    // empty file has size 0 and stays distinct from the -1 of a missing one.
    std::int64_t sizeOf(const std::string& dosPath) {
        const auto known = sizes.find(dosPath);
        if (known != sizes.end()) return known->second;
        std::uint64_t size = 0;
        const std::int64_t result =
            ordinaryFileSize(dosPath, size) ? static_cast<std::int64_t>(size) : -1;
        sizes.emplace(dosPath, result);
        return result;
    }
};

bool isSeries(FileKind kind) {
    return kind == FileKind::sevenPlusParts || kind == FileKind::binaryParts;
}

// `n` must not be negative, since the cast would turn it into a huge number. Zero takes the plural
// form: "0 Bytes".
std::string counted(long long n, const char* one, const char* many) {
    return germanNumber(static_cast<std::uint64_t>(n)) + " " + (n == 1 ? one : many);
}

// `before` + the path + `after`, the path cut so that the whole fits the row.
std::string withPath(const std::string& before, const std::string& path,
                     const std::string& after = "") {
    // The sizes are unsigned: without the test, fixed text longer than the row would wrap to an
    // enormous room and the path would not be cut at all.
    const std::size_t fixed = before.size() + after.size();
    const std::size_t room = fixed < summaryWidth ? summaryWidth - fixed : 0;
    return before + cutInTheMiddle(path, room) + after;
}

// The candidates are tried from longest to shortest: both speeds, then 1200 Bd alone, and the bare
// byte count if neither fits the row.
std::string airLine(const FileFigures& files) {
    const std::string bytes =
        "Zu senden: " + counted(static_cast<long long>(files.bytes), "Byte", "Bytes");
    const std::string slow = airtimeText(airSeconds(files.airBytes, 1200)) + " bei 1200 Bd";
    const std::string fast = airtimeText(airSeconds(files.airBytes, 9600)) + " bei 9600 Bd";
    // Only a run of terabytes needs the shorter forms.
    for (const std::string& line :
         {bytes + ", mindestens " + slow + ", " + fast, bytes + ", mindestens " + slow})
        if (line.size() <= summaryWidth) return line;
    return bytes;
}

} // namespace

std::uint64_t onAirBytes(std::uint64_t fileBytes) {
    // Rounds up to whole frames: 257 bytes need (257 + 255) / 256 = 2 frames, so 297 bytes go on
    // air. An empty file needs no frame and gives 0.
    const std::uint64_t frames = (fileBytes + frameData - 1) / frameData;
    return fileBytes + frames * frameOverhead;
}

double airSeconds(std::uint64_t airBytes, int baud) {
    // The conversion to double comes first, so fractions of a second survive for airtimeText: 297
    // bytes at 1200 baud give 1.98 s.
    return static_cast<double>(airBytes) * 8.0 / baud;
}

std::string airtimeText(double seconds) {
    const auto whole = static_cast<std::uint64_t>(std::floor(seconds));
    // A short bulletin takes well under ten seconds: "0 s" would tell the operator nothing.
    if (whole < 10 && seconds > 0) {
        // One decimal is tried first, and the second is used only when the tenths would read
        // "0,0". So 1.98 gives "1,9 s" and 0.0175 gives "0,01 s". The second round returns
        // whatever it finds, so the loop does not fall through.
        for (const int places : {1, 2}) {
            const double scale = places == 1 ? 10 : 100;
            const auto scaled = static_cast<std::uint64_t>(std::floor(seconds * scale));
            if (scaled == 0 && places == 1) continue;
            // The remainder drops the whole seconds: 19 tenths leave 9. Leading zeros are lost in
            // to_string, so the next statement pads them back, turning "5" hundredths into "05".
            const std::string fraction = std::to_string(scaled % static_cast<std::uint64_t>(scale));
            return std::to_string(whole) + "," +
                   std::string(static_cast<std::size_t>(places) - fraction.size(), '0') + fraction +
                   " s";
        }
    }
    if (whole < 60) return std::to_string(whole) + " s";
    if (whole < 10 * 3600) return germanNumber(whole / 60) + " min";
    // Takes the rest of the last hour in whole minutes: 40000 s is 11 h with 400 s left, hence "11
    // h 6 min".
    return germanNumber(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

std::string germanNumber(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Works from the right, so a dot inserted does not shift the places still to come: 1234567
    // becomes "1234.567", then "1.234.567". Stopping at 3 keeps a dot from the front of "123".
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, '.');
    return digits;
}

std::string cutInTheMiddle(const std::string& text, std::size_t width) {
    if (text.size() <= width) return text;
    // There is no room for dots and text together, so the beginning alone is kept.
    if (width <= 3) return text.substr(0, width);
    const std::size_t kept = width - 3;
    // An odd character goes to the beginning: width 10 keeps 7, four in front and three at the
    // end, with the dots between.
    const std::size_t tail = kept / 2;
    return text.substr(0, kept - tail) + "..." + text.substr(text.size() - tail);
}

FileFigures lookUpFiles(const RunSummary& summary) {
    FileFigures figures;
    FileLooks looks;
    // Uploads and parts are visited in script order, so the first path recorded here is the first
    // one missing; later calls only add to the count.
    const auto missing = [&figures](long long blocks, const std::string& path) {
        figures.missingBlocks += blocks;
        if (figures.firstMissing.empty()) figures.firstMissing = path;
    };
    for (const UploadRecord& upload : summary.uploads) {
        // The figures count blocks, not files: a file sent in three passes adds its size three
        // times, though it is looked up once.
        const auto passes = static_cast<std::uint64_t>(upload.passes);
        const bool series = isSeries(upload.kind);
        // An upload with no parts gives 0 here, so the loop is skipped and nothing is counted for
        // it.
        const long long looked = std::min(upload.parts, lastDosPart);
        for (long long n = 1; n <= looked; ++n) {
            const std::string path =
                series ? partPath(upload.filePath, partLetter(upload.kind), n) : upload.filePath;
            // A big folder makes each look-up a read of it: Ctrl+C and signals still count.
            checkForTermination();
            const std::int64_t size = looks.sizeOf(path);
            if (size < 0) {
                missing(upload.passes, path);
                continue;
            }
            figures.bytes += static_cast<std::uint64_t>(size) * passes;
            figures.airBytes += onAirBytes(static_cast<std::uint64_t>(size)) * passes;
        }
        // With 300 parts and two passes, (300 - 255) * 2 = 90 blocks are added as missing. The
        // path given is part 256, and it is shown only if no earlier file was missing.
        if (upload.parts > lastDosPart)
            missing((upload.parts - lastDosPart) * upload.passes,
                    partPath(upload.filePath, partLetter(upload.kind), lastDosPart + 1));
    }
    return figures;
}

std::array<std::string, 4> summaryLines(const RunState& state, const FileFigures& files) {
    const RunSummary& summary = state.summary;
    long long uploads = 0, skipped = 0;
    std::string firstSkipped;
    for (const UploadRecord& upload : summary.uploads) {
        // beginUpload adds the entry before a pass is written, so an entry without passes counts
        // neither as an upload nor as skipped.
        if (upload.passes == 0) continue;
        if (upload.parts > 0) {
            ++uploads;
            continue;
        }
        // The old value is tested, so only the first skipped path is kept for the last row.
        if (skipped++ == 0) firstSkipped = upload.filePath;
    }
    const long long recipients = static_cast<long long>(summary.recipients.size());
    std::array<std::string, 4> lines;
    // The path alone gives way when the row is too long. The literals are split after \x94 because
    // a hex escape swallows each hex digit that follows, and the "c" of "cke" is one; \x81 before
    // "b" is split for the same reason.
    lines[0] = withPath("", state.scriptPath,
                        ": " +
                            counted(summary.blocks, "Sendeblock",
                                    "Sendebl\x94"
                                    "cke") +
                            ", " + counted(uploads, "Upload", "Uploads") + ", " +
                            counted(recipients, "Empf\x84nger", "Empf\x84nger"));
    lines[1] = airLine(files);
    if (files.missingBlocks == 0)
        lines[2] = "Alle Dateien vorhanden.";
    else
        lines[2] = withPath("Achtung: " +
                                counted(files.missingBlocks, "Sendeblock",
                                        "Sendebl\x94"
                                        "cke") +
                                " ohne Datei, zuerst ",
                            files.firstMissing);
    // A skipped upload had at least one pass but no parts, such as a series whose count is below
    // 1.
    if (skipped == 0)
        // Whether every file is there is row 15's matter: this row speaks of uploads only.
        lines[3] = "Kein Upload \x81"
                   "bersprungen: die Befehlsdatei enth\x84lt alle Uploads.";
    else
        lines[3] = withPath(counted(skipped, "Upload", "Uploads") + " ohne Teile \x81"
                                                                    "bersprungen: ",
                            firstSkipped);
    return lines;
}
