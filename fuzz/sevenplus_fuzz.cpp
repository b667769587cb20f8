// SPDX-License-Identifier: GPL-3.0-or-later
// The 7PLUS header line: recognition, title and part count from any line.
#include <cmath>
#include <cstdint>
#include <string>

#include "form/form.h"
#include "fuzz_support.h"
#include "platform/error.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::form;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line = inputText(data, size);
    const bool header = isSevenPlusHeader(line);
    // The size test must come first, as substr(1, 6) throws on an empty line. The first character
    // is free: any byte followed by "go_7+." counts as a header.
    check(header == (line.size() >= 7 && line.substr(1, 6) == "go_7+."), "header recognised");

    const std::string title = sevenPlusTitle(line);
    check(title.size() <= 12, "the title comes from 12 characters");
    check(title.find('.') == std::string::npos, "the title stops before a dot");
    // Index 19 is the 20th character. An empty title passes too, since find returns 19 for an
    // empty string once the line reaches that far; shorter lines have nothing to compare.
    check(line.size() < 20 || line.find(title, 19) == 19, "the title starts at character 20");

    try {
        const double parts = sevenPlusPartCount(line);
        // Three characters of digits: "9E9" is 9, never an exponent.
        check(parts == std::trunc(parts) && std::fabs(parts) <= 999,
              "the part count is a whole number of at most three digits");
        // Title and path both come from the fuzzed line, so a "!" can arrive through either.
        const std::string safe = titleFromFile(title, "C:\\UP\\" + line);
        check(!safe.starts_with('!'), "a title from a file never starts a command");
    } catch (const RunError&) {
        // A RunError from either call in the block ends here.
        check(false, "three characters never overflow");
    }
    return 0;
}
