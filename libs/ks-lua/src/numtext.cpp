// Number text. format_float uses std::to_chars in its general form with the requested
// precision, which is exactly C's "%.{P}g" and independent of the locale; only NaN needs its own
// word. str_to_number scans the numeral by hand (one pass), then converts the decimal text with
// std::from_chars (correctly rounded) and handles overflow and underflow itself; hexadecimal
// numbers are accumulated in floating point as the format prescribes.
#include "ks/lua/numtext.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

namespace ks::num {

std::string format_float(double x, unsigned precision) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    const int p = precision == 0 ? 1 : static_cast<int>(precision);
    if (p <= 64) {
        char buf[128];
        auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, p);
        return std::string(buf, r.ptr);
    }
    std::vector<char> buf(static_cast<std::size_t>(p) + 400);
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::general, p);
    return std::string(buf.data(), r.ptr);
}

std::string format_integer(std::int64_t i) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    return std::string(buf, r.ptr);
}

namespace {

bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<ReadNumber> read_hex(std::string_view s) {
    std::size_t i = 2;
    double value = 0;
    bool any = false;
    while (i < s.size() && hex_value(static_cast<unsigned char>(s[i])) >= 0) {
        value = value * 16 + hex_value(static_cast<unsigned char>(s[i]));
        any = true;
        ++i;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        double weight = 1.0 / 16;
        while (i < s.size() && hex_value(static_cast<unsigned char>(s[i])) >= 0) {
            value += hex_value(static_cast<unsigned char>(s[i])) * weight;
            weight /= 16;
            any = true;
            ++i;
        }
    }
    if (!any) return std::nullopt;
    if (i < s.size() && (s[i] == 'p' || s[i] == 'P')) {
        std::size_t j = i + 1;
        bool neg = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) neg = s[j++] == '-';
        std::size_t d0 = j;
        std::int64_t e = 0;
        bool fits = true;
        while (j < s.size() && is_digit(static_cast<unsigned char>(s[j]))) {
            e = e * 10 + (s[j] - '0');
            if (e > 2147483648LL) fits = false, e = 2147483648LL;
            ++j;
        }
        if (j > d0) {
            if (neg) e = -e;
            if (fits && e >= std::numeric_limits<std::int32_t>::min() &&
                e <= std::numeric_limits<std::int32_t>::max()) {
                value = std::ldexp(value, static_cast<int>(e));
                i = j;
            }
        }
    }
    return ReadNumber{value, i};
}

// Converts validated decimal text (optional sign, digits, point, exponent).
double convert_decimal(std::string_view text) {
    bool neg = false;
    std::string_view t = text;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        neg = t[0] == '-';
        t.remove_prefix(1);
    }
    double v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow: the position of the first non-zero digit
        // against the exponent.
        std::int64_t lead = 0;  // decimal exponent of the leading significant digit, roughly
        std::size_t i = 0;
        std::int64_t int_digits = 0;
        bool seen_nonzero = false;
        std::int64_t zeros_after_point = 0;
        bool after_point = false;
        for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
            if (t[i] == '.') {
                after_point = true;
                continue;
            }
            if (!seen_nonzero) {
                if (t[i] != '0') {
                    seen_nonzero = true;
                    if (!after_point) ++int_digits;
                } else if (after_point) {
                    ++zeros_after_point;
                }
            } else if (!after_point) {
                ++int_digits;
            }
        }
        lead = seen_nonzero ? (int_digits > 0 ? int_digits - 1 : -(zeros_after_point + 1)) : 0;
        std::int64_t e = 0;
        if (i < t.size()) {
            ++i;
            bool eneg = false;
            if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
            for (; i < t.size(); ++i) {
                e = e * 10 + (t[i] - '0');
                if (e > 1000000000) e = 1000000000;
            }
            if (eneg) e = -e;
        }
        v = (lead + e > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return neg ? -v : v;
}

}  // namespace

std::optional<ReadNumber> str_to_number(std::string_view s) {
    if (s.size() >= 3 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return read_hex(s);
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        std::size_t d0 = j;
        while (j < s.size() && is_digit(static_cast<unsigned char>(s[j]))) ++j;
        if (j > d0) i = j;
    }
    return ReadNumber{convert_decimal(s.substr(0, i)), i};
}

std::optional<double> parse_number_text(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_number_space(static_cast<unsigned char>(s[i]))) ++i;
    auto r = str_to_number(s.substr(i));
    if (!r) return std::nullopt;
    std::size_t j = i + r->consumed;
    while (j < s.size() && is_number_space(static_cast<unsigned char>(s[j]))) ++j;
    if (j != s.size()) return std::nullopt;
    return r->value;
}

}  // namespace ks::num
