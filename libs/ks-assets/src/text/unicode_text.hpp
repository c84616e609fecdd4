// UTF-8 helpers of the archive reader and the data sources: validation with a description of the
// first invalid sequence, lossy conversion (U+FFFD for what is not UTF-8) and the full Unicode
// lower-case mapping (including the final-sigma rule), driven by a generated table.
//
// Pure functions over text; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ks/assets/text/debug_text.hpp"

namespace ks::unicode {

// The first ill-formed sequence of a text: where it starts and how many bytes of it belong
// together (the maximal subpart); `incomplete` when the text ends inside a sequence.
struct Utf8Fault {
    std::size_t offset = 0;
    std::size_t length = 1;
    bool incomplete = false;
};

std::optional<Utf8Fault> first_utf8_fault(std::string_view text);
// "invalid sequence of {} bytes at offset {}" or "incomplete sequence at offset {}".
std::string describe(const Utf8Fault& fault);

// The text with every ill-formed subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// The text lowered by the full Unicode lower-case mapping (as Python's str.lower() does it).
// Bytes that are not UTF-8 are copied unchanged.
std::string to_lower(std::string_view text);

}  // namespace ks::unicode
