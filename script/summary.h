// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run summary of the exit screen: what the script holds, how much of it goes on air, which
// files are not there and which uploads wrote nothing.
#include <array>
#include <cstdint>
#include <string>

#include "state/state.h"

// The files the script's blocks name, looked at (never opened) after the script is closed.
struct FileFigures {
    std::uint64_t bytes = 0;     // the files' sizes, once per block
    std::uint64_t airBytes = 0;  // onAirBytes of each block's file, summed
    long long missingBlocks = 0; // blocks whose file is not there
    std::string firstMissing;    // DOS path of the first of them, in script order
};

// Each distinct file is looked up once. Of a series, parts 1 to 255 (.P01 to .PFF) are looked
// at one by one; a later part has no DOS name and counts as missing without a look.
FileFigures lookUpFiles(const RunSummary& summary);

// The least an AX.25 link puts on air for one file: the data in frames of 256 bytes, each with
// 20 bytes of address, control, PID, checksum and flags; no retries, no acknowledgements.
std::uint64_t onAirBytes(std::uint64_t fileBytes);
// 8 bits a byte at `baud` bits a second.
double airSeconds(std::uint64_t airBytes, int baud);
// Rounded down, so that "mindestens" holds: "59 s", "599 min", "10 h 0 min".
std::string airtimeText(double seconds);

// 312448 -> "312.448"
std::string germanNumber(std::uint64_t n);
// At most `width` characters: a longer text keeps its beginning and its end around "...".
std::string cutInTheMiddle(const std::string& text, std::size_t width);

// The four lines of rows 13 to 16, each at most 76 characters (columns 5 to 80).
inline constexpr std::size_t summaryWidth = 76;
std::array<std::string, 4> summaryLines(const RunState& state, const FileFigures& files);
