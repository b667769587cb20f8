// SPDX-License-Identifier: GPL-3.0-or-later
// Part counts: the number a typed text stands for, its printed form and the part numbers.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/number.h"
#include "fuzz_support.h"
#include "platform/error.h"
#include "script/script.h"

using namespace velmor::core;
using namespace velmor::platform;
using namespace velmor::state;
using namespace velmor::script;

namespace {

void checkCountText(double value) {
    const std::string text = countText(value);
    check(!text.empty() && (text[0] == ' ' || text[0] == '-'), "a count starts with its sign");
    check(text.find_first_not_of(" -+.0123456789E") == std::string::npos,
          "a count is written with digits, point and exponent only");
    // Seven significant digits, read back as a single-precision number: within half a unit of
    // the seventh digit and the rounding to single precision.
    double back = 0;
    try {
        back = numericValue(text);
    } catch (const RunError&) {
        check(false, "a printed count reads back");
    }
    if (std::fabs(value) >= 1e-37)
        check(std::fabs(back - value) <= 5.6e-7 * std::fabs(value), "a count reads back");
}

void checkPartNumber(long long n) {
    const std::string text = partNumberText(n);
    check(text.size() >= 2, "part numbers have at least two digits");
    check(text.find_first_not_of("0123456789ABCDEF") == std::string::npos, "part numbers are hex");
    check(std::strtoull(text.c_str(), nullptr, 16) == static_cast<unsigned long long>(n),
          "a part number reads back");
    const std::string path = partPath("C:\\UP\\PROG.B01", 'B', n);
    check(path == "C:\\UP\\PROG.B" + text, "part paths keep the stem");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = inputText(data, size);
    try {
        const double value = numericValue(text);
        check(std::isfinite(value), "numbers are finite");
        check(static_cast<double>(static_cast<float>(value)) == value,
              "numbers are single-precision values");
        checkCountText(value);
    } catch (const RunError& e) {
        check(e.code == 6, "only an overflow fails");
    }

    if (size >= 8) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, data, sizeof bits);
        checkPartNumber(static_cast<long long>(bits >> 2) + 1);
        // Counts are single-precision values, so any of them must print and read back.
        float value = 0;
        std::memcpy(&value, data, sizeof value);
        if (std::isfinite(value)) checkCountText(value);
    }
    return 0;
}
