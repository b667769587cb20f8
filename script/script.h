// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command script for SP: header, send blocks, multi-part series, trailer.
#include <string>

#include "state/state.h"

void openScript(RunState& state);
void writeScriptLine(RunState& state, const std::string& text);
void writeScriptHeader(RunState& state);
void writeSendBlocks(RunState& state); // for state.recipientIndex
void selectRecipient(RunState& state);
void writePlainBlock(RunState& state);
void writeScriptTrailer(RunState& state);
void closeScript(RunState& state); // flush and close; raises on failure

void writeSevenPlusFile(RunState& state);
void writeSevenPlusParts(RunState& state);
void writeBinaryParts(RunState& state);

std::string partNumberText(long long number); // 1 -> "01", 10 -> "0A", 256 -> "100"
std::string countText(double count); // 3 -> " 3", 2.5 -> " 2.5", 12345678 -> " 1.234568E+07"
std::string partPath(const std::string& filePath, const std::string& kindLetter, long long n);
