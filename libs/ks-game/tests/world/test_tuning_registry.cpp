// The built-in tuning registry: its sections, entry counts, kinds, defaults and rule flags, and
// the named constants it is built from.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ks/game/world/tuning_entries.hpp"

namespace ks::game {
namespace {

namespace t = tuning;

TEST(TuningRegistry, SectionsAndCounts) {
    struct Row {
        const char* name;
        std::size_t entries;
        bool rules;
    };
    const Row rows[] = {{"camera", 29, false},  {"input", 6, false},   {"audio", 5, false},
                        {"weather", 19, false}, {"effects", 2, false}, {"render", 4, false},
                        {"combat", 12, true},   {"loot", 3, true},     {"campaign", 2, true},
                        {"fog", 1, true},       {"rts", 4, true},      {"sim", 6, true},
                        {"light", 11, false},   {"net", 6, false}};
    const TuningRegistry& reg = t::registry();
    ASSERT_EQ(reg.size(), std::size(rows));
    std::size_t total = 0, rules = 0;
    for (std::size_t i = 0; i < reg.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(static_cast<std::size_t>(reg[i].section), i);
        EXPECT_EQ(t::section_name(reg[i].section), rows[i].name);
        EXPECT_FALSE(reg[i].summary.empty());
        EXPECT_EQ(reg[i].entries.size(), rows[i].entries);
        std::set<std::string> keys;
        for (const TuningEntry& e : reg[i].entries) {
            EXPECT_EQ(e.section, reg[i].section) << e.key;
            EXPECT_EQ(e.kind, e.default_value.kind()) << e.key;
            EXPECT_EQ(e.game_rule, rows[i].rules) << e.key;
            EXPECT_TRUE(keys.insert(e.key).second) << e.key;
            EXPECT_FALSE(e.about.empty()) << e.key;
            EXPECT_EQ(e.about.back(), '.') << e.key;
            rules += e.game_rule ? 1 : 0;
        }
        total += reg[i].entries.size();
    }
    EXPECT_EQ(total, 110u);
    EXPECT_EQ(rules, 28u);
}

TEST(TuningRegistry, DefaultsAndNames) {
    EXPECT_EQ(t::camera::zoom_distance.default_value, (TuningValue{std::vector<float>{15, 30, 45, 45}}));
    EXPECT_EQ(t::camera::zoom_pitch_degrees.default_value,
              (TuningValue{std::vector<float>{-27, -39, -42, -70}}));
    EXPECT_EQ(t::camera::scroll_speeds.default_value, (TuningValue{std::vector<float>{0.5f, 1.5f}}));
    EXPECT_EQ(t::camera::third_pitch_low.default_value, TuningValue{-1.4835298f});
    EXPECT_EQ(t::camera::far_plane.key, "far");
    EXPECT_EQ(t::camera::near_plane.default_value, TuningValue{0.5f});
    EXPECT_EQ(t::sim::food_per_pulse.default_value, TuningValue{std::int64_t{7281}});
    EXPECT_EQ(t::net::port.default_value, TuningValue{std::int64_t{25000}});
    EXPECT_EQ(t::net::discovery.default_value, TuningValue{true});
    EXPECT_EQ(t::net::name.default_value, TuningValue{std::string("player")});
    EXPECT_EQ(t::net::stun_servers.kind, TuningKind::Text);
    EXPECT_EQ(t::weather::wet_fill_rate.default_value, TuningValue{0.055555556f});
    EXPECT_EQ(full_name(t::combat::chase_limit), "combat.chase_limit");
    EXPECT_EQ(t::sim::food_per_pulse.about,
              "The food one regen pulse costs an owned figure (0x1C71 = 7281, the engine's fraction).");
    EXPECT_EQ(
        t::net::sync_check_steps.about,
        "How many ticks between two world-hash comparisons in a LAN session (a power of two; the engine's "
        "default is 32, ours is 16 to find a divergence sooner).");
    const TuningEntry* bounce = t::find_entry(t::registry(), TuningSection::Light, "bounce");
    ASSERT_NE(bounce, nullptr);
    EXPECT_EQ(bounce->default_value, t::light::bounce.default_value);
    EXPECT_EQ(t::find_entry(t::registry(), TuningSection::Camera, "bounce"), nullptr);
}

}  // namespace
}  // namespace ks::game
