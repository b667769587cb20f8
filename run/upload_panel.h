// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file panel between two uploads: what the check found in the upload just written, why K
// cannot take it back, or the list of the run's uploads (L).
#include <string>
#include <vector>

#include "check/check.h"

namespace velmor::run {
using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::check;

// The panel's 13 rows, each at most as wide as a cell: the count of problems, the first ones in
// as many rows as they need, how many more there are, and "K = \x84ndern".
std::vector<std::string> uploadPanelRows(const ScriptCheck& check);
// While the upload's check runs; when Ctrl+C stopped it, which ends in "K = \x84ndern", as the
// problems do.
std::vector<std::string> checkUnderWayPanelRows();
std::vector<std::string> checkStoppedPanelRows();
// The panel's rows when the script goes straight to a FIFO or a device.
std::vector<std::string> inPlaceNoticeRows();

// Writes `rows` into the panel, blanking what they leave free.
void drawUploadPanel(const std::vector<std::string>& rows);
// The panel empty again, as the form left it.
void clearUploadPanel();

// The list: a caption, then two rows an upload (its number, recipient or list file and count, a
// "!" where its check found something; its file and parts), `uploadListPage` of them at a time.
inline constexpr std::size_t uploadListPage = 5;
// The first upload shown, from the one shown first so far, so that `marked` is in sight.
std::size_t uploadListFirst(std::size_t count, std::size_t marked, std::size_t first);
std::vector<std::string> uploadListRows(const RunSummary& summary, std::size_t first);
// The list in the panel, the marked upload's rows highlighted.
void drawUploadList(const RunSummary& summary, std::size_t marked, std::size_t first);

} // namespace velmor::run
