#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <string>

#include "ks/assets/text/language.hpp"
#include "ks/assets/text/text.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks {
namespace {

using testsupport::ByteVec;

std::string utf8(char32_t c) {
    std::string s;
    text::append_utf8(s, c);
    return s;
}

std::string decode(std::initializer_list<std::uint8_t> bytes, std::uint8_t language) {
    ByteVec b(bytes);
    return text::decode_retail_bom(b, language);
}

// The character glibc's iconv gives for one byte, or none when iconv rejects the byte.
std::optional<char32_t> iconv_byte(const char* page, std::uint8_t byte) {
    iconv_t cd = iconv_open("UTF-32LE", page);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    char in[1] = {static_cast<char>(byte)};
    std::uint8_t out[8] = {};
    char* inp = in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t inleft = 1, outleft = sizeof out;
    const std::size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || outleft != 4) return std::nullopt;
    return static_cast<char32_t>(le32(out));
}

TEST(CodePages, LanguagesUseTheirPages) {
    const std::array<text::CodePage, 9> expected = {
        text::CodePage::Windows1252, text::CodePage::Windows1252, text::CodePage::Windows1252,
        text::CodePage::Windows1252, text::CodePage::Windows1252, text::CodePage::Windows1251,
        text::CodePage::Windows1250, text::CodePage::Windows1252, text::CodePage::Windows1252};
    for (std::uint8_t id = 0; id < expected.size(); ++id)
        EXPECT_EQ(text::code_page(id), expected[id]) << int(id);
    EXPECT_EQ(text::code_page(255), text::CodePage::Windows1252);
}

// Every byte agrees with the system's iconv where iconv knows it; the bytes iconv rejects are
// the C1 controls of the same value, as in the WHATWG index.
TEST(CodePages, MatchIconvAndFillItsGapsWithControls) {
    const std::array<std::pair<text::CodePage, const char*>, 3> pages = {
        {{text::CodePage::Windows1250, "CP1250"},
         {text::CodePage::Windows1251, "CP1251"},
         {text::CodePage::Windows1252, "CP1252"}}};
    for (const auto& [page, name] : pages) {
        int gaps = 0;
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<std::uint8_t>(b);
            const auto want = iconv_byte(name, byte);
            if (want) {
                EXPECT_EQ(text::decode_byte(page, byte), *want) << name << " byte " << b;
            } else {
                ++gaps;
                EXPECT_EQ(text::decode_byte(page, byte), static_cast<char32_t>(b)) << name << " byte " << b;
            }
        }
        EXPECT_GT(gaps, 0) << name;  // iconv really rejects some bytes here
    }
}

TEST(CodePages, EveryByteRoundTripsInEveryLanguage) {
    for (std::uint8_t lang = 0; lang < language::kCount; ++lang) {
        ByteVec all(256);
        for (int b = 0; b < 256; ++b) all[b] = static_cast<std::uint8_t>(b);
        const auto page = text::code_page(lang);
        const std::string decoded = text::decode_code_page(all, page);
        // encode_retail stops nowhere: zero bytes are characters in a plain code-page text.
        const auto back = text::encode_retail(decoded, lang);
        ASSERT_TRUE(back) << int(lang);
        EXPECT_EQ(*back, all) << int(lang);
    }
}

TEST(CodePages, DecodeExamplesPerLanguage) {
    struct Row {
        std::uint8_t language;
        std::uint8_t byte;
        char32_t want;
    };
    const Row rows[] = {
        {6, 0xB3, 0x0142},
        {5, 0xB3, 0x0456},
        {0, 0xB3, 0x00B3},
        {1, 0xB3, 0x00B3},
        {2, 0xB3, 0x00B3},
        {3, 0xB3, 0x00B3},
        {4, 0xB3, 0x00B3},
        {5, 0xE9, 0x0439},
        {0, 0xE9, 0x00E9},
        {0, 0x80, 0x20AC},
        {9, 0x80, 0x20AC},  // unknown ids read windows-1252
        // Bytes iconv rejects that the WHATWG tables map to C1 controls.
        {0, 0x81, 0x0081},
        {1, 0x8D, 0x008D},
        {2, 0x8F, 0x008F},
        {3, 0x90, 0x0090},
        {4, 0x9D, 0x009D},
        {5, 0x98, 0x0098},
        {6, 0x81, 0x0081},
        {6, 0x83, 0x0083},
        {6, 0x88, 0x0088},
        {6, 0x90, 0x0090},
        {6, 0x98, 0x0098},
        {6, 0x9F, 0x017A},
        {6, 0xA3, 0x0141},
        {5, 0xC0, 0x0410},
        {5, 0xFF, 0x044F},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(decode({r.byte}, r.language), utf8(r.want)) << int(r.language) << " " << int(r.byte);
    }
}

