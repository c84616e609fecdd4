// Switch reading. Values come from the process's switch table, never from the environment
// directly; the text checks here are the only place that decides what "valid" means.
#include "switch_text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "ks/assets/install/switches.hpp"
#include "ks/assets/text/text.hpp"

namespace ks::render::switch_text {

std::optional<std::string> raw(std::string_view name) {
    return ks::switches::env_raw(name);
}

std::optional<std::string> text(std::string_view name) {
    auto value = raw(name);
    if (!value) return std::nullopt;
    const auto* data = reinterpret_cast<const std::uint8_t*>(value->data());
    if (text::decode_utf8_lossy(Bytes(data, value->size())) != *value) return std::nullopt;
    return value;
}

std::string_view trim(std::string_view s) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::int32_t> parse_i32(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    auto magnitude = parse_unsigned(s, limit);
    if (!magnitude || s.empty() || s.front() == '+') return std::nullopt;
    const auto wide = static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int32_t>(negative ? -wide : wide);
}

namespace {

template <typename T>
std::optional<T> parse_real(std::string_view s) {
    bool plus = false;
    if (!s.empty() && s.front() == '+') {
        plus = true;
        s.remove_prefix(1);
    }
    if (s.empty() || (plus && s.front() == '-')) return std::nullopt;
    if (s.find('(') != std::string_view::npos) return std::nullopt;  // no "nan(...)" payloads
    T value{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (end != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large gives an infinity and too small a zero of the same sign, as plain reading does.
        long double wide = 0;
        auto wide_result = std::from_chars(s.data(), s.data() + s.size(), wide, std::chars_format::general);
        if (wide_result.ec == std::errc::result_out_of_range) return std::nullopt;
        const bool neg = s.front() == '-';
        if (std::fabs(wide) > 1) return neg ? -INFINITY : INFINITY;
        return neg ? T(-0.0) : T(0.0);
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<float> parse_f32(std::string_view s) {
    return parse_real<float>(s);
}
std::optional<double> parse_f64(std::string_view s) {
    return parse_real<double>(s);
}

float day_fraction_of_hours(float h) {
    float f = std::fmod(h / 24.0f, 1.0f);
    if (f < 0) f += 1.0f;
    if (f >= 1.0f) f = 0.0f;  // -tiny / 24 + 1 rounds up to 1
    return f;
}

bool on_unless_zero(std::string_view name) {
    auto value = text(name);
    return !(value && *value == "0");
}

bool exact_word(std::string_view name, std::string_view word) {
    auto value = text(name);
    return value && *value == word;
}

}  // namespace ks::render::switch_text
