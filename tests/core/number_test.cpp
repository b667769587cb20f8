// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/number.h"

using namespace velmor::core;

namespace {

TEST(NumericValue, ReadsAsFarAsTheNumberGoes) {
    const std::pair<const char*, double> cases[] = {
        {"2", 2},         {"  3", 3}, {"2.5", 2.5}, {"1e1", 10},   {"+3", 3},
        {"-2", -2},       {"", 0},    {"abc", 0},   {"0x10", 0},   {"inf", 0},
        {"nan", 0},       {"1e", 1},  {".5", 0.5},  {"003", 3},    {"12ab", 12},
        {"1.5E+2x", 150}, {"1e+", 1}, {"2.", 2},    {".", 0},      {"+", 0},
        {"- 1", 0},       {"\t3", 0}, {" 1 2", 1},  {"1e-999", 0}, {"4e-2", 0.04}};
    for (const auto& [text, value] : cases)
        EXPECT_FLOAT_EQ(static_cast<float>(numericValue(text)), static_cast<float>(value))
            << "'" << text << "'";
}

TEST(NumericValue, OverflowIsError6) {
    // A count is a single-precision number: past about 3.4E+38 it overflows.
    for (const char* text : {"1e999", "1e39"}) {
        try {
            numericValue(text);
            ADD_FAILURE() << "no error raised for " << text;
        } catch (const RunError& e) {
            EXPECT_EQ(e.code, 6);
        }
    }
    EXPECT_FLOAT_EQ(static_cast<float>(numericValue("3e38")), 3e38f);
}

TEST(NumericValue, KeepsSinglePrecision) {
    // Rounded as a count is stored: a series announced as "/ 3" then has its third part.
    EXPECT_EQ(numericValue("2.99999999"), 3.0);
    EXPECT_EQ(numericValue("16777217"), 16777216.0);
}

} // namespace
