// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main form and the entry of one upload.
#include <string>

#include "state/state.h"

namespace velmor::form {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;

// Draws the whole form; the legend only when `withLegend`. Leaves the colour at 14/1.
void drawMainForm(const RunState& state, bool withLegend);

// Re-blanks the entry fields of rows 8-20. Leaves the colour at 14/1.
void clearEntryFields();

// Asks every field of one upload; fills state.details, state.recipients, state.recipientCount,
// and state.answers with what the fields were answered. A list file or a 7PLUS file that cannot
// be opened is shown under its field in the error report's words, and the field asked again.
// After a list file its count of calls stands beside the recipient. Leaves the colour at 10/1.
void enterUploadDetails(RunState& state);
// The same upload again (K): as enterUploadDetails, but every field starts from state.answers, and
// a file name kept does not open the picker.
void enterUploadAgain(RunState& state);

// The recipient field of row 8, blanked and showing `recipient` (a list file's line: as glyphs).
void showRecipient(const std::string& recipient);

// The 7PLUS header line of a part: characters 2-7 "go_7+.".
bool isSevenPlusHeader(const std::string& line);
// Title from characters 20-31 (trailing blanks removed, cut before the first ".").
std::string sevenPlusTitle(const std::string& headerLine);
// Part count from characters 16-18: leading blanks, a sign and decimal digits, nothing more, so
// a hostile "9E9" announces 9 parts and not nine thousand million.
double sevenPlusPartCount(const std::string& headerLine);
// A title taken from a file (7PLUS header, .B01 name) without control bytes, leading blanks and
// leading "!": on a line of its own in the script it would be a command to SP. If nothing is left
// of a "!" title, the file's own name without directory and extension, likewise; if that is
// nothing either, "DATEI".
std::string titleFromFile(const std::string& title, const std::string& filePath);

} // namespace velmor::form
