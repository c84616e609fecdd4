// The switch table and the diagnostic switches' reading rules.
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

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

TEST(Switches, PublishedValuesReachReadersAndChildrenNotTheProcessEnvironment) {
    switches::publish("HALVENDOR_TEST_PUBLISHED", "a folder");
    EXPECT_EQ(switches::env("HALVENDOR_TEST_PUBLISHED"), std::optional<std::string>("a folder"));
    EXPECT_EQ(std::getenv("HALVENDOR_TEST_PUBLISHED"), nullptr);
    auto env = switches::child_environment();
    EXPECT_NE(std::find(env.begin(), env.end(), "HALVENDOR_TEST_PUBLISHED=a folder"), env.end());
    switches::publish("HALVENDOR_TEST_PUBLISHED", "");
    EXPECT_EQ(switches::env("HALVENDOR_TEST_PUBLISHED"), std::nullopt);  // empty counts as unset
    EXPECT_EQ(switches::env_raw("HALVENDOR_TEST_PUBLISHED"), std::optional<std::string>(""));
    switches::publish("HALVENDOR_TEST_PUBLISHED", std::nullopt);
    EXPECT_EQ(switches::env_raw("HALVENDOR_TEST_PUBLISHED"), std::nullopt);
}

TEST(SwitchesConcurrent, ReadersAndPublishersShareTheTable) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([i] {
            for (int k = 0; k < 500; ++k) {
                switches::publish(fmt::format("HALVENDOR_TEST_T{}", i), std::to_string(k));
                auto v = switches::env(fmt::format("HALVENDOR_TEST_T{}", i));
                EXPECT_EQ(v, std::optional<std::string>(std::to_string(k)));
                (void)switches::child_environment();
            }
        });
    }
    for (auto& t : threads) t.join();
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
