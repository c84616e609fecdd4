// The game rules record: conversion with fallbacks and floors, the serialisation and the
// fingerprint (vectors computed independently of this code).
#include <gtest/gtest.h>

#include "ks/game/world/rules.hpp"
#include "ks/game/world/tuning.hpp"

namespace ks::game {
namespace {

namespace t = tuning;

TEST(GameRules, DefaultRecordAndFingerprint) {
    Tuning d = Tuning::from_table(TuningTable::defaults());
    EXPECT_TRUE(d.is_default());
    EXPECT_EQ(d, Tuning{});
    EXPECT_EQ(d.serialise().size, 115u);
    EXPECT_EQ(d.fingerprint(), 0x5b527750e85412ecull);

    Tuning ai = d;
    ai.ai_knowledge = true;
    EXPECT_EQ(ai.serialise().size, 115u);
    EXPECT_EQ(ai.fingerprint(), 0x5b527850e854149full);
    EXPECT_FALSE(ai.is_default());

    Tuning auras = d;
    auras.allied_auras = true;
    EXPECT_EQ(auras.serialise().size, 116u);
    EXPECT_EQ(auras.serialise().bytes[115], 1);
    EXPECT_EQ(auras.fingerprint(), 0x8133ab7ac6dc28b7ull);

    // Field placement: first u32, first u16 at 40, first u64 at 58, the flag at 114.
    auto s = d.serialise();
    EXPECT_EQ(s.bytes[0], 35);
    EXPECT_EQ(s.bytes[40] | (s.bytes[41] << 8), 10000);
    EXPECT_EQ(s.bytes[58], 3);
    EXPECT_EQ(s.bytes[106], 6);  // max_drop_items last
    EXPECT_EQ(s.bytes[114], 0);
    EXPECT_EQ(fnv1a64({}), 0xcbf29ce484222325ull);
}

TEST(GameRules, RangesFallbacksAndFloors) {
    struct Row {
        const TuningEntry* entry;
        std::int64_t value;
        std::uint64_t (*read)(const Tuning&);
        std::uint64_t want;
    };
    auto denom = [](const Tuning& r) -> std::uint64_t { return r.missile_flight_denominator; };
    auto aggro = [](const Tuning& r) -> std::uint64_t { return r.engaged_aggro; };
    auto stride = [](const Tuning& r) -> std::uint64_t { return r.sight_stride; };
    auto knows = [](const Tuning& r) -> std::uint64_t { return r.ai_knowledge; };
    auto radius = [](const Tuning& r) -> std::uint64_t { return r.candidate_radius; };
    auto drops = [](const Tuning& r) -> std::uint64_t { return r.max_drop_items; };
    auto work = [](const Tuning& r) -> std::uint64_t { return r.work_needed; };
    auto claim = [](const Tuning& r) -> std::uint64_t { return r.claim_range; };
    const Row rows[] = {
        {&t::combat::missile_flight_denominator, 0, denom, 1},
        {&t::combat::missile_flight_denominator, -1, denom, 3000},
        {&t::combat::missile_flight_denominator, 5'000'000'000, denom, 3000},
        {&t::combat::engaged_aggro, 70'000, aggro, 10000},
        {&t::combat::engaged_aggro, 65'535, aggro, 65535},
        {&t::sim::sight_stride, 0, stride, 1},
        {&t::sim::sight_stride, -3, stride, 16},
        {&t::sim::sight_stride, 131072, stride, 16},  // low 16 bits 0: sight would divide by 0
        {&t::sim::sight_stride, 65537, stride, 65537},
        {&t::sim::ai_knowledge, 2, knows, 1},
        {&t::combat::candidate_radius, 4'294'967'295, radius, 4294967295u},
        {&t::loot::max_drop_items, 1'000'000'000'000, drops, 1'000'000'000'000},
        {&t::rts::work_needed, 0, work, 1},
        {&t::rts::claim_range, 0, claim, 0},  // no floor
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(full_name(*r.entry) + " = " + std::to_string(r.value));
        TuningTable table = TuningTable::defaults();
        ASSERT_TRUE(table.set(*r.entry, TuningValue{std::int64_t{r.value}}));
        EXPECT_EQ(r.read(Tuning::from_table(table)), r.want);
    }
}

TEST(GameRules, ASightStrideWithoutLowBitsIsRefused) {
    TuningLoad load = t::load({TuningSource::from_mod("m", "m/tuning.conf", "sim.sight_stride = 65536\n"),
                               TuningSource::from_mod("n", "n/tuning.conf", "sim.sight_stride = 8\n")});
    ASSERT_EQ(load.warnings.size(), 1u);
    EXPECT_EQ(load.warnings[0].display(),
              "mod \"m\" (m/tuning.conf):1: \"sim.sight_stride\" was refused: a stride whose low 16 bits are "
              "0 cannot spread the figures (kept 16)");
    EXPECT_EQ(Tuning::from_table(load.table).sight_stride, 8u);  // a later, usable value applies
}

TEST(GameRules, OnlyAModChangesTheRecord) {
    TuningLoad user = t::load({TuningSource::from_file("u.conf", "sim.allied_auras = 1\ncamera.far = 1\n")});
    EXPECT_TRUE(Tuning::from_table(user.table).is_default());
    TuningLoad mod = t::load({TuningSource::from_mod("m", "m/tuning.conf", "sim.allied_auras = 1\n")});
    Tuning rules = Tuning::from_table(mod.table);
    EXPECT_TRUE(rules.allied_auras);
    EXPECT_NE(rules.fingerprint(), Tuning{}.fingerprint());
}

}  // namespace
}  // namespace ks::game
