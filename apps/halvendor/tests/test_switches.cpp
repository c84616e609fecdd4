// The diagnostic switches' reading rules, probe files and process-wide values.
#include <gtest/gtest.h>

#include <algorithm>

#include "ks/testsupport/bytes.hpp"
#include "run_child.hpp"
#include "switches.hpp"

namespace fs = std::filesystem;
namespace switches = halvendor::switches;
using ks::testsupport::TempDir;

TEST(Switches, PeriodReading) {
    struct Row {
        std::optional<std::string> value;
        std::optional<std::uint32_t> period;
    };
    const std::vector<Row> rows = {
        {"0", 1u},
        {"+25", 25u},
        {"4294967295", 4294967295u},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"4294967296", std::nullopt},
        {"12a", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(switches::read_period(row.value), row.period) << row.value.value_or("(absent)");
}

TEST(Switches, NotZeroReading) {
    EXPECT_FALSE(switches::read_not_zero("0", true));
    EXPECT_TRUE(switches::read_not_zero("00", false));
    EXPECT_TRUE(switches::read_not_zero("", false));
    EXPECT_TRUE(switches::read_not_zero(std::nullopt, true));
    EXPECT_FALSE(switches::read_not_zero(std::nullopt, false));
}

TEST(Switches, ProbesAndLaps) {
    TempDir t;
    auto probe = switches::WalkcamProbe::open((t / "walk.csv").string());
    ASSERT_TRUE(probe);
    probe->write_row("1,2");
    EXPECT_EQ(halvendor::testing::text_of(t / "walk.csv"),
              std::string(switches::WalkcamProbe::kHeader) + "\n1,2\n");
    EXPECT_FALSE(switches::WalkcamProbe::open((t / "missing" / "walk.csv").string()));

    {
        switches::AnimProbe anim((t / "anim.csv").string());
        ASSERT_TRUE(anim.enabled());
        for (int i = 0; i < 120; ++i) anim.record("x");
        // The 120th line flushes the buffer.
        std::string text = halvendor::testing::text_of(t / "anim.csv");
        EXPECT_TRUE(text.starts_with("0,"));
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 120);
        anim.record("y");
    }
    switches::AnimProbe off((t / "missing" / "anim.csv").string());
    EXPECT_FALSE(off.enabled());
    off.record("nothing");

    std::uint8_t bytes[] = {'a'};
    EXPECT_EQ(switches::fnv1a64(bytes, 1), 0xaf63dc4c8601ec8cull);
    EXPECT_NE(switches::exe_fingerprint(), 0u);
    EXPECT_EQ(switches::reference_instant(), switches::reference_instant());
}
