#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ks/lua/numtext.hpp"

using namespace ks;

TEST(NumText, FormatFloat) {
    struct Case {
        double x;
        unsigned p;
        const char* text;
    };
    const Case cases[] = {
        {3.0, 16, "3"},
        {-2.5, 16, "-2.5"},
        {0.1, 16, "0.1"},
        {1e15, 16, "1000000000000000"},
        {1e16, 16, "1e+16"},
        {1.2345678901234568e17, 16, "1.234567890123457e+17"},
        {0.0001, 16, "0.0001"},
        {0.00001, 16, "1e-05"},
        {-0.0, 16, "-0"},
        {9223372036854775808.0, 16, "9.223372036854776e+18"},
        {0.1 + 0.2, 14, "0.3"},
        {100, 14, "100"},
        {1.0 / 3, 14, "0.33333333333333"},
        {1e100, 16, "1e+100"},
        {std::numeric_limits<double>::infinity(), 16, "inf"},
        {-std::numeric_limits<double>::infinity(), 16, "-inf"},
        {-std::numeric_limits<double>::quiet_NaN(), 16, "nan"},
        {123.456, 0, "1e+02"},
        {5e-324, 16, "4.940656458412465e-324"},
    };
    for (const auto& c : cases) EXPECT_EQ(num::format_float(c.x, c.p), c.text) << c.x << " p=" << c.p;
    EXPECT_EQ(num::format_float(0.5, 300).substr(0, 3), "0.5");
    EXPECT_EQ(num::format_integer(-7), "-7");
    EXPECT_EQ(num::format_integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(NumText, StrToNumber) {
    struct Case {
        const char* text;
        bool ok;
        double value;
        std::size_t consumed;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"12abc", true, 12, 2},
        {"0x1p4", true, 16, 5},
        {"0x1p", true, 1, 3},
        {"0x.8", true, 0.5, 4},
        {"0x", true, 0, 1},
        {"1e+", true, 1, 1},
        {".5", true, 0.5, 2},
        {"5.", true, 5, 2},
        {"1e400", true, inf, 5},
        {"-1e400", true, -inf, 6},
        {"1e-400", true, 0, 6},
        {"0.000e999999999999", true, 0, 18},
        {"-0x10", true, -0.0, 2},
        {"+", false, 0, 0},
        {".", false, 0, 0},
        {"-.", false, 0, 0},
        {"e5", false, 0, 0},
        {"0xg", false, 0, 0},
        {"0XFF", true, 255, 4},
        {"0x1P-2", true, 0.25, 6},
        {"0x1p99999999999", true, 1, 3},
        {"1.5E2x", true, 150, 5},
        {"inf", false, 0, 0},
        {"nan", false, 0, 0},
        {"123456789012345678901234567890", true, 1.2345678901234568e29, 30},
    };
    for (const auto& c : cases) {
        auto r = num::str_to_number(c.text);
        ASSERT_EQ(r.has_value(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(r->value, c.value) << c.text;
        EXPECT_EQ(std::signbit(r->value), std::signbit(c.value)) << c.text;
        EXPECT_EQ(r->consumed, c.consumed) << c.text;
    }
}

TEST(NumText, ParseNumberText) {
    EXPECT_EQ(num::parse_number_text(" 42\n"), 42.0);
    EXPECT_EQ(num::parse_number_text(" 0x10 "), 16.0);
    EXPECT_FALSE(num::parse_number_text("42 x"));
    EXPECT_FALSE(num::parse_number_text(""));
    EXPECT_FALSE(num::parse_number_text("  "));
    EXPECT_FALSE(num::parse_number_text("\v5"));
    EXPECT_FALSE(num::parse_number_text("-0x10"));
    EXPECT_FALSE(num::parse_number_text("1e"));
}
