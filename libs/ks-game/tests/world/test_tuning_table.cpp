// The tuning table, the merge of sources with its warnings, the process-wide accessors and the
// shader float text.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

#include "ks/game/world/tuning.hpp"
#include "ks/testsupport/alloc_count.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks::game {
namespace {

namespace t = tuning;

TEST(TuningTable, DefaultsAndOrder) {
    TuningTable table = TuningTable::defaults();
    EXPECT_EQ(table.size(), 110u);
    // Section number first, then key bytes with a prefix before its extensions.
    std::uint8_t last_section = 0;
    std::string last_key;
    bool first = true;
    for (const auto& [key, value] : table.values()) {
        if (!first) {
            EXPECT_LE(last_section, key.section);
            if (key.section == last_section) {
                EXPECT_LT(last_key, key.key);
            }
        }
        first = false;
        last_section = key.section;
        last_key = key.key;
    }
    EXPECT_EQ(table.values().begin()->first.key, "auto_north_max_rate");  // camera, alphabetically first
    EXPECT_EQ(table.int_value(t::net::port), 25000);
}

TEST(TuningTable, SetAcceptsOnlyTheEntrysKindAndLength) {
    TuningTable table = TuningTable::defaults();
    EXPECT_FALSE(table.set(t::camera::far_plane, TuningValue{std::int64_t{5}}));
    EXPECT_FALSE(table.set(t::camera::zoom_distance, TuningValue{std::vector<float>{1, 2, 3}}));
    EXPECT_EQ(table.list(t::camera::zoom_distance), (std::vector<float>{15, 30, 45, 45}));
    EXPECT_TRUE(table.set(t::camera::zoom_distance, TuningValue{std::vector<float>{1, 2, 3, 4}}));
    EXPECT_EQ(table.list(t::camera::zoom_distance), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_TRUE(table.set(t::camera::far_plane, TuningValue{static_cast<float>(9)}));
    EXPECT_EQ(table.float_value(t::camera::far_plane), 9.0f);

    // Lookups of another kind answer the zero of their kind, never a conversion.
    EXPECT_EQ(table.float_value(t::audio::sample_rate), 0.0f);
    EXPECT_EQ(table.int_value(t::camera::far_plane), 0);
    EXPECT_FALSE(table.bool_value(t::net::port));
    EXPECT_EQ(table.text(t::net::port), "");
    EXPECT_TRUE(table.list(t::net::port).empty());
    // An empty table answers defaults.
    EXPECT_EQ(TuningTable().float_value(t::camera::ease_seconds), 0.3f);
}

TEST(TuningLoad, MergeOrderAndWarnings) {
    std::vector<TuningSource> sources = {
        TuningSource::from_mod("Big Battles", "mods/big/tuning.conf",
                               "camera.far = 20000\ncombat.chase_limit = 50\nbogus.key = 1\n"),
        TuningSource::from_file("C:/Users/me/tuning.conf",
                                "# mine\ncamera.far = 25000\ncombat.chase_limit = 70\nrts.claim_range = 3\n"),
    };
    TuningLoad load = t::load(sources);
    EXPECT_EQ(load.table.float_value(t::camera::far_plane), 25000.0f);  // the later source wins
    EXPECT_EQ(load.table.int_value(t::combat::chase_limit), 50);        // the mod's rule stays
    EXPECT_EQ(load.table.int_value(t::rts::claim_range), 10);           // the user may not set rules
    ASSERT_EQ(load.applied.size(), 3u);
    EXPECT_EQ(load.applied[0].mod_name, "Big Battles");
    EXPECT_EQ(full_name(*load.applied[0].entry), "camera.far");
    EXPECT_EQ(full_name(*load.applied[1].entry), "combat.chase_limit");
    EXPECT_EQ(load.applied[2].mod_name, std::nullopt);
    EXPECT_EQ(load.applied[2].line, 2u);

    ASSERT_EQ(load.warnings.size(), 3u);
    EXPECT_EQ(load.warnings[0].origin, "mod \"Big Battles\" (mods/big/tuning.conf)");
    EXPECT_EQ(load.warnings[0].line, 3u);
    EXPECT_EQ(load.warnings[1],
              (TuningWarning{"C:/Users/me/tuning.conf",
                             "\"combat.chase_limit\" is a game rule; only a mod may set it (ignored)", 3}));
    EXPECT_EQ(
        load.warnings[1].display(),
        "C:/Users/me/tuning.conf:3: \"combat.chase_limit\" is a game rule; only a mod may set it (ignored)");
    EXPECT_EQ(load.warnings[2].message,
              "\"rts.claim_range\" is a game rule; only a mod may set it (ignored)");
    EXPECT_EQ((TuningWarning{"f", "m", 0}).display(), "f: m");
}

TEST(TuningLoad, ReaderLinesThroughTheMerge) {
    // BOM, CRLF, comments, quoted text, a repeated key, wrong kinds and unknown names, each
    // with its text and line, through the built-in registry.
    const std::string text =
        "\xEF\xBB\xBF# user tuning\r\n"
        "Camera.ease_seconds = 0.5 ; faster\r\n"
        "net.name = \"a # b\"\r\n"
        "camera.far = 100\n"
        "camera.far = 200\n"
        "camera.zoom_distance = 1, 2, 3\n"
        "audio.sample_rate = fast\n"
        "net.upnp = maybe\n"
        "camera.nothing = 1\n"
        "cam.far = 1\n"
        "far = 1\n"
        "just words\n"
        "sim.sight_stride = 4\n";
    TuningLoad load = t::load({TuningSource::from_file("u.conf", text)});
    std::vector<std::string> shown;
    for (const TuningWarning& w : load.warnings) shown.push_back(w.display());
    EXPECT_EQ(shown,
              (std::vector<std::string>{
                  "u.conf:5: camera.far is given again (first at line 4); this line's value wins",
                  "u.conf:6: camera.zoom_distance wants 4 comma-separated numbers, found \"1, 2, 3\"",
                  "u.conf:7: audio.sample_rate wants a whole number, found \"fast\"",
                  "u.conf:8: net.upnp wants true/false, on/off, yes/no or 1/0, found \"maybe\"",
                  "u.conf:9: unknown key \"nothing\" in section camera",
                  "u.conf:10: unknown section \"cam\"; the sections are camera, input, audio, weather, "
                  "effects, render, combat, loot, campaign, fog, rts, sim, light, net",
                  "u.conf:11: key \"far\" has no section: expected section.key",
                  "u.conf:12: \"just words\" has no \"=\": expected section.key = value",
                  "u.conf:13: \"sim.sight_stride\" is a game rule; only a mod may set it (ignored)",
              }));
    EXPECT_EQ(load.table.float_value(t::camera::ease_seconds), 0.5f);
    EXPECT_EQ(load.table.text(t::net::name), "a # b");
    EXPECT_EQ(load.table.float_value(t::camera::far_plane), 200.0f);
    EXPECT_EQ(load.table.list(t::camera::zoom_distance), (std::vector<float>{15, 30, 45, 45}));
    EXPECT_EQ(load.table.int_value(t::sim::sight_stride), 16);
    EXPECT_EQ(load.applied.size(), 3u);
}

TEST(TuningLoad, EmptySourceList) {
    TuningLoad none = t::load({});
    EXPECT_TRUE(none.warnings.empty());
    EXPECT_TRUE(none.applied.empty());
    EXPECT_EQ(none.table.values(), TuningTable::defaults().values());
}

TEST(TuningGlobal, AccessorsWithAndWithoutATable) {
    t::testing::clear_installed();
    EXPECT_EQ(t::value(t::camera::ease_seconds), 0.3f);
    EXPECT_EQ(t::int_value(t::net::port), 25000);
    EXPECT_TRUE(t::enabled(t::net::discovery));
    EXPECT_EQ(t::list(t::camera::zoom_distance), (std::vector<float>{15, 30, 45, 45}));
    EXPECT_EQ(t::text(t::net::name), "player");
    EXPECT_EQ(t::value(t::audio::sample_rate), 0.0f);  // wrong kind: zero, not a conversion

    TuningLoad load = t::load({TuningSource::from_file("u",
                                                       "audio.max_voices = -1\naudio.sample_rate = -5\n"
                                                       "camera.ease_seconds = 2\nnet.upnp = no\n")});
    auto installed = t::install(std::move(load.table));
    EXPECT_EQ(t::value(t::camera::ease_seconds), 2.0f);
    EXPECT_FALSE(t::enabled(t::net::upnp));
    EXPECT_EQ(t::value_u32(t::audio::max_voices), 0u);
    EXPECT_EQ(t::value_non_negative(t::audio::sample_rate), 0);
    EXPECT_EQ(t::int_value(t::audio::sample_rate), -5);
    EXPECT_EQ(t::value_u32(t::net::port), 25000u);
    EXPECT_EQ(installed->float_value(t::camera::ease_seconds), 2.0f);
    t::testing::clear_installed();
}

TEST(TuningGlobal, ScalarAccessorsDoNotAllocate) {
    t::install(TuningTable::defaults());
    std::uint64_t before = ks::testsupport::thread_allocations();
    float f = t::value(t::camera::third_look_pitch_per_pixel);
    std::int64_t i = t::int_value(t::net::sync_check_steps);
    bool b = t::enabled(t::net::upnp);
    std::uint32_t u = t::value_u32(t::input::double_click_radius);
    EXPECT_EQ(ks::testsupport::thread_allocations(), before);
    EXPECT_EQ(f, 0.001f);
    EXPECT_EQ(i, 16);
    EXPECT_TRUE(b);
    EXPECT_EQ(u, 12u);
    t::testing::clear_installed();
}

TEST(TuningConcurrent, ReadersSeeWholeTablesWhileInstalling) {
    // Two tables that differ in every value read here; a reader must only ever see a pair of
    // values taken from one table or defaults, never anything else.
    auto make = [](float far, std::int64_t port) {
        TuningTable table = TuningTable::defaults();
        table.set(t::camera::far_plane, TuningValue{static_cast<float>(far)});
        table.set(t::net::port, TuningValue{std::int64_t{port}});
        return table;
    };
    t::install(make(1000, 1));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                float far = t::value(t::camera::far_plane);
                std::int64_t port = t::int_value(t::net::port);
                if (far != 1000 && far != 2000) ++bad;
                if (port != 1 && port != 2) ++bad;
            }
        });
    }
    for (int i = 0; i < 2000; ++i) t::install(make(i % 2 ? 1000 : 2000, i % 2 ? 1 : 2));
    stop = true;
    for (auto& th : readers) th.join();
    EXPECT_EQ(bad.load(), 0);
    t::testing::clear_installed();
}

