#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "ks/assets/formats/asset_utils.hpp"
#include "ks/assets/formats/day_clock.hpp"
#include "ks/assets/text/text_hash.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::write_file;

TEST(DayClock, Table) {
    struct Row {
        std::uint64_t tick;
        float alpha;
        double want;
    } rows[] = {
        {0, 0.0f, 7.0 / 24.0},
        {10200, 0.0f, 0.0},
        {10199, 1.0f, 0.0},
        {3000, 0.5f, 7200.5 / 14400.0},
        {3000, 2.5f, 7201.0 / 14400.0},
        {3000, -1.0f, 7200.0 / 14400.0},
        {3000, std::numeric_limits<float>::quiet_NaN(), 7200.0 / 14400.0},
        {std::numeric_limits<std::uint64_t>::max(), 0.0f, 4199.0 / 14400.0},
        // The last float below 1 as alpha on the day's last tick: the exact sum lies within a
        // float's rounding of a whole day, and the answer still stays below 1.
        {10199, 0.99999994f, 1.0},
    };
    for (const auto& row : rows) {
        const float got = clock::day_fraction(row.tick, row.alpha);
        EXPECT_NEAR(got, row.want, 1e-6) << row.tick << " " << row.alpha;
        EXPECT_GE(got, 0.0f);
        EXPECT_LT(got, 1.0f);
    }
}

TEST(HashWriter, SplittingDoesNotMatter) {
    HashWriter whole, bytes, mixed;
    whole.write_str("abcdefgh");
    for (char c : std::string_view("abcdefgh")) bytes.write_str(std::string_view(&c, 1));
    mixed.write_str("abc");
    mixed.write_str("");
    mixed.write_str("defgh");
    EXPECT_NE(whole.hash, 0u);
    EXPECT_EQ(bytes.hash, whole.hash);
    EXPECT_EQ(mixed.hash, whole.hash);
    EXPECT_EQ(whole.pending_count, 0);

    // The hash of one word by the rule: ("abcdefgh" as a little-endian word) x the constant.
    EXPECT_EQ(whole.hash, 0x6867666564636261ULL * 0x9E3779B97F4A7C15ULL);

    HashWriter seven;
    seven.write_str("1234567");
    EXPECT_EQ(seven.hash, 0u);
    EXPECT_EQ(seven.pending_count, 7);
    EXPECT_EQ(seven.pending, 0x0037363534333231ULL);

    HashWriter a, b;
    a.write_fmt("{}-{}", 12, "x\xC3\xA9");
    b.write_str("12-x");
    b.write_char(U'\u00E9');
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.pending, b.pending);
    EXPECT_EQ(a.pending_count, b.pending_count);
}

using des::DesBlock;
using des::DesEntry;

DesEntry record(std::string key, std::string value) {
    return DesEntry{des::DesValue{"", std::move(key), std::move(value)}};
}
DesEntry item(std::string line) {
    return DesEntry{des::DesItem{std::move(line)}};
}

DesBlock block(std::string name, std::vector<DesEntry> entries = {}) {
    DesBlock b;
    b.name = std::move(name);
    b.entries = std::move(entries);
    return b;
}

template <typename... E>
std::vector<DesEntry> entries(E&&... e) {
    std::vector<DesEntry> out;
    (out.push_back(std::move(e)), ...);
    return out;
}

TEST(DesHelpers, SectionNames) {
    const auto root = entries(record("a", "1"), DesEntry{block("Mesh")}, item("// c"), record("b", "2"),
                              DesEntry{block("Bones")});
    EXPECT_EQ(des::section_names(root), (std::vector<std::string>{"Mesh", "Bones"}));
    EXPECT_TRUE(des::section_names(entries(record("a", "1"))).empty());
}

TEST(DesHelpers, QuoteOpenSections) {
    DesBlock root = block(""), a = block("A"), b = block("it's");
    const DesBlock* stack[] = {&root, &a, &b};
    EXPECT_EQ(des::quote_open_sections(std::span(stack, 1), 1), std::vector<std::string>{});
    EXPECT_EQ(des::quote_open_sections(stack, 1), (std::vector<std::string>{"'A'", "'it's'"}));
    EXPECT_TRUE(des::quote_open_sections(stack, 5).empty());
    std::vector<DesBlock> owned;
    owned.push_back(block(""));
    owned.push_back(block("X"));
    EXPECT_EQ(des::quote_open_sections(owned, 1), std::vector<std::string>{"'X'"});
}

TEST(DesHelpers, NumberedVec3) {
    const auto list =
        entries(record("V0", "1, 2, 3"), record("V007", " -1.5 ,2e1,  .25 "), record("V", "1,2,3"),
                record("V+1", "1,2,3"), record("V-1", "1,2,3"), record("V 1", "1,2,3"),
                record("V1a", "1,2,3"), record("v1", "1,2,3"), record("V18446744073709551615", "4,5,6"),
                record("V18446744073709551616", "4,5,6"), record("V3", "1,2"), record("V3", "1,2,3,4"),
                record("V3", "1,,3"), record("V3", "1,inf,3"), record("V3", "1,nan,3"),
                record("V3", "1,1e39,3"), record("V3", "1,x,3"), record("V3", ""), DesEntry{block("V3")},
                record("V2", "0,0,1"), record("V0", "+1,1e-50,0"), record("V2", "0,0,2"));
    const std::vector<des::NumberedPoint> want = {
        {0, 1, 2, 3}, {7, -1.5f, 20, 0.25f}, {18446744073709551615ull, 4, 5, 6},
        {2, 0, 0, 1}, {0, 1, 0, 0},          {2, 0, 0, 2},
    };
    EXPECT_EQ(des::numbered_vec3(list, "V"), want);
    EXPECT_TRUE(des::numbered_vec3({}, "V").empty());
}

TEST(BcEncode, OpaquePixels) {
    std::array<std::uint8_t, 64> block{};
    block[3] = 4;
    block[7] = 5;
    block[11] = 255;
    const auto chosen = bc_encode::opaque_pixels(block);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].data(), block.data() + 4);  // views into the caller's buffer
    EXPECT_EQ(chosen[1].data(), block.data() + 8);
    std::array<std::uint8_t, 64> clear{};
    EXPECT_TRUE(bc_encode::opaque_pixels(clear).empty());
}

TEST(ScratchDir, RemovesOnEveryWayOut) {
    TempDir tmp;
    const fs::path dir = tmp / "scratch";
    write_file(dir / "a.bin", std::string_view("x"));
    write_file(dir / "sub" / "deeper" / "b.bin", std::string_view("y"));
    write_file(tmp / "keep" / "c.bin", std::string_view("z"));
    fs::create_directory_symlink(tmp / "keep", dir / "link");
    try {
        ScratchDir guard(dir);
        throw std::runtime_error("conversion failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(fs::exists(tmp / "keep" / "c.bin"));  // a link is removed, not followed

    // Already gone: nothing happens. Moved: only the new owner removes, once.
    { ScratchDir gone(tmp / "never-made"); }
    fs::create_directories(dir);
    {
        ScratchDir first(dir);
        ScratchDir second(std::move(first));
        EXPECT_TRUE(first.path().empty());
        EXPECT_TRUE(fs::exists(dir));
    }
    EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
}  // namespace ks
