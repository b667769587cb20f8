// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The words of a check: rows 13 to 16 of the exit screen and the report of `velmor --check`.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text.h"

namespace velmor::check {
using namespace velmor::core;

struct ScriptCheck;

// The least an AX.25 link puts on air for one file: the data in frames of 256 bytes, each with
// 20 bytes of address, control, PID, checksum and flags; no retries, no acknowledgements.
std::uint64_t onAirBytes(std::uint64_t fileBytes);
// 8 bits a byte at `baud` bits a second.
double airSeconds(std::uint64_t airBytes, int baud);
// What a clean link carried with PACLEN 256 and MAXFRAME 7 in a 64 KB transfer: 117 bytes a
// second at 1200 Bd, 524 at 9600 Bd. Never below the least airtime of `airBytes`: short
// messages pay their frames' overhead, which a long transfer hides.
double cleanLinkSeconds(std::uint64_t fileBytes, std::uint64_t airBytes, int baud);
// Rounded down, so that "mindestens" holds: "59 s", "1 min 36 s", "599 min", "10 h 0 min",
// "19.966 h".
std::string airtimeText(double seconds);

// 312448 -> "312.448"
std::string germanNumber(std::uint64_t n);

// Rows 13 to 16, each at most 76 characters (columns 5 to 80).
inline constexpr std::size_t summaryWidth = 76;
using SummaryRows = std::array<std::string, 4>;
// `command` is the `velmor --check` command that lists every problem.
SummaryRows summaryRows(const std::string& scriptPath, const ScriptCheck& check,
                        const std::string& command);
// While the files are read, and when Ctrl+C or a signal stopped the reading.
SummaryRows checkUnderWayRows(const std::string& scriptPath);
SummaryRows checkStoppedRows(const std::string& scriptPath, const std::string& command);
// When the finished script cannot be read back (a FIFO, a device): error `code`; 0 when it
// reads back as no command script (a VELMOR.INI changed under the run).
SummaryRows checkImpossibleRows(const std::string& scriptPath, int code,
                                const std::string& command);

// The head of `velmor --check`'s report, code page 437: script and figures, airtime, and the
// count of problems; the problems' own lines follow it.
std::vector<std::string> reportHead(const std::string& scriptPath, const ScriptCheck& check);

} // namespace velmor::check
