// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the main form's fields and its file panel lie, and how a value is asked in a field and
// written into it. Header only and built on the console alone: files/ and script/ write into the
// form too and lie below form/, so they include this without linking the form.
#include <algorithm>
#include <string>

#include "console/console.h"
#include "core/error.h"
#include "core/text.h"

namespace velmor::fields {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::console;

struct FormField {
    int row;    // 1-25
    int column; // of the first underscore
    int width;  // underscores of the empty field
};

namespace field {
inline constexpr FormField mailbox{4, 28, 13};
inline constexpr FormField ownCall{4, 64, 13};
inline constexpr FormField directory{6, 28, 31};
inline constexpr FormField recipient{8, 28, 13};
inline constexpr FormField atBbs{10, 28, 13};
inline constexpr FormField fileName{12, 28, 31};
inline constexpr FormField title{14, 28, 31};
inline constexpr FormField transferKind{16, 28, 1};
inline constexpr FormField partCount{18, 28, 2};
inline constexpr FormField anotherFile{20, 28, 1}; // J/N, also for "gleiches Verzeichnis"
} // namespace field

// A list file's count of calls, "5 Empf\x84nger", stands beside the recipient field, in the
// cells up to the panel's frame.
inline constexpr int recipientCountColumn = 42, recipientCountWidth = 18;

// The fields of one upload, re-blanked before each upload.
inline constexpr FormField uploadFields[] = {
    field::recipient,    field::atBbs,     field::fileName,   field::title,
    field::transferKind, field::partCount, field::anotherFile};

// The label in front of the J/N field, which the run swaps for its second question.
inline constexpr int questionLabelRow = 20, questionLabelColumn = 3;

// The picker's cells in the right-hand panel; the frame, the caption and the key hint around
// them belong to the form.
namespace filePanel {
inline constexpr int topRow = 8, bottomRow = 20;
inline constexpr int column = 62; // of every cell
inline constexpr int width = 17;  // of a cell
} // namespace filePanel

inline std::string fieldUnderscores(const FormField& f) {
    return std::string(static_cast<std::size_t>(f.width), '_');
}

// Input and echo are bright white on blue, within the field's width. `startText` is what the
// field held before, to keep or change.
inline std::string readField(const FormField& f, const std::string& startText = {}) {
    setCursor(f.row, f.column);
    setColor(15, 1);
    return readLine(startText, f.width);
}

// Values come from the keyboard, function-key texts and files: their control bytes only show.
// A value longer than the field shows its beginning; the whole of it is kept by the caller.
inline void writeField(const FormField& f, const std::string& text) {
    setCursor(f.row, f.column);
    setColor(15, 1);
    printGlyphs(text.substr(0, static_cast<std::size_t>(f.width)));
}

// Back to the underscores, in the frame's 14/1.
inline void blankField(const FormField& f) {
    setCursor(f.row, f.column);
    setColor(14, 1);
    printText(fieldUnderscores(f));
}

// Why an answer is asked again, under its field in the error report's words: in the blank row
// below a field of rows 8-20; the header's fields have a frame line below them and use row 21,
// where the left panel ends.
inline constexpr int reasonColumn = 3, reasonWidth = 57;

inline int reasonRow(const FormField& f) {
    return f.row >= 8 ? f.row + 1 : 21;
}

inline void clearFieldReason(const FormField& f) {
    setColor(14, 1);
    setCursor(reasonRow(f), reasonColumn);
    printText(std::string(reasonWidth, ' '));
}

// The middle, a path typed or from a file, is cut to fit and shows as glyphs.
inline void showFieldReason(const FormField& f, ReportWords words) {
    const std::size_t fixed = words.lead.size() + words.tail.size();
    words.middle = cutPath(words.middle, fixed < reasonWidth ? reasonWidth - fixed : 0);
    clearFieldReason(f);
    setColor(15, 1);
    setCursor(reasonRow(f), reasonColumn);
    printText(words.lead);
    printGlyphs(words.middle);
    printText(words.tail.substr(
        0,
        reasonWidth - std::min<std::size_t>(reasonWidth, words.lead.size() + words.middle.size())));
}

} // namespace velmor::fields
