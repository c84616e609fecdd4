// HashWriter: a text sink that hashes whatever text it is given, without keeping the text.
//
// Fingerprints such as the world digest are taken over the formatted text of values. Bytes are
// packed little-endian into a 64-bit word; each full word is mixed into the hash. Bytes that do
// not fill a word stay pending across calls, so the hash does not depend on how the text is
// split into calls; what happens to pending bytes at the end is the caller's rule.
//
// A plain value owned by the caller that hashes; not shared between threads.
#pragma once

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

namespace ks {

struct HashWriter {
    std::uint64_t hash = 0;
    std::uint64_t pending = 0;
    std::uint8_t pending_count = 0;  // 0 to 7

    // Never fails.
    void write_str(std::string_view text);
    // One character, as its UTF-8 bytes.
    void write_char(char32_t c);
    // Formatted text, through the same byte rule.
    template <typename... Args>
    void write_fmt(fmt::format_string<Args...> f, Args&&... args) {
        fmt::memory_buffer buf;
        fmt::format_to(std::back_inserter(buf), f, std::forward<Args>(args)...);
        write_str(std::string_view(buf.data(), buf.size()));
    }
};

}  // namespace ks
