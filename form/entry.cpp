// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>
#include <vector>

#include "console/console.h"
#include "core/error.h"
#include "core/filekind.h"
#include "core/number.h"
#include "core/text.h"
#include "fields/fields.h"
#include "files/files.h"
#include "form/form.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace velmor::form {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::console;
using namespace velmor::fields;
using namespace velmor::files;

namespace {

// "$$name": every line of the file that holds a call is one recipient, in order. A file converted
// to CR LF twice has an empty line after every call: such lines are no recipients. False, with
// the reason, for a name that is missing, a file that cannot be opened or one without a call: the
// name was mistyped more likely than not.
bool readRecipientList(RunState& state, ReportWords& why) {
    UploadDetails& d = state.details;
    const std::string name = withoutLeadingBlanks(d.recipient.substr(2));
    if (name.empty()) {
        why = {"*** Nach $$ fehlt der Name der Empf\x84ngerliste ***", "", ""};
        return false;
    }
    d.filePath = name;
    // Where DOS looks for it: the current directory, not the working directory.
    const std::string lookedAt = completedDosPath(name);
    TextReader reader;
    if (const int code = tryOpenTextReader(reader, name)) {
        why = reportWords(code, lookedAt);
        return false;
    }
    while (!atEndOfText(reader)) {
        const std::string call = upperCased(trimmed(withoutControlBytes(readTextLine(reader))));
        if (call.empty()) continue;
        // Refused rather than cut, so that no recipient is silently left out.
        if (state.recipientCount == maxRecipients) raiseError(9, "read recipient list", name);
        ++state.recipientCount;
        state.recipients.entries[state.recipientCount] = call;
    }
    if (state.recipientCount == 0) {
        why = {"*** Datei ", lookedAt, " ohne Empf\x84nger ***"};
        return false;
    }
    return true;
}

void blankRecipientCount() {
    setColor(14, 1);
    setCursor(field::recipient.row, recipientCountColumn - 1);
    printText(std::string(recipientCountWidth + 1, ' '));
}

// What was left of the list file's name after the field goes too.
void showRecipientCount(int count) {
    blankRecipientCount();
    setColor(11, 1);
    setCursor(field::recipient.row, recipientCountColumn);
    printText(std::to_string(count) + " Empf\x84nger");
}

// A list file that cannot be taken is asked again, with the name as typed.
void enterRecipient(RunState& state) {
    UploadDetails& d = state.details;
    // The count of an earlier list goes with it; calls kept from a continued run show theirs.
    std::vector<std::string>& calls = state.answers.calls;
    blankRecipientCount();
    if (!calls.empty()) showRecipientCount(static_cast<int>(calls.size()));
    const std::string offered = state.answers.recipient;
    std::string typed = offered;
    bool failed = false;
    for (;;) {
        state.recipientCount = 0;
        d.recipient = upperCased(readField(field::recipient, typed));
        typed = d.recipient;
        if (!calls.empty() && typed == offered) {
            for (const std::string& call : calls)
                state.recipients.entries[static_cast<std::size_t>(++state.recipientCount)] = call;
            d.recipient = calls.front();
            break;
        }
        if (!d.recipient.starts_with("$$")) break;
        ReportWords why;
        if (readRecipientList(state, why)) {
            d.recipient = state.recipients.entries[1];
            break;
        }
        state.recipientCount = 0;
        showFieldReason(field::recipient, why);
        blankField(field::recipient);
        failed = true;
    }
    if (failed) clearFieldReason(field::recipient);
    state.answers.recipient = typed;
    if (typed != offered) calls.clear();
    showRecipient(d.recipient);
    if (state.recipientCount > 0)
        showRecipientCount(state.recipientCount);
    else
        blankRecipientCount();
}

// `typed` is the field's text to start from; it becomes what the field was answered with.
void enterFileName(RunState& state, std::string& typed) {
    UploadDetails& d = state.details;
    const std::string dir = withoutTrailingBlanks(state.workDir);
    for (;;) {
        const std::string line = readField(field::fileName, typed);
        typed.clear();
        if (!line.empty()) {
            typed = upperCased(line);
            const std::string name = withoutTrailingBlanks(typed);
            d.filePath = typed.find_first_of("\\:") == std::string::npos ? dir + name : typed;
            writeField(field::fileName, name);
            return;
        }
        const std::string picked = upperCased(pickFile(state));
        if (trimmed(picked).empty()) {
            d.filePath.clear();
            continue;
        }
        const std::string name = withoutTrailingBlanks(picked);
        d.filePath = dir + name;
        typed = name;
        writeField(field::fileName, name);
        return;
    }
}

void clearFilePanel() {
    setColor(14, 1);
    for (int row = filePanel::topRow; row <= filePanel::bottomRow; ++row) {
        setCursor(row, filePanel::column);
        printText(std::string(filePanel::width, ' '));
    }
}

// Title and part count come from the file's own header line; the file is read only that far.
// False, with the reason, for a file that cannot be opened or holds no header line.
bool readSevenPlusHeader(UploadDetails& d, ReportWords& why) {
    TextReader reader;
    if (const int code = tryOpenTextReader(reader, d.filePath)) {
        why = reportWords(code, d.filePath);
        return false;
    }
    std::string line;
    // The header may stand anywhere in a big file: a typed Ctrl+C must not wait for its end.
    for (unsigned lines = 0; lines == 0 || !isSevenPlusHeader(line); ++lines) {
        if (atEndOfText(reader)) {
            why = {"*** Datei ", d.filePath, " ohne 7PLUS-Kopfzeile ***"};
            return false;
        }
        if (lines % 1024 == 1023) checkForTermination();
        line = readTextLine(reader);
    }
    d.title = titleFromFile(sevenPlusTitle(line), d.filePath);
    d.partCount = sevenPlusPartCount(line);
    return true;
}

// The file name without directory and extension; a path like A:PROG.B01 has only a drive.
std::string baseName(const std::string& path) {
    std::size_t cut = path.find_last_of('\\');
    if (cut == std::string::npos) cut = path.find_last_of(':');
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    return name.substr(0, name.size() >= 4 ? name.size() - 4 : 0);
}

std::string withoutLeadingExclamationMarks(const std::string& text) {
    const std::size_t first = text.find_first_not_of('!');
    return first == std::string::npos ? "" : text.substr(first);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Part 256 on (".B100") has no DOS name: SP could send none of them, so such a count is asked
// again, as typed.
bool hasPartsWithoutDosName(const std::string& countText) {
    double count = 0;
    return !readNumericValue(countText, count) || count >= 256;
}

void enterPartCount(UploadDetails& d, UploadAnswers& typed) {
    for (bool failed = false;;) {
        d.partCountText = readField(field::partCount, typed.partCount);
        typed.partCount = d.partCountText;
        if (failed) clearFieldReason(field::partCount);
        if (!hasPartsWithoutDosName(d.partCountText)) break;
        showFieldReason(field::partCount, {"*** H\x94"
                                           "chstens 255 Teile: .B100 hat keinen DOS-Namen ***",
                                           "", ""});
        blankField(field::partCount);
        failed = true;
    }
    writeField(field::partCount, d.partCountText);
}

// K: every field shows at once what it held, before the first is asked again.
void showAnswers(const UploadAnswers& a) {
    writeField(field::recipient, a.recipient);
    writeField(field::atBbs, a.atBbs);
    writeField(field::fileName, a.fileName);
    writeField(field::title, a.title);
    writeField(field::transferKind, a.transferKind);
    writeField(field::partCount, a.partCount);
}

} // namespace

void showRecipient(const std::string& recipient) {
    blankField(field::recipient);
    writeField(field::recipient, recipient);
}

std::string titleFromFile(const std::string& title, const std::string& filePath) {
    // Blanks in front would hide a "!" from the rule below.
    const std::string shown = withoutLeadingBlanks(withoutControlBytes(title));
    if (!shown.starts_with('!')) return shown;
    std::string safe = withoutLeadingExclamationMarks(shown);
    if (safe.empty())
        safe = withoutLeadingExclamationMarks(
            withoutLeadingBlanks(withoutControlBytes(baseName(filePath))));
    return safe.empty() ? "DATEI" : safe;
}

bool isSevenPlusHeader(const std::string& line) {
    return line.size() >= 7 && line.compare(1, 6, "go_7+.") == 0;
}

std::string sevenPlusTitle(const std::string& headerLine) {
    const std::string name =
        withoutTrailingBlanks(headerLine.size() > 19 ? headerLine.substr(19, 12) : "");
    return name.substr(0, name.find('.'));
}

double sevenPlusPartCount(const std::string& headerLine) {
    const std::string digits = headerLine.size() > 15 ? headerLine.substr(15, 3) : "";
    std::size_t i = digits.find_first_not_of(' ');
    if (i == std::string::npos) return 0;
    bool negative = false;
    if (digits[i] == '+' || digits[i] == '-') negative = digits[i++] == '-';
    int count = 0;
    for (; i < digits.size() && isDigit(digits[i]); ++i)
        count = count * 10 + (digits[i] - '0');
    return negative ? -count : count;
}

void enterUploadDetails(RunState& state) {
    state.answers = {};
    enterUploadAgain(state);
}

void enterUploadAgain(RunState& state) {
    UploadDetails& d = state.details;
    UploadAnswers& typed = state.answers;
    showAnswers(typed);
    enterRecipient(state);

    d.atBbs = upperCased(readField(field::atBbs, typed.atBbs));
    typed.atBbs = d.atBbs;
    writeField(field::atBbs, d.atBbs);

    // A 7PLUS file that cannot be opened or has no header asks for the name again, as typed.
    FileKind kind = FileKind::other;
    d.partCount = 1;
    for (bool failed = false;;) {
        enterFileName(state, typed.fileName);
        clearFilePanel();
        if (failed) clearFieldReason(field::fileName);
        d.partCount = 1;
        kind = fileKind(d.filePath);
        if (!hasSevenPlusHeader(kind)) break;
        ReportWords why;
        if (readSevenPlusHeader(d, why)) break;
        showFieldReason(field::fileName, why);
        blankField(field::fileName);
        failed = true;
    }

    const bool binaryParts = kind == FileKind::binaryParts;
    // A title or kind the file decides shows only once its blocks are written (the writers keep
    // what they show): until then the field holds nothing.
    if (binaryParts || hasSevenPlusHeader(kind)) blankField(field::title);
    if (binaryParts) {
        d.title = titleFromFile(baseName(d.filePath), d.filePath);
        typed.title.clear();
    } else if (hasSevenPlusHeader(kind)) {
        typed.title.clear();
    } else {
        d.title = readField(field::title, typed.title);
        typed.title = d.title;
        writeField(field::title, d.title);
    }

    d.partCountText.clear();
    d.transferKind = transferKindOf(kind);
    if (!d.transferKind.empty()) {
        blankField(field::transferKind);
        typed.transferKind.clear();
    }
    for (std::string start = typed.transferKind; d.transferKind != "T" && d.transferKind != "B";
         start.clear()) {
        d.transferKind = upperCased(readField(field::transferKind, start));
        typed.transferKind = d.transferKind;
        writeField(field::transferKind, d.transferKind);
    }

    if (binaryParts) {
        enterPartCount(d, typed);
    } else {
        blankField(field::partCount);
        typed.partCount.clear();
    }
    setColor(10, 1);
}

} // namespace velmor::form