TEST(TuningShaderFloat, ShortestPlainDecimal) {
    struct Row {
        float x;
        const char* text;
    };
    const Row rows[] = {{2.0f, "2"},
                        {0.1f, "0.1"},
                        {-0.015f, "-0.015"},
                        {1e-7f, "0.0000001"},
                        {30000.0f, "30000"},
                        {1.35f, "1.35"},
                        {std::numeric_limits<float>::infinity(), "0"},
                        {-std::numeric_limits<float>::infinity(), "0"},
                        {std::numeric_limits<float>::quiet_NaN(), "0"}};
    for (const Row& r : rows) EXPECT_EQ(t::shader_float(r.x), r.text) << r.text;
}

TEST(TuningPaths, UserFileIsInThePerUserFolder) {
    testsupport::ScopedEnv home("HOME", "/home/me");
    testsupport::ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    {
        testsupport::ScopedEnv env("LOCALAPPDATA", "/home/me/AppData/Local");
        EXPECT_EQ(t::user_file_path(), std::filesystem::path("/home/me/AppData/Local/Halvendor/tuning.conf"));
    }
    // Without the Windows variable (an empty one counts as unset) the Linux per-user folder holds it.
    for (const char* local : {"", static_cast<const char*>(nullptr)}) {
        testsupport::ScopedEnv env("LOCALAPPDATA", local);
        EXPECT_EQ(t::user_file_path(), std::filesystem::path("/home/me/.local/share/Halvendor/tuning.conf"));
        testsupport::ScopedEnv data("XDG_DATA_HOME", "/home/me/data");
        EXPECT_EQ(t::user_file_path(), std::filesystem::path("/home/me/data/Halvendor/tuning.conf"));
    }
}

}  // namespace
}  // namespace ks::game
