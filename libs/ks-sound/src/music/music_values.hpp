// Field readers shared by the music library and the transitions: how a script value becomes an
// integer, a volume or a text. Internal to the music area.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "ks/sound/stream/stream.hpp"

namespace ks::sound::music_values {

// A Number below 9e15 in size, truncated toward zero; NaN, infinities and every other kind are
// no integer.
inline std::optional<std::int64_t> integer(const StreamValue& v) {
    if (!v.is_number() || !std::isfinite(v.number) || std::fabs(v.number) >= 9e15) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(v.number));
}

// A Number narrowed to f32 when the result is finite; none for every other case.
inline std::optional<float> finite_f32(const StreamValue& v) {
    if (!v.is_number() || !std::isfinite(v.number) || std::fabs(v.number) > FLT_MAX) return std::nullopt;
    return static_cast<float>(v.number);
}

inline const StreamValue* field(const StreamFields& fields, const char* name) {
    auto it = fields.find(name);
    return it == fields.end() ? nullptr : &it->second;
}

inline std::optional<std::string> text_field(const StreamFields& fields, const char* name) {
    const StreamValue* v = field(fields, name);
    if (!v || !v->is_text()) return std::nullopt;
    return v->text;
}

inline std::optional<std::int64_t> integer_field(const StreamFields& fields, const char* name) {
    const StreamValue* v = field(fields, name);
    return v ? integer(*v) : std::nullopt;
}

}  // namespace ks::sound::music_values
