// Text conversions of the script side: script strings are byte strings in Windows-1252 while
// engine texts are UTF-8; numbered script files carry their number in their name.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ks/lua/value.hpp"

namespace ks::scriptapi {

namespace cp1252 {
// Appends the bytes decoded as Windows-1252 (the five unassigned bytes as the code points of
// the same number) to `out` as UTF-8. Every byte string decodes.
void push_decoded(std::string_view bytes, std::string& out);
std::string decode(std::string_view bytes);
}  // namespace cp1252

// The number of a numbered script file: `path` is `prefix`, an optional "+" and decimal digits
// that fit in 32 bits, then ".lua" (case as written); none otherwise.
std::optional<std::uint32_t> numbered_file(std::string_view prefix, std::string_view path);

// Argument `index` (from 0) as text: a string, or a number in its text form, decoded from
// Windows-1252; none past the end or for any other value.
std::optional<std::string> text_arg(std::span<const lua::Value> args, std::size_t index);
// The value's text form (strings, numbers) decoded from Windows-1252, or none.
std::optional<std::string> value_text(const lua::Value& value);

}  // namespace ks::scriptapi
