// UTF-8 and UTF-16 decoding with replacement, and the UTF-16LE payloads of the retail saves.
//
// Decoding never stops at bad input: each malformed UTF-8 subpart and each unpaired surrogate
// becomes U+FFFD, so a damaged name still shows and the rest of it survives.
#include <fmt/format.h>

#include "ks/assets/text/text.hpp"
#include "unicode.hpp"

namespace ks::text {

void append_utf8(std::string& out, char32_t c) {
    const auto v = static_cast<std::uint32_t>(c);
    if (v < 0x80) {
        out += static_cast<char>(v);
    } else if (v < 0x800) {
        out += static_cast<char>(0xC0 | (v >> 6));
        out += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        out += static_cast<char>(0xE0 | (v >> 12));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (v >> 18));
        out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
    }
}

std::string decode_utf8_lossy(Bytes bytes) {
    std::string out;
    out.reserve(bytes.size());
    detail::walk_utf8(bytes, [&](char32_t c, bool) { append_utf8(out, c); });
    return out;
}

namespace detail {

bool append_utf16_units(std::string& out, const std::vector<std::uint16_t>& units) {
    bool replaced = false;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint16_t u = units[i];
        if (u < 0xD800 || u > 0xDFFF) {
            append_utf8(out, u);
        } else if (u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            // A lone low surrogate, or a high one not followed by a low one; the next unit is
            // decoded on its own.
            append_utf8(out, kReplacement);
            replaced = true;
        }
    }
    return replaced;
}

}  // namespace detail

std::string decode_utf16_lossy(Bytes bytes, bool big_endian) {
    std::vector<std::uint16_t> units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const std::uint16_t lo = bytes[i + (big_endian ? 1 : 0)];
        const std::uint16_t hi = bytes[i + (big_endian ? 0 : 1)];
        units.push_back(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
    std::string out;
    out.reserve(units.size());
    detail::append_utf16_units(out, units);
    if (bytes.size() % 2 != 0) append_utf8(out, detail::kReplacement);
    return out;
}

Result<std::vector<std::uint16_t>> utf16le_units(Bytes payload) {
    if (payload.size() % 2 != 0)
        return fail(ErrorKind::Parse, "utf-16le payload of {} bytes is odd", payload.size());
    std::vector<std::uint16_t> units;
    units.reserve(payload.size() / 2);
    for (std::size_t i = 0; i < payload.size(); i += 2) units.push_back(le16(payload.data() + i));
    return units;
}

Result<Utf16Text> decode_utf16le(Bytes payload) {
    auto units = utf16le_units(payload);
    if (!units) return tl::unexpected(std::move(units.error()));
    Utf16Text out;
    out.units = std::move(*units);
    out.text.reserve(out.units.size());
    out.replaced = detail::append_utf16_units(out.text, out.units);
    return out;
}

}  // namespace ks::text
