// Number text: the conversions between numbers and text that every dialect shares.
//
// format_float writes like C's "%.{P}g" (NaN always "nan"); str_to_number reads the longest
// decimal or hexadecimal number at the start of a byte string. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ks::num {

// The text of x with `precision` significant digits (0 behaves as 1).
std::string format_float(double x, unsigned precision);
// format_float(x, 16).
inline std::string format_number(double x) {
    return format_float(x, 16);
}
// Decimal digits with a leading "-" for negatives.
std::string format_integer(std::int64_t i);

struct ReadNumber {
    double value = 0;
    std::size_t consumed = 0;
};
// The longest number at the start of `bytes`; no white space is skipped.
std::optional<ReadNumber> str_to_number(std::string_view bytes);
// A whole text that is one number, with only white space (9, 10, 12, 13, 32) around it.
std::optional<double> parse_number_text(std::string_view bytes);
// The white space of number text: tab, line feed, form feed, carriage return, space.
inline bool is_number_space(unsigned char c) {
    return c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

}  // namespace ks::num
