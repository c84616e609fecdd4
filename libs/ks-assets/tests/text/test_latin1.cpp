#include <gtest/gtest.h>

#include "ks/assets/text/latin1.hpp"

namespace ks::text {
namespace {

TEST(Latin1, EveryByteIsItsOwnCharacter) {
    struct Row {
        ByteBuf in;
        std::string want;
    };
    const Row rows[] = {
        {{}, ""},
        {{'a', 'B', '~'}, "aB~"},
        {{0xE9}, "\xC3\xA9"},
        {{0x80}, "\xC2\x80"},  // U+0080, not the euro sign of windows-1252
        {{0xA0, 0xBF}, "\xC2\xA0\xC2\xBF"},
        {{0xFF}, "\xC3\xBF"},
        {{'x', 0x00, 'y'}, std::string("x\0y", 3)},  // a zero byte is a character, not the end
    };
    for (const auto& r : rows) EXPECT_EQ(latin1_to_string(r.in), r.want);
}

}  // namespace
}  // namespace ks::text
