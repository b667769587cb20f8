// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/number.h"

#include <charconv>
#include <limits>

#include "core/error.h"

namespace velmor::core {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal exponent of the leading significant digit, to tell an overflow from an underflow.
long long decimalMagnitude(const std::string& mantissa, long long exponent) {
    std::size_t point = mantissa.find('.');
    std::string whole = mantissa.substr(0, point);
    std::size_t firstWhole = whole.find_first_not_of('0');
    if (firstWhole != std::string::npos)
        return static_cast<long long>(whole.size() - firstWhole) + exponent;
    if (point == std::string::npos) return 0;
    std::string fraction = mantissa.substr(point + 1);
    std::size_t firstFraction = fraction.find_first_not_of('0');
    if (firstFraction == std::string::npos) return 0;
    return exponent - static_cast<long long>(firstFraction);
}

} // namespace

bool readNumericValue(const std::string& text, double& result) {
    result = 0;
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return true;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';

    const std::size_t mantissaStart = i;
    std::size_t digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && isDigit(text[i]); ++i)
            ++digits;
    if (digits == 0) return true;
    const std::string mantissa = text.substr(mantissaStart, i - mantissaStart);

    // An exponent counts only with at least one digit: "1e" is 1, "1e+" is 1.
    std::string number = mantissa;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        std::size_t j = i + 1;
        bool negativeExponent = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            negativeExponent = text[j++] == '-';
        const std::size_t exponentDigits = j;
        for (; j < text.size() && isDigit(text[j]); ++j)
            if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
        if (j > exponentDigits) {
            if (negativeExponent) exponent = -exponent;
            number = mantissa + "e" + std::to_string(exponent);
        } else {
            exponent = 0;
        }
    }

    // from_chars, unlike strtod, ignores the locale's decimal separator.
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                           std::chars_format::general);
    (void)end;
    if (ec == std::errc::result_out_of_range)
        return decimalMagnitude(mantissa, exponent) <= 0; // else too large for any count
    // Counts are single-precision numbers: "2.99999999" is 3, so the series it announces as
    // "/ 3" has its third part, and nothing beyond seven digits pretends to be exact.
    if (value > std::numeric_limits<float>::max()) return false;
    const double single = static_cast<float>(value);
    result = negative ? -single : single;
    return true;
}

double numericValue(const std::string& text) {
    double value = 0;
    if (!readNumericValue(text, value)) raiseError(6, "read number", text);
    return value;
}

} // namespace velmor::core
