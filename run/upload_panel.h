// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file panel between two uploads: what the check found in the upload just written, or why
// K cannot take it back.
#include <string>
#include <vector>

#include "check/check.h"

// The panel's 13 rows, each at most as wide as a cell: the count of problems, the first ones in
// as many rows as they need, how many more there are, and "K = \x84ndern".
std::vector<std::string> uploadPanelRows(const ScriptCheck& check);
// The panel's rows when the script goes straight to a FIFO or a device.
std::vector<std::string> inPlaceNoticeRows();

// Writes `rows` into the panel, blanking what they leave free.
void drawUploadPanel(const std::vector<std::string>& rows);
// The panel empty again, as the form left it.
void clearUploadPanel();
