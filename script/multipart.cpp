// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>
#include <cstdio>

#include "console/console.h"
#include "core/number.h"
#include "platform/error.h"
#include "script/script.h"

namespace {

// The lines every block of a series shares; only the title and transfer lines differ.
struct SeriesLines {
    std::string beforeSend;     // "!!1" + column3
    std::string send;           // "S " + recipient + " @ " + atBbs
    std::string afterSend;      // "!!1" + column4
    std::string beforeTransfer; // "!!1" + column2
};

SeriesLines seriesLines(const RunState& state) {
    const MailboxEntry& box = state.mailbox;
    const UploadDetails& d = state.details;
    return {"!!1" + box.column3, "S " + d.recipient + " @ " + d.atBbs, "!!1" + box.column4,
            "!!1" + box.column2};
}

void writeSeriesBlock(RunState& state, const SeriesLines& shared, const std::string& titleLine,
                      const std::string& transferLine) {
    writeScriptLine(state, shared.beforeSend);
    writeScriptLine(state, shared.send);
    writeScriptLine(state, shared.afterSend);
    writeScriptLine(state, titleLine);
    writeScriptLine(state, shared.beforeTransfer);
    writeScriptLine(state, transferLine);
}

void showSeriesOnForm(const std::string& titleText, const std::string& kind) {
    setColor(15, 1);
    setCursor(14, 28);
    printGlyphs(titleText); // the title may come from a 7PLUS header
    setColor(15, 1);
    setCursor(16, 28);
    printText(kind);
}

// Parts 1 to `count`; `kindLetter` "P" sends each part as text, "B" as binary.
void writeSeries(RunState& state, double count, const std::string& kindLetter) {
    const UploadDetails& d = state.details;
    const std::string countSuffix = "/" + countText(count);
    const bool binary = kindLetter == "B";
    const SeriesLines shared = seriesLines(state);
    // A series may have a million blocks: the varying lines are built in place, part by part.
    const std::string titleStem = d.title + "." + kindLetter;
    const std::string transferStem = (binary ? "!!S" : "!!!") + partPath(d.filePath, kindLetter, 0);
    const std::size_t numberAt = transferStem.size() - 2; // partPath(0) ends in "00"
    std::string titleLine, transferLine;
    for (long long n = 1; static_cast<double>(n) <= count; ++n) {
        const std::string number = partNumberText(n);
        titleLine.assign(titleStem).append(number).append(countSuffix);
        transferLine.assign(transferStem, 0, numberAt).append(number);
        if (!binary) transferLine.append(" \\Z\\r");
        writeSeriesBlock(state, shared, titleLine, transferLine);
        if (n == 1) showSeriesOnForm(titleLine, binary ? "B" : "T");
    }
}

} // namespace

std::string partNumberText(long long number) {
    auto value = static_cast<unsigned long long>(number);
    char digits[24];
    char* end = digits + sizeof digits;
    char* at = end;
    do {
        *--at = "0123456789ABCDEF"[value % 16];
        value /= 16;
    } while (value != 0);
    if (number < 16) *--at = '0';
    return std::string(at, end);
}

std::string countText(double count) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.7G", std::fabs(count));
    return (count < 0 ? "-" : " ") + std::string(digits);
}

std::string partPath(const std::string& filePath, const std::string& kindLetter, long long n) {
    const std::size_t stem = filePath.size() >= 4 ? filePath.size() - 4 : 0;
    return filePath.substr(0, stem) + "." + kindLetter + partNumberText(n);
}

void writeSevenPlusFile(RunState& state) {
    const UploadDetails& d = state.details;
    writeSeriesBlock(state, seriesLines(state), d.title + ".7PL", "!!!" + d.filePath + " \\Z\\r");
    showSeriesOnForm(d.title + ".7PL", "T");
}

void writeSevenPlusParts(RunState& state) {
    writeSeries(state, state.details.partCount, "P");
}

void writeBinaryParts(RunState& state) {
    state.details.partCount = numericValue(state.details.partCountText);
    writeSeries(state, state.details.partCount, "B");
}
