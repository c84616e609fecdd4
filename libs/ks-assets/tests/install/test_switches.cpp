// The switch table: published values reach the library's readers and child programs, never the
// process environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "ks/assets/install/platform.hpp"
#include "ks/assets/install/switches.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks {
namespace {

TEST(Switches, PublishedValuesReachReadersAndChildrenNotTheProcessEnvironment) {
    switches::publish("HALVENDOR_TEST_PUBLISHED", "a folder");
    EXPECT_EQ(switches::env("HALVENDOR_TEST_PUBLISHED"), std::optional<std::string>("a folder"));
    EXPECT_EQ(platform::env_path("HALVENDOR_TEST_PUBLISHED"), std::filesystem::path("a folder"));
    EXPECT_EQ(std::getenv("HALVENDOR_TEST_PUBLISHED"), nullptr);
    auto env = switches::child_environment();
    EXPECT_NE(std::find(env.begin(), env.end(), "HALVENDOR_TEST_PUBLISHED=a folder"), env.end());
    switches::publish("HALVENDOR_TEST_PUBLISHED", "");
    EXPECT_EQ(switches::env("HALVENDOR_TEST_PUBLISHED"), std::nullopt);  // empty counts as unset
    EXPECT_EQ(platform::env("HALVENDOR_TEST_PUBLISHED"), std::nullopt);
    EXPECT_EQ(switches::env_raw("HALVENDOR_TEST_PUBLISHED"), std::optional<std::string>(""));
    switches::publish("HALVENDOR_TEST_PUBLISHED", std::nullopt);
    EXPECT_EQ(switches::env_raw("HALVENDOR_TEST_PUBLISHED"), std::nullopt);
}

TEST(Switches, SeededFromTheEnvironmentAndReloadDropsPublishedValues) {
    ::setenv("HALVENDOR_TEST_SEEDED", "from the environment", 1);
    switches::publish("HALVENDOR_TEST_SEEDED", "published");
    EXPECT_EQ(switches::env("HALVENDOR_TEST_SEEDED"), std::optional<std::string>("published"));
    switches::reload_from_environment();
    EXPECT_EQ(switches::env("HALVENDOR_TEST_SEEDED"), std::optional<std::string>("from the environment"));
    ::unsetenv("HALVENDOR_TEST_SEEDED");
    switches::reload_from_environment();
    EXPECT_EQ(switches::env_raw("HALVENDOR_TEST_SEEDED"), std::nullopt);
    {
        // The tests' scoped variables change the table too, and put back what it held.
        switches::publish("HALVENDOR_TEST_SEEDED", "before");
        testsupport::ScopedEnv scoped("HALVENDOR_TEST_SEEDED", "inside");
        EXPECT_EQ(switches::env("HALVENDOR_TEST_SEEDED"), std::optional<std::string>("inside"));
    }
    EXPECT_EQ(switches::env("HALVENDOR_TEST_SEEDED"), std::optional<std::string>("before"));
    switches::publish("HALVENDOR_TEST_SEEDED", std::nullopt);
}

TEST(SwitchesConcurrent, ReadersAndPublishersShareTheTable) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([i] {
            const std::string name = fmt::format("HALVENDOR_TEST_T{}", i);
            for (int k = 0; k < 500; ++k) {
                switches::publish(name, std::to_string(k));
                EXPECT_EQ(switches::env(name), std::optional<std::string>(std::to_string(k)));
                (void)platform::env("HALVENDOR_GAMEDATA");
                (void)switches::child_environment();
            }
            switches::publish(name, std::nullopt);
        });
    }
    for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace ks
