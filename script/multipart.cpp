// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>
#include <cstdio>

#include "core/number.h"
#include "script/script.h"

namespace velmor::script {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

namespace {

// Room for the hex digits of any part number and the leading zero.
using PartDigits = char[24];

// The part number's text at the end of `digits`.
std::string_view partNumberDigits(long long number, PartDigits& digits) {
    auto value = static_cast<unsigned long long>(number);
    char* const end = digits + sizeof digits;
    char* at = end;
    // Digits are filled in from the right, lowest first, and the loop runs at least once so that 0
    // still gets a digit. Part 300 comes out as "12C".
    do {
        *--at = "0123456789ABCDEF"[value % 16];
        value /= 16;
    } while (value != 0);
    // At least two digits: 10 becomes "0A", while 16 and up need no padding. The text therefore
    // grows from "FF" to "100" at part 256.
    if (number < 16) *--at = '0';
    // The view points into the caller's `digits`, so it holds only until that array is reused or
    // goes away.
    return {at, static_cast<std::size_t>(end - at)};
}

// Parts 1 to `count` of a .P01 or .B01 series for one recipient.
WrittenPass writeSeries(RunState& state, const std::string& recipient, double count, FileKind kind,
                        const FirstBlockWritten& first) {
    const UploadDetails& d = state.details;
    const char letter = partLetter(kind);
    const std::string transferKind = kind == FileKind::binaryParts ? "B" : "T";
    // Everything but the two part numbers is the same in every block of the pass.
    WrittenPass pass{prepareSendBlock(state.mailbox, sendLineOf(recipient, d.atBbs),
                                      d.title + "." + letter, "/" + countText(count), transferKind,
                                      partPathStem(d.filePath, letter)),
                     0, true};
    long long n = 1;
    PartDigits digits;
    // A fraction in `count` is dropped: 3.5 gives parts 1 to 3. A count below 1 writes no block
    // and never calls `first`.
    for (; static_cast<double>(n) <= count; ++n) {
        writeSendBlock(state, pass.block, partNumberDigits(n, digits));
        if (n == 1 && first) first(blockRecord(pass.block, 1));
    }
    // `n` stands one past the last part written, so this is 0 when the loop never ran.
    pass.blocks = n - 1;
    return pass;
}

} // namespace

std::string partNumberText(long long number) {
    PartDigits digits;
    return std::string(partNumberDigits(number, digits));
}

// Seven significant digits behind a blank or a minus sign: 12 gives " 12", so a series title ends
// in "/ 12", and 12345678 gives " 1.234568E+07".
std::string countText(double count) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.7G", std::fabs(count));
    return (count < 0 ? "-" : " ") + std::string(digits);
}

char partLetter(FileKind kind) {
    return kind == FileKind::binaryParts ? 'B' : 'P';
}

// The last four characters are dropped unread, as a dot and a three-character extension:
// "LOGO.P01" with 'P' gives "LOGO.P". A path shorter than four characters leaves only the dot and
// the letter.
std::string partPathStem(const std::string& filePath, char kindLetter) {
    const std::size_t stem = filePath.size() >= 4 ? filePath.size() - 4 : 0;
    return filePath.substr(0, stem) + "." + kindLetter;
}

std::string partPath(const std::string& filePath, char kindLetter, long long n) {
    return partPathStem(filePath, kindLetter) + partNumberText(n);
}

WrittenPass writeSevenPlusFile(RunState& state, const std::string& recipient,
                               const FirstBlockWritten& first) {
    const UploadDetails& d = state.details;
    WrittenPass pass{prepareSendBlock(state.mailbox, sendLineOf(recipient, d.atBbs),
                                      d.title + ".7PL", "", "T", d.filePath),
                     1, false};
    // The empty part number closes both gaps in the template, so title and path stand as they were
    // passed in.
    writeSendBlock(state, pass.block, {});
    if (first) first(blockRecord(pass.block, 1));
    return pass;
}

// Takes `partCount` as it stands, so it must be set before the pass; writeBinaryParts works its
// own out from the typed text.
WrittenPass writeSevenPlusParts(RunState& state, const std::string& recipient,
                                const FirstBlockWritten& first) {
    return writeSeries(state, recipient, state.details.partCount, FileKind::sevenPlusParts, first);
}

WrittenPass writeBinaryParts(RunState& state, const std::string& recipient,
                             const FirstBlockWritten& first) {
    state.details.partCount = numericValue(state.details.partCountText);
    return writeSeries(state, recipient, state.details.partCount, FileKind::binaryParts, first);
}

// `number` counts the script's blocks before this pass: with 10, a series of three hands over
// records 11, 12 and 13. Nothing is written to the script again.
void forEachWrittenBlock(WrittenPass& pass, long long number,
                         const std::function<void(const SendBlock&)>& take) {
    if (!pass.series) {
        // A single block still has its text from the writing, so it needs no new numbering.
        if (pass.blocks == 1) take(blockRecord(pass.block, number + 1));
        return;
    }
    PartDigits digits;
    for (long long n = 1; n <= pass.blocks; ++n) {
        // The template is renumbered in place, which is why `pass` is not const; afterwards it
        // holds the last part's text.
        numberBlock(pass.block, partNumberDigits(n, digits));
        take(blockRecord(pass.block, number + n));
    }
}

} // namespace velmor::script
