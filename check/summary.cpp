// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/summary.h"

#include <algorithm>

#include <cmath>
#include <vector>

#include "check/check.h"

namespace velmor::check {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

namespace {

// Turns the figures of a finished check into German text in code page 437, either as four screen
// rows or as the opening lines of a report. Sizes pass through the airtime functions to become
// seconds and then short texts, while the number of problems decides which wording the last rows
// take. Screen rows are fitted to summaryWidth by shortening or dropping parts, whereas the report
// keeps its lines whole. No state is kept between calls, so the functions can be called in any
// order.
constexpr std::uint64_t frameData = 256;
constexpr std::uint64_t frameOverhead = 20;

// Only exactly 1 takes the singular, so zero reads "0 Uploads". The count must not be negative,
// because the cast would turn it into a huge number.
std::string counted(long long n, const char* one, const char* many) {
    return germanNumber(static_cast<std::uint64_t>(n)) + " " + (n == 1 ? one : many);
}

// `before` + the path + `after`, the path cut so that the whole fits the row.
std::string withPath(const std::string& before, const std::string& path,
                     const std::string& after = "") {
    // The sum is compared before subtracting because the sizes are unsigned and a longer fixed
    // text would wrap. With no room left, the final substr cuts the fixed text itself.
    const std::size_t fixed = before.size() + after.size();
    const std::size_t room = fixed < summaryWidth ? summaryWidth - fixed : 0;
    return (before + cutPath(path, room) + after).substr(0, summaryWidth);
}

// `before` and the command whole; where it does not fit, the command without the script's name.
std::string commandRow(const std::string& before, const std::string& command) {
    // The replacement is not measured again: it has 45 characters, so `before` may have at most
    // 31.
    if (before.size() + command.size() <= summaryWidth) return before + command;
    return before + "velmor --check mit dem Namen der Befehlsdatei";
}

// The literal is split after \x94 because a hex escape takes every hex digit that follows, and the
// "c" of "cke" is one. "Empf\x84nger" needs no split, since "n" is no hex digit.
std::string contentsText(const ScriptCheck& check) {
    return ": " +
           counted(check.blocks, "Sendeblock",
                   "Sendebl\x94"
                   "cke") +
           ", " + counted(check.uploads, "Upload", "Uploads") + ", " +
           counted(check.recipients, "Empf\x84nger", "Empf\x84nger");
}

// The byte count is the files' own size, but the times come from airBytes. The wordings are tried
// from longest to shortest, and if none fits the times are dropped rather than cut.
std::string airLine(const ScriptCheck& check) {
    const std::string bytes =
        "Zu senden: " + counted(static_cast<long long>(check.bytes), "Byte", "Bytes");
    const std::string slow = airtimeText(airSeconds(check.airBytes, 1200));
    const std::string fast = airtimeText(airSeconds(check.airBytes, 9600));
    // The shorter form keeps both rates up to 10 GB and beyond.
    for (const std::string& line :
         {bytes + ", mindestens " + slow + " bei 1200 Bd, " + fast + " bei 9600 Bd",
          bytes + ", mind. " + slow + " bei 1200 Bd, " + fast + " bei 9600 Bd",
          bytes + "; 1200 Bd: ab " + slow + ", 9600 Bd: ab " + fast})
        if (line.size() <= summaryWidth) return line;
    return bytes;
}

} // namespace

std::uint64_t onAirBytes(std::uint64_t fileBytes) {
    // Rounds up to whole frames: 256 bytes take 1 frame and give 276, 257 take 2 and give 297, and
    // an empty file gives 0. Because of the rounding, totals must add the results of single files,
    // not convert the summed size.
    const std::uint64_t frames = (fileBytes + frameData - 1) / frameData;
    return fileBytes + frames * frameOverhead;
}

double airSeconds(std::uint64_t airBytes, int baud) {
    return static_cast<double>(airBytes) * 8.0 / baud;
}

double cleanLinkSeconds(std::uint64_t fileBytes, std::uint64_t airBytes, int baud) {
    const double measured = static_cast<double>(fileBytes) / (baud >= 9600 ? 524.0 : 117.0);
    // The larger value wins: 10 bytes in one frame are 30 on air, so at 1200 Bd the 0.2 s of
    // airtime replaces the measured rate's 0.085 s.
    return std::max(measured, airSeconds(airBytes, baud));
}

std::string airtimeText(double seconds) {
    const auto whole = static_cast<std::uint64_t>(std::floor(seconds));
    // A short bulletin takes well under ten seconds: "0 s" would tell the operator nothing.
    if (whole < 10 && seconds > 0) {
        // Tenths are tried first, and hundredths only when the tenths are zero: 3.78 gives "3,7
        // s", while 0.025 gives "0,02 s", its zero coming from the padding.
        for (const int places : {1, 2}) {
            const double scale = places == 1 ? 10 : 100;
            const auto scaled = static_cast<std::uint64_t>(std::floor(seconds * scale));
            if (scaled == 0 && places == 1) continue;
            const std::string fraction = std::to_string(scaled % static_cast<std::uint64_t>(scale));
            return std::to_string(whole) + "," +
                   std::string(static_cast<std::size_t>(places) - fraction.size(), '0') + fraction +
                   " s";
        }
    }
    if (whole < 60) return std::to_string(whole) + " s";
    // Below ten minutes the seconds still matter: "1 min 36 s", not "1 min".
    if (whole < 600)
        return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    // The bounds rise from test to test, so their order matters: 35999 s is still "599 min", and
    // 36000 s starts the hours.
    if (whole < 10 * 3600) return germanNumber(whole / 60) + " min";
    if (whole < 100 * 3600)
        return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
    return germanNumber(whole / 3600) + " h";
}

std::string germanNumber(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // Working from the right keeps the remaining positions valid after each insertion: 1234567
    // becomes 1234.567, then 1.234.567. Stopping at 3 avoids a leading dot.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, '.');
    return digits;
}

SummaryRows summaryRows(const std::string& scriptPath, const ScriptCheck& check,
                        const std::string& command) {
    SummaryRows rows;
    rows[0] = withPath("", scriptPath, contentsText(check));
    rows[1] = airLine(check);
    const long long count = problemCount(check);
    if (count == 0) {
        rows[2] = "Alle Dateien vorhanden, lesbar und sendefertig.";
        rows[3] = "Kein Upload \x81"
                  "bersprungen: die Befehlsdatei enth\x84lt alle Uploads.";
        return rows;
    }
    // Two problems are enough, one for each remaining row. The indexing below relies on getting at
    // least one, and two when the count is above 1.
    const std::vector<Problem> leading = leadingProblems(check, 2);
    const std::string head = counted(count, "Problem", "Probleme") + ": ";
    rows[2] = head + problemText(leading[0], summaryWidth - head.size());
    if (count == 1) {
        rows[3] = "Sonst ist alles sendefertig.";
        return rows;
    }
    const std::string others = count > 2
                                   ? "; " + germanNumber(static_cast<std::uint64_t>(count - 2)) +
                                         (count == 3 ? " weiteres" : " weitere")
                                   : "";
    // The command is whole or left out: a command cut in its middle runs nothing.
    constexpr std::size_t problemRoom = 24;
    std::string more = others + ": " + command;
    // With two problems both are already shown, so the command is left out. Otherwise it stays
    // only if 24 characters remain for the second problem: with "; 3 weitere: " before it, a
    // command of up to 39 characters fits. This also keeps the subtraction below from wrapping.
    if (count <= 2 || more.size() + problemRoom > summaryWidth) more = others;
    rows[3] = problemText(leading[1], summaryWidth - more.size()) + more;
    return rows;
}

SummaryRows checkUnderWayRows(const std::string& scriptPath) {
    return {withPath("", scriptPath, ": geschrieben"), "",
            "Die Dateien werden gepr\x81"
            "ft ...",
            ""};
}

SummaryRows checkStoppedRows(const std::string& scriptPath, const std::string& command) {
    return {withPath("", scriptPath, ": geschrieben und vollst\x84ndig"), "",
            "Die Pr\x81"
            "fung der Dateien wurde abgebrochen.",
            commandRow("Alle Probleme zeigt: ", command)};
}

SummaryRows checkImpossibleRows(const std::string& scriptPath, int code,
                                const std::string& command) {
    return {withPath("", scriptPath, ": geschrieben"), "",
            code == 0 ? "Die Befehlsdatei ist nicht als solche wieder lesbar: nicht gepr\x81"
                        "ft."
                      : "Die Befehlsdatei ist nicht wieder lesbar (Fehler " + std::to_string(code) +
                            "): nicht gepr\x81"
                            "ft.",
            commandRow("Pr\x81"
                       "fen mit: ",
                       command)};
}

std::vector<std::string> reportHead(const std::string& scriptPath, const ScriptCheck& check) {
    std::vector<std::string> lines;
    lines.push_back(scriptPath + contentsText(check));
    // This line ends in a comma because the next one continues the sentence with the slower times
    // of a good channel.
    lines.push_back("Zu senden: " + counted(static_cast<long long>(check.bytes), "Byte", "Bytes") +
                    ", mindestens " + airtimeText(airSeconds(check.airBytes, 1200)) +
                    " bei 1200 Bd, " + airtimeText(airSeconds(check.airBytes, 9600)) +
                    " bei 9600 Bd,");
    lines.push_back(
        "auf einem guten Kanal etwa " +
        airtimeText(cleanLinkSeconds(check.bytes, check.airBytes, 1200)) + " bei 1200 Bd, " +
        airtimeText(cleanLinkSeconds(check.bytes, check.airBytes, 9600)) + " bei 9600 Bd.");
    const long long count = problemCount(check);
    lines.push_back(count == 0 ? "Alle Dateien vorhanden, lesbar und sendefertig."
                               : counted(count, "Problem", "Probleme") + ":");
    return lines;
}

} // namespace velmor::check
