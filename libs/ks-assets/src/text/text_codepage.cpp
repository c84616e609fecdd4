// Retail code pages: decoding bytes to UTF-8, encoding characters back, and retail text fields.
//
// The code-page tables are generated data (codepage_tables.cpp, from tools/gen_codepages.py)
// for the upper half of each page; the lower half is ASCII. Encoding uses a reverse table per
// page, sorted by character and built once on first use from the same data, so the two
// directions cannot disagree.
#include <algorithm>
#include <array>
#include <utility>

#include "codepage_tables.hpp"
#include "ks/assets/text/language.hpp"
#include "ks/assets/text/text.hpp"
#include "unicode.hpp"

namespace ks::text {
namespace {

const std::array<char16_t, 128>& upper_half(CodePage page) {
    switch (page) {
        case CodePage::Windows1250:
            return detail::kWindows1250;
        case CodePage::Windows1251:
            return detail::kWindows1251;
        case CodePage::Windows1252:
            break;
    }
    return detail::kWindows1252;
}

using ReverseTable = std::array<std::pair<char16_t, std::uint8_t>, 128>;

ReverseTable build_reverse(CodePage page) {
    const auto& half = upper_half(page);
    ReverseTable table{};
    for (std::size_t i = 0; i < half.size(); ++i) table[i] = {half[i], static_cast<std::uint8_t>(0x80 + i)};
    std::stable_sort(table.begin(), table.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return table;
}

const ReverseTable& reverse_table(CodePage page) {
    static const std::array<ReverseTable, 3> tables = {build_reverse(CodePage::Windows1250),
                                                       build_reverse(CodePage::Windows1251),
                                                       build_reverse(CodePage::Windows1252)};
    return tables[static_cast<std::size_t>(page)];
}

// The bytes before the first zero byte.
Bytes cut_at_zero(Bytes bytes) {
    const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes.first(static_cast<std::size_t>(zero - bytes.begin()));
}

// The code units before the first zero unit; a lone final zero byte is padding too.
Bytes cut_at_zero_unit(Bytes bytes) {
    std::size_t end = 0;
    while (end + 1 < bytes.size() && (bytes[end] != 0 || bytes[end + 1] != 0)) end += 2;
    if (end + 1 == bytes.size() && bytes[end] != 0) ++end;  // keep a lone non-zero byte (malformed)
    return bytes.first(end);
}

bool starts_with(Bytes bytes, std::initializer_list<std::uint8_t> mark) {
    return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
}

}  // namespace

CodePage code_page(std::uint8_t language) {
    switch (language) {
        case 5:
            return CodePage::Windows1251;
        case 6:
            return CodePage::Windows1250;
        default:
            return CodePage::Windows1252;
    }
}

char32_t decode_byte(CodePage page, std::uint8_t byte) {
    if (byte < 0x80) return byte;
    return upper_half(page)[byte - 0x80];
}

std::string decode_code_page(Bytes bytes, CodePage page) {
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) append_utf8(out, decode_byte(page, b));
    return out;
}

std::optional<std::uint8_t> encode_code_page(char32_t c, CodePage page) {
    if (c < 0x80) return static_cast<std::uint8_t>(c);
    if (c > 0xFFFF) return std::nullopt;
    const auto& table = reverse_table(page);
    const auto key = static_cast<char16_t>(c);
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const auto& entry, char16_t k) { return entry.first < k; });
    if (it == table.end() || it->first != key) return std::nullopt;
    return it->second;
}

std::string decode_retail_bom(Bytes bytes, std::uint8_t language) {
    // The mark first: a UTF-16 text holds zero bytes inside its characters.
    if (starts_with(bytes, {0xEF, 0xBB, 0xBF})) return decode_utf8_lossy(cut_at_zero(bytes.subspan(3)));
    if (starts_with(bytes, {0xFF, 0xFE}))
        return decode_utf16_lossy(cut_at_zero_unit(bytes.subspan(2)), false);
    if (starts_with(bytes, {0xFE, 0xFF})) return decode_utf16_lossy(cut_at_zero_unit(bytes.subspan(2)), true);
    return decode_code_page(cut_at_zero(bytes), code_page(language));
}

std::optional<ByteBuf> encode_retail(std::string_view text, std::uint8_t language) {
    const CodePage page = code_page(language);
    ByteBuf out;
    out.reserve(text.size());
    bool ok = true;
    Bytes bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    detail::walk_utf8(bytes, [&](char32_t c, bool malformed) {
        if (!ok) return;
        auto b = malformed ? std::nullopt : encode_code_page(c, page);
        if (b) {
            out.push_back(*b);
        } else {
            ok = false;
        }
    });
    if (!ok) return std::nullopt;
    return out;
}

std::optional<std::uint8_t> encode_char(std::uint32_t c, std::uint8_t language) {
    if (c < 0x80) return static_cast<std::uint8_t>(c);
    if (auto b = encode_code_page(static_cast<char32_t>(c), code_page(language))) return b;
    if (language != 5 && language != 6 && c < 0x100) return static_cast<std::uint8_t>(c);
    return std::nullopt;
}

std::optional<std::uint8_t> encode_char_current(std::uint32_t c) {
    if (c <= 0x7F) return static_cast<std::uint8_t>(c);
    return encode_char(c, language::text_language());
}

}  // namespace ks::text