TEST(RetailText, ByteOrderMarksAndZeroPadding) {
    struct Row {
        const char* what;
        ByteVec bytes;
        std::uint8_t language;
        std::string want;
    };
    const std::string fffd = utf8(0xFFFD);
    const Row rows[] = {
        {"cut at zero", {0x61, 0x62, 0x63, 0x00, 0x78, 0x79, 0x7A}, 0, "abc"},
        {"no zero", {0x61, 0x62}, 1, "ab"},
        {"empty", {}, 1, ""},
        {"leading zero", {0x00, 0x61}, 1, ""},
        {"utf-8 mark", {0xEF, 0xBB, 0xBF, 0x68, 0x69}, 5, "hi"},
        {"utf-8 mark, padded", {0xEF, 0xBB, 0xBF, 0x68, 0x69, 0x00, 0x41}, 6, "hi"},
        {"utf-8 malformed", {0xEF, 0xBB, 0xBF, 0x68, 0xC3}, 0, "h" + fffd},
        // The mark is tested before any zero cut, so UTF-16 survives its zero bytes.
        {"utf-16le", {0xFF, 0xFE, 0x41, 0x00}, 0, "A"},
        {"utf-16le padded", {0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00, 0x43, 0x00}, 0, "AB"},
        {"utf-16le odd padding", {0xFF, 0xFE, 0x41, 0x00, 0x00}, 0, "A"},
        {"utf-16le lone byte", {0xFF, 0xFE, 0x41, 0x00, 0x42}, 0, "A" + fffd},
        {"utf-16le high zero byte", {0xFF, 0xFE, 0x00, 0x04}, 0, utf8(0x0400)},
        {"utf-16be", {0xFE, 0xFF, 0x04, 0x10, 0x00, 0x41, 0x00, 0x00}, 0, utf8(0x0410) + "A"},
        {"utf-16 pair", {0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}, 0, utf8(0x1F600)},
        {"utf-16 unpaired", {0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00}, 0, fffd + "A"},
        {"mark only", {0xFF, 0xFE}, 0, ""},
        {"half mark", {0xEF, 0xBB, 0x00}, 0, utf8(0xEF) + utf8(0xBB)},
    };
    for (const auto& r : rows) EXPECT_EQ(text::decode_retail_bom(r.bytes, r.language), r.want) << r.what;
}

TEST(RetailText, Utf8DecodingReplacesMaximalSubparts) {
    const std::string fffd = utf8(0xFFFD);
    struct Row {
        ByteVec bytes;
        std::string want;
    };
    const Row rows[] = {
        {{0xE2, 0x82, 0xAC}, utf8(0x20AC)},
        {{0xE2, 0x82, 0x41}, fffd + "A"},          // truncated sequence, then A on its own
        {{0xED, 0xA0, 0x80}, fffd + fffd + fffd},  // encoded surrogate
        {{0xC0, 0x80}, fffd + fffd},               // overlong
        {{0xF4, 0x90, 0x80, 0x80}, fffd + fffd + fffd + fffd},
        {{0xF0, 0x9F, 0x98, 0x80}, utf8(0x1F600)},
        {{0xFF}, fffd},
    };
    for (const auto& r : rows) EXPECT_EQ(text::decode_utf8_lossy(r.bytes), r.want);
}

TEST(RetailText, EncodeRetail) {
    const std::string polish = utf8(0x0141) + utf8(0x00F3) + "d" + utf8(0x017A);
    EXPECT_EQ(text::encode_retail(polish, 6), (ByteVec{0xA3, 0xF3, 0x64, 0x9F}));
    EXPECT_EQ(text::encode_retail(polish, 0), std::nullopt);
    EXPECT_EQ(text::encode_retail("", 5), ByteVec{});
    EXPECT_EQ(text::encode_retail(utf8(0x0439), 5), ByteVec{0xE9});
    EXPECT_EQ(text::encode_retail(utf8(0x20AC) + utf8(0x0081), 0), (ByteVec{0x80, 0x81}));
    // No Latin-1 fall-back for whole texts, and invalid UTF-8 is not a text.
    EXPECT_EQ(text::encode_retail(utf8(0x0080), 0), std::nullopt);
    EXPECT_EQ(text::encode_retail("a\xC3", 0), std::nullopt);
    EXPECT_EQ(text::encode_retail(utf8(0x1F600), 0), std::nullopt);
}

