// SPDX-License-Identifier: GPL-3.0-or-later
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "console/console.h"
#include "platform/error.h"
#include "script/script.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal exponent of the leading significant digit, to tell an overflow from an underflow.
long long decimalMagnitude(const std::string& mantissa, long long exponent) {
    std::size_t point = mantissa.find('.');
    std::string whole = mantissa.substr(0, point);
    std::size_t firstWhole = whole.find_first_not_of('0');
    if (firstWhole != std::string::npos)
        return static_cast<long long>(whole.size() - firstWhole) + exponent;
    if (point == std::string::npos) return 0;
    std::string fraction = mantissa.substr(point + 1);
    std::size_t firstFraction = fraction.find_first_not_of('0');
    if (firstFraction == std::string::npos) return 0;
    return exponent - static_cast<long long>(firstFraction);
}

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

double numericValue(const std::string& text) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';

    const std::size_t mantissaStart = i;
    std::size_t digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && isDigit(text[i]); ++i)
            ++digits;
    if (digits == 0) return 0;
    const std::string mantissa = text.substr(mantissaStart, i - mantissaStart);

    // An exponent counts only with at least one digit: "1e" is 1, "1e+" is 1.
    std::string number = mantissa;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        std::size_t j = i + 1;
        bool negativeExponent = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            negativeExponent = text[j++] == '-';
        const std::size_t exponentDigits = j;
        for (; j < text.size() && isDigit(text[j]); ++j)
            if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
        if (j > exponentDigits) {
            if (negativeExponent) exponent = -exponent;
            number = mantissa + "e" + std::to_string(exponent);
        } else {
            exponent = 0;
        }
    }

    // from_chars, unlike strtod, ignores the locale's decimal separator.
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                           std::chars_format::general);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        if (decimalMagnitude(mantissa, exponent) <= 0) return 0;
        raiseError(6, "read number", text); // overflow: too large for any count
    }
    // Counts are single-precision numbers: "2.99999999" is 3, so the series it announces as
    // "/ 3" has its third part, and nothing beyond seven digits pretends to be exact.
    if (value > std::numeric_limits<float>::max()) raiseError(6, "read number", text);
    const double single = static_cast<float>(value);
    return negative ? -single : single;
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
