// Internal Unicode helpers shared by the text decoders and encoders of this library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ks/assets/byte_reader.hpp"

namespace ks::text::detail {

inline constexpr char32_t kReplacement = 0xFFFD;

// Walks UTF-8 as the WHATWG decoder does: calls emit(c, malformed) once per character, with
// malformed true (and c U+FFFD) for each maximal malformed subpart.
template <typename Emit>
void walk_utf8(Bytes bytes, Emit&& emit) {
    std::uint32_t cp = 0;
    int needed = 0, seen = 0;
    std::uint8_t lower = 0x80, upper = 0xBF;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = bytes[i];
        if (needed == 0) {
            ++i;
            if (b < 0x80) {
                emit(static_cast<char32_t>(b), false);
            } else if (b >= 0xC2 && b <= 0xDF) {
                needed = 1, cp = b & 0x1Fu;
            } else if (b >= 0xE0 && b <= 0xEF) {
                if (b == 0xE0) lower = 0xA0;
                if (b == 0xED) upper = 0x9F;
                needed = 2, cp = b & 0x0Fu;
            } else if (b >= 0xF0 && b <= 0xF4) {
                if (b == 0xF0) lower = 0x90;
                if (b == 0xF4) upper = 0x8F;
                needed = 3, cp = b & 0x07u;
            } else {
                emit(kReplacement, true);
            }
            continue;
        }
        if (b < lower || b > upper) {
            // The sequence breaks off; the byte starts afresh.
            needed = seen = 0, cp = 0, lower = 0x80, upper = 0xBF;
            emit(kReplacement, true);
            continue;
        }
        ++i;
        lower = 0x80, upper = 0xBF;
        cp = (cp << 6) | (b & 0x3Fu);
        if (++seen == needed) {
            emit(static_cast<char32_t>(cp), false);
            needed = seen = 0, cp = 0;
        }
    }
    if (needed != 0) emit(kReplacement, true);
}

// Decodes UTF-16 code units, appending UTF-8; answers whether any unit was replaced.
bool append_utf16_units(std::string& out, const std::vector<std::uint16_t>& units);

}  // namespace ks::text::detail
