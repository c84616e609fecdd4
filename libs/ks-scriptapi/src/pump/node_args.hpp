// Reading node arguments as the conditions and actions read them: a missing argument is nil,
// numbers are clamped into the asked range and truncated (NaN, nil, text and node references
// give 0).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ks/scriptapi/objects/graph.hpp"

namespace ks::scriptapi::args {

inline const NodeArg* at(const std::vector<NodeArg>& a, std::size_t i) { return i < a.size() ? &a[i] : nullptr; }

inline std::optional<double> number(const std::vector<NodeArg>& a, std::size_t i) {
    const NodeArg* v = at(a, i);
    if (v == nullptr) return std::nullopt;
    if (const double* d = std::get_if<double>(v)) return *d;
    return std::nullopt;
}

inline const std::string* text(const std::vector<NodeArg>& a, std::size_t i) {
    const NodeArg* v = at(a, i);
    return v == nullptr ? nullptr : std::get_if<std::string>(v);
}

inline std::string text_or_empty(const std::vector<NodeArg>& a, std::size_t i) {
    const std::string* t = text(a, i);
    return t ? *t : std::string();
}

inline std::uint64_t clamp_to(double d, double max) {
    if (std::isnan(d) || d <= 0) return 0;
    if (d >= max) return static_cast<std::uint64_t>(max);
    return static_cast<std::uint64_t>(d);
}

inline std::uint8_t u8(const std::vector<NodeArg>& a, std::size_t i) {
    auto n = number(a, i);
    return n ? static_cast<std::uint8_t>(clamp_to(*n, 255.0)) : 0;
}
inline std::uint16_t u16(const std::vector<NodeArg>& a, std::size_t i) {
    auto n = number(a, i);
    return n ? static_cast<std::uint16_t>(clamp_to(*n, 65535.0)) : 0;
}
inline std::uint32_t u32(const std::vector<NodeArg>& a, std::size_t i) {
    auto n = number(a, i);
    return n ? static_cast<std::uint32_t>(clamp_to(*n, 4294967295.0)) : 0;
}
inline std::uint64_t u64(const std::vector<NodeArg>& a, std::size_t i) {
    auto n = number(a, i);
    if (!n || std::isnan(*n) || *n <= 0) return 0;
    if (*n >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(*n);
}
inline std::int64_t i64_of(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}
inline std::int64_t i64(const std::vector<NodeArg>& a, std::size_t i) {
    auto n = number(a, i);
    return n ? i64_of(*n) : 0;
}
// A number other than 0 (NaN counts as set).
inline bool is_set(const std::vector<NodeArg>& a, std::size_t i) {
    auto n = number(a, i);
    return n && *n != 0;
}
inline bool is(const std::vector<NodeArg>& a, std::size_t i, double k) {
    auto n = number(a, i);
    return n && *n == k;
}
inline bool is_integer(const std::vector<NodeArg>& a, std::size_t i, std::int64_t k) {
    auto n = number(a, i);
    return n && i64_of(*n) == k;
}
inline std::optional<std::uint64_t> node_ref(const std::vector<NodeArg>& a, std::size_t i) {
    const NodeArg* v = at(a, i);
    if (v == nullptr) return std::nullopt;
    if (const NodeArgRef* r = std::get_if<NodeArgRef>(v)) return r->node;
    return std::nullopt;
}

}  // namespace ks::scriptapi::args
