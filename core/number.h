// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading numbers out of texts the operator typed or a file holds.
#include <string>

namespace velmor::core {

// The numeric value of a text as BASIC's VAL reads it: blanks before the number skipped, sign,
// digits, decimal point, exponent, read as far as it goes; no number gives 0. Counts are
// single-precision values; one too large for that raises 6.
double numericValue(const std::string& text);
// numericValue without the raise: false for a number too large for a count.
bool readNumericValue(const std::string& text, double& value);

} // namespace velmor::core
