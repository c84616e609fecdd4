// Kill experience: the falloff with repeated kills and the guarded edge values.
#include <gtest/gtest.h>

#include "ks/game/world/experience.hpp"

using ks::game::experience::kill_xp;

TEST(KillXp, FallsWithKillsAndStopsPastTenTimesTheThreshold) {
    struct Case {
        std::uint32_t xp;
        std::uint16_t threshold;
        std::uint32_t kills;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {100, 10, 1, 100}, {100, 10, 2, 90}, {100, 10, 11, 50}, {100, 10, 100, 9}, {100, 10, 101, 0},
        {100, 10, 0, 0},   // no kill yet: nothing, not a wrapped falloff
        {100, 0, 1, 0},    // no threshold: nothing, not a division by zero
        {4294967295u, 65535, 1, 4294967295u},  // the product does not wrap
        {4294967295u, 65535, 655350, 390806851},  // the last kill that still counts
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kill_xp(c.xp, c.threshold, c.kills), c.expected)
            << c.xp << " " << c.threshold << " " << c.kills;
    }
}
