// HashWriter's byte rule: pack into the pending word, mix a full word with a rotate, an XOR and
// a multiply by the 64-bit golden ratio constant.
#include "ks/assets/text/text_hash.hpp"

#include <bit>

namespace ks {

void HashWriter::write_str(std::string_view text) {
    for (const char ch : text) {
        const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(ch));
        pending |= byte << (8 * pending_count);
        if (pending_count == 7) {
            hash = (pending ^ std::rotl(hash, 23)) * 0x9E3779B97F4A7C15ULL;
            pending = 0;
            pending_count = 0;
        } else {
            ++pending_count;
        }
    }
}

void HashWriter::write_char(char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    char buf[4];
    std::size_t n = 0;
    if (c < 0x80) {
        buf[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
        buf[n++] = static_cast<char>(0xC0 | (c >> 6));
        buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        buf[n++] = static_cast<char>(0xE0 | (c >> 12));
        buf[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        buf[n++] = static_cast<char>(0xF0 | ((c >> 18) & 0x07));
        buf[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        buf[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    write_str(std::string_view(buf, n));
}

}  // namespace ks