TEST(RetailText, EncodeChar) {
    EXPECT_EQ(text::encode_char(0x20AC, 0), 0x80);
    EXPECT_EQ(text::encode_char(0x0080, 0), 0x80);  // Latin-1 fall-back
    EXPECT_EQ(text::encode_char(0x00E9, 0), 0xE9);
    EXPECT_EQ(text::encode_char(0x00E9, 5), std::nullopt);
    EXPECT_EQ(text::encode_char(0x00A4, 6), 0xA4);          // in windows-1250 itself
    EXPECT_EQ(text::encode_char(0x00C3, 6), std::nullopt);  // no fall-back for 5 and 6
    EXPECT_EQ(text::encode_char(0x0410, 5), 0xC0);
    EXPECT_EQ(text::encode_char(0x0410, 0), std::nullopt);
    EXPECT_EQ(text::encode_char(0x0141, 6), 0xA3);
    EXPECT_EQ(text::encode_char(0x1F600, 1), std::nullopt);
    for (std::uint8_t lang = 0; lang < 8; ++lang)
        for (std::uint32_t c = 0; c < 128; ++c) EXPECT_EQ(text::encode_char(c, lang), c);
}

TEST(RetailText, EncodeCharCurrentFollowsTextLanguage) {
    const auto old = language::text_language();
    ASSERT_TRUE(language::set_text_language(5) || language::text_language() == 5);
    EXPECT_EQ(text::encode_char_current(0x0439), 0xE9);
    EXPECT_EQ(text::encode_char_current(0x41), 0x41);
    language::set_text_language(0);
    EXPECT_EQ(text::encode_char_current(0x0439), std::nullopt);
    EXPECT_EQ(text::encode_char_current(0x00E9), 0xE9);
    language::set_text_language(old);
}

TEST(Utf16Payload, UnitsAndText) {
    struct Row {
        ByteVec bytes;
        std::string text;
        std::vector<std::uint16_t> units;
        bool replaced;
    };
    const std::string fffd = utf8(0xFFFD);
    const Row rows[] = {
        {{}, "", {}, false},
        {{0x41, 0x00}, "A", {0x0041}, false},
        {{0x3D, 0xD8, 0x00, 0xDE}, utf8(0x1F600), {0xD83D, 0xDE00}, false},
        {{0x00, 0xD8, 0x41, 0x00}, fffd + "A", {0xD800, 0x0041}, true},
        {{0x00, 0xDC, 0x00, 0xD8}, fffd + fffd, {0xDC00, 0xD800}, true},  // lone low, trailing high
        {{0x00, 0xD8, 0x00, 0xD8, 0x00, 0xDC}, fffd + utf8(0x10000), {0xD800, 0xD800, 0xDC00}, true},
        {{0xFF, 0xDB, 0xFF, 0xDF}, utf8(0x10FFFF), {0xDBFF, 0xDFFF}, false},
        {{0x00, 0x00, 0xE9, 0x00}, std::string(1, '\0') + utf8(0xE9), {0x0000, 0x00E9}, false},
    };
    for (const auto& r : rows) {
        auto t = text::decode_utf16le(r.bytes);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->text, r.text);
        EXPECT_EQ(t->units, r.units);
        EXPECT_EQ(t->replaced, r.replaced);
        EXPECT_EQ(*text::utf16le_units(r.bytes), r.units);
    }
}

TEST(Utf16Payload, OddLengthIsAParseError) {
    const ByteVec three = {0x41, 0x00, 0x42};
    for (const auto& error : {text::utf16le_units(three).error(), text::decode_utf16le(three).error()}) {
        EXPECT_EQ(error.kind(), ErrorKind::Parse);
        EXPECT_EQ(error.parts(), std::vector<std::string>{"utf-16le payload of 3 bytes is odd"});
    }
}

}  // namespace
}  // namespace ks
