// A strict JSON reader over nlohmann's event (SAX) interface, for the small records that the
// programs exchange. Unlike the plain parser it refuses a key that occurs twice in one object
// (when asked to) and input nested deeper than a fixed limit, so hostile files neither pass as
// valid nor build deep trees. White space may follow the value; anything else is an error.
// A byte-order mark is not white space and is refused.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ks/assets/error.hpp"

namespace ks::strict_json {

inline constexpr std::size_t kMaxDepth = 128;

enum class Duplicates : bool { Refuse, LastWins };

// One JSON value; errors are KsErrors of kind parse with the reader's message.
Result<nlohmann::json> parse(std::string_view text, Duplicates duplicates, std::size_t max_depth = kMaxDepth);

// The JSON kind of a value as a reader names it in "invalid type" messages ("null", "a string", ...).
std::string describe(const nlohmann::json& value);

}  // namespace ks::strict_json
