// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/environment.h"

using namespace velmor::platform;

namespace {

// Arguments after the program name are joined with one blank each, so an empty one between "a" and
// "b" leaves two blanks. Text that cannot be converted comes back byte for byte.
TEST(Environment, CommandLineBecomesCp437) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    const Case cases[] = {
        {{"velmor"}, ""},
        {{"velmor", "test.do"}, "test.do"},
        {{"velmor", "a", "", "b"}, "a  b"},
        {{"velmor", "grüße"},
         "gr\x81\xE1"
         "e"},
        {{"velmor", "\xFF\x81x"}, "\xFF\x81x"}, // not UTF-8: kept as it came
        {{"velmor", "5€"}, "5€"},               // no such character: kept as it came
        {{"velmor", "\xC3"}, "\xC3"},           // cut short at the end
    };
    // The pointers borrow from c.args, which outlives the call. No null pointer ends this argv, so
    // the count alone marks its end.
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const std::string& a : c.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        EXPECT_EQ(commandLineText(static_cast<int>(argv.size()), argv.data()), c.text)
            << testing::PrintToString(c.args);
    }
}

TEST(Environment, VariablesBecomeCp437) {
    ::setenv("VELMOR_TEST_SPDIR", "C:\\SPÜ", 1);
    EXPECT_EQ(environmentText("VELMOR_TEST_SPDIR"), "C:\\SP\x9A");
    ::unsetenv("VELMOR_TEST_SPDIR");
    EXPECT_EQ(environmentText("VELMOR_TEST_SPDIR"), "");
}

TEST(Environment, TodayIsTheLocalDate) {
    const char* oldTz = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer getenv returned; afterwards oldTz is
    // only tested for null.
    std::string saved = oldTz ? oldTz : "";
    ::setenv("TZ", "UTC0", 1);
    tzset();
    CalendarDate today = todayDate();
    // With TZ at UTC0 the local date equals the UTC day, whatever zone the machine is in.
    std::chrono::year_month_day utc{
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    // An unset TZ must be unset again: an empty value would select UTC instead of the system's
    // zone.
    if (oldTz)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    tzset();
    EXPECT_EQ(today.year, static_cast<int>(utc.year()));
    EXPECT_EQ(today.month, static_cast<int>(static_cast<unsigned>(utc.month())));
    EXPECT_EQ(today.day, static_cast<int>(static_cast<unsigned>(utc.day())));
}

} // namespace
