// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>
#include <cstdio>

#include "core/number.h"
#include "form/fields.h"
#include "script/script.h"

namespace {

// Room for the hex digits of any part number and the leading zero.
using PartDigits = char[24];

// The part number's text at the end of `digits`.
std::string_view partNumberDigits(long long number, PartDigits& digits) {
    auto value = static_cast<unsigned long long>(number);
    char* const end = digits + sizeof digits;
    char* at = end;
    do {
        *--at = "0123456789ABCDEF"[value % 16];
        value /= 16;
    } while (value != 0);
    if (number < 16) *--at = '0';
    return {at, static_cast<std::size_t>(end - at)};
}

// K starts from what the fields show.
void showSeriesOnForm(RunState& state, const std::string& titleText, const std::string& kind) {
    writeField(field::title, titleText);
    writeField(field::transferKind, kind);
    state.answers.title = titleText;
    state.answers.transferKind = kind;
}

// Parts 1 to `count` of a .P01 or .B01 series for one recipient.
long long writeSeries(RunState& state, const std::string& recipient, double count, FileKind kind) {
    const UploadDetails& d = state.details;
    const char letter = partLetter(kind);
    const std::string transferKind = kind == FileKind::binaryParts ? "B" : "T";
    const std::string countSuffix = "/" + countText(count);
    // Everything but the two part numbers is the same in every block of the pass.
    BlockTemplate block =
        prepareSendBlock(state.mailbox, sendLineOf(recipient, d.atBbs), d.title + "." + letter,
                         countSuffix, transferKind, partPathStem(d.filePath, letter));
    long long n = 1;
    PartDigits digits;
    for (; static_cast<double>(n) <= count; ++n) {
        const std::string_view number = partNumberDigits(n, digits);
        writeSendBlock(state, block, number);
        if (n == 1)
            showSeriesOnForm(state, d.title + "." + letter + std::string(number) + countSuffix,
                             transferKind);
    }
    return n - 1;
}

} // namespace

std::string partNumberText(long long number) {
    PartDigits digits;
    return std::string(partNumberDigits(number, digits));
}

std::string countText(double count) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.7G", std::fabs(count));
    return (count < 0 ? "-" : " ") + std::string(digits);
}

char partLetter(FileKind kind) {
    return kind == FileKind::binaryParts ? 'B' : 'P';
}

std::string partPathStem(const std::string& filePath, char kindLetter) {
    const std::size_t stem = filePath.size() >= 4 ? filePath.size() - 4 : 0;
    return filePath.substr(0, stem) + "." + kindLetter;
}

std::string partPath(const std::string& filePath, char kindLetter, long long n) {
    return partPathStem(filePath, kindLetter) + partNumberText(n);
}

long long writeSevenPlusFile(RunState& state, const std::string& recipient) {
    const UploadDetails& d = state.details;
    BlockTemplate block = prepareSendBlock(state.mailbox, sendLineOf(recipient, d.atBbs),
                                           d.title + ".7PL", "", "T", d.filePath);
    writeSendBlock(state, block, {});
    showSeriesOnForm(state, d.title + ".7PL", "T");
    return 1;
}

long long writeSevenPlusParts(RunState& state, const std::string& recipient) {
    return writeSeries(state, recipient, state.details.partCount, FileKind::sevenPlusParts);
}

long long writeBinaryParts(RunState& state, const std::string& recipient) {
    state.details.partCount = numericValue(state.details.partCountText);
    return writeSeries(state, recipient, state.details.partCount, FileKind::binaryParts);
}
