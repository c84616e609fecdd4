// The precipitation ranges, the rain quality switch and the animation clock.
#include <gtest/gtest.h>

#include <numeric>

#include "ks/assets/install/switches.hpp"
#include "ks/render/post/precipitation.hpp"

namespace ks::render::precipitation {
namespace {

using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

std::uint32_t instances(const Ranges& ranges) {
    return std::accumulate(ranges.begin(), ranges.end(), 0u,
                           [](std::uint32_t n, const auto& r) { return n + (r.second - r.first); });
}

TEST(PrecipitationRanges, RainAndSnowByQuality) {
    EXPECT_EQ(instances(instance_ranges(1, 1, 2)), 31744u) << "the full 3072 + 3 x 8192 + 4096";
    EXPECT_EQ(instance_ranges(0.001f, 0, 2), Ranges{});
    EXPECT_EQ(instance_ranges(0.002f, 0, 2),
              (Ranges{{0, 3072}, {3072, 11264}, {11264, 19456}, {19456, 27648}}));
    EXPECT_EQ(instance_ranges(0.5f, 0, 1), (Ranges{{3072, 7168}, {11264, 15360}, {19456, 23552}}))
        << "low: half of the mid, far and splash slots, no near layer";
    EXPECT_EQ(instance_ranges(1, 0.3f, 0), (Ranges{{27648, 31744}})) << "rain off still lets snow fall";
    EXPECT_EQ(instance_ranges(0, 0.001f, 2), Ranges{});
}

TEST(PrecipitationRanges, TheRainQualityWords) {
    const std::pair<std::optional<std::string_view>, std::uint8_t> rows[] = {
        {"off", 0}, {" OFF ", 0}, {"0", 0}, {"low", 1},       {"1", 1},
        {"2", 2},   {"high", 2},  {"", 2},  {std::nullopt, 2}};
    for (const auto& [text, quality] : rows)
        EXPECT_EQ(rain_quality_from_text(text), quality) << text.value_or("(unset)");
}

TEST(PrecipitationRanges, TheAnimationClockWrapsEveryHour) {
    EXPECT_EQ(animation_time(7300.5), 100.5f);
    EXPECT_EQ(animation_time(12.25), 12.25f);
}

TEST(PrecipitationRanges, EveryRangeIsOneDrawOfTwoTrianglesAnInstance) {
    const Ranges ranges{{0, 100}, {3072, 3072}, {27648, 27698}};
    std::uint64_t triangles = 0;
    std::uint32_t draw_calls = 0;
    Ranges drawn;
    const DrawCounters c =
        draw_ranges(ranges, triangles, draw_calls,
                    [&](std::uint32_t first, std::uint32_t end) { drawn.emplace_back(first, end); });
    EXPECT_EQ(triangles, 300u);
    EXPECT_EQ(draw_calls, 3u);
    EXPECT_EQ(c.instances, 150u);
    EXPECT_EQ(c.ranges, 3u);
    EXPECT_EQ(drawn, ranges);
}

TEST(PrecipitationSwitches, TheDepthTestSwitch) {
    const std::pair<std::optional<std::string_view>, bool> rows[] = {
        {std::nullopt, false}, {"0", false}, {"1", true}, {"yes", true}, {" 0", true}, {"", true}};
    for (const auto& [text, off] : rows) {
        switches::publish("HALVENDOR_RAIN_NODEPTH", text ? std::optional<std::string>(*text) : std::nullopt);
        EXPECT_EQ(depth_test_off(), off) << text.value_or("(unset)");
    }
    switches::publish("HALVENDOR_RAIN_NODEPTH", std::nullopt);
}

}  // namespace
}  // namespace ks::render::precipitation
