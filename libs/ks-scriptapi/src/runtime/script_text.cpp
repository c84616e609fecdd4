// Script text conversions over the code pages of ks-assets.
#include "ks/scriptapi/runtime/script_text.hpp"

#include <charconv>

#include "ks/assets/text/text.hpp"

namespace ks::scriptapi {

void cp1252::push_decoded(std::string_view bytes, std::string& out) {
    // ASCII runs need no table; only the bytes from 0x80 go through the code page.
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t j = i;
        while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
        out.append(bytes.substr(i, j - i));
        i = j;
        while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) >= 0x80) ++j;
        if (j > i)
            out +=
                text::decode_code_page(Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()) + i, j - i),
                                       text::CodePage::Windows1252);
        i = j;
    }
}

std::string cp1252::decode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    push_decoded(bytes, out);
    return out;
}

std::optional<std::uint32_t> numbered_file(std::string_view prefix, std::string_view path) {
    constexpr std::string_view kSuffix = ".lua";
    if (!path.starts_with(prefix) || !path.ends_with(kSuffix) || path.size() < prefix.size() + kSuffix.size())
        return std::nullopt;
    std::string_view digits = path.substr(prefix.size(), path.size() - prefix.size() - kSuffix.size());
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t n = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
    return n;
}

std::optional<std::string> value_text(const lua::Value& value) {
    auto t = value.to_text();
    if (!t) return std::nullopt;
    return cp1252::decode((*t)->view());
}

std::optional<std::string> text_arg(std::span<const lua::Value> args, std::size_t index) {
    if (index >= args.size()) return std::nullopt;
    return value_text(args[index]);
}

}  // namespace ks::scriptapi
