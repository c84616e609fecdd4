// The shared vocabulary of reading a switch: text and presence reads from the switch table,
// trimming, and the strict number syntax. Internal to ks-render.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ks::render::switch_text {

// The value when present and valid UTF-8.
std::optional<std::string> text(std::string_view name);
// The raw value when present (an empty value included).
std::optional<std::string> raw(std::string_view name);
std::string_view trim(std::string_view s);

// Decimal digits with an optional leading "+", no larger than `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max);
// Decimal digits with an optional sign, within i32.
std::optional<std::int32_t> parse_i32(std::string_view s);
// Decimal floating-point text with an optional sign and exponent; inf, infinity and nan in any
// case. The whole text must be used.
std::optional<float> parse_f32(std::string_view s);
std::optional<double> parse_f64(std::string_view s);

// The day fraction of h hours: (h / 24) mod 1, plus 1 when negative, in [0, 1).
float day_fraction_of_hours(float h);

// Flags of a text read: on unless exactly "0"; on for exactly `word`.
bool on_unless_zero(std::string_view name);
bool exact_word(std::string_view name, std::string_view word);

}  // namespace ks::render::switch_text
