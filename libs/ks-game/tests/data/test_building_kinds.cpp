#include <gtest/gtest.h>

#include <set>

#include "ks/game/data/building_kinds.hpp"
#include "ks/game/data/engine_ids.hpp"
#include "ks/game/data/game_data.hpp"

namespace ks::game {
namespace {

TEST(BuildingKinds, JobPairsByKindVariantAndRaceClass) {
    struct Case {
        std::uint8_t kind, variant, race_class, first, second;
    };
    const Case cases[] = {
        {24, 0, 0, 5, 0},  {95, 0, 0, 6, 0},  {8, 0, 2, 18, 0},  {8, 0, 4, 18, 0},  {8, 0, 1, 0, 0},
        {31, 0, 0, 0, 8},  {11, 0, 0, 3, 0},  {94, 0, 0, 14, 0}, {16, 1, 0, 15, 0}, {16, 6, 0, 15, 0},
        {16, 2, 0, 0, 0},  {33, 0, 0, 11, 0}, {34, 0, 0, 0, 16}, {46, 0, 0, 9, 17}, {53, 0, 3, 0, 9},
        {53, 0, 4, 18, 0}, {0, 0, 0, 0, 0},   {137, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buildings::kind_jobs(c.kind, c.variant, c.race_class),
                  (std::pair<std::uint8_t, std::uint8_t>{c.first, c.second}))
            << int{c.kind} << " " << int{c.variant} << " " << int{c.race_class};
}

TEST(BuildingKinds, DescriptorTable) {
    struct Case {
        std::uint8_t kind;
        std::optional<BuildingKindDescriptor> want;
    };
    const Case cases[] = {
        {0, std::nullopt},      {3, std::nullopt},       {13, std::nullopt},      {138, std::nullopt},
        {255, std::nullopt},    {4, {{0, 0, 23, 3}}},    {24, {{0, 0, 23, 18}}},  {88, {{0, 1, 32, 4}}},
        {95, {{0, 2, 112, 5}}}, {137, {{1, 2, 28, 30}}}, {31, {{2, 0, 126, 13}}}, {80, {{2, 0, 126, 14}}},
        {11, {{4, 0, 95, 32}}}, {91, {{5, 0, 56, 24}}},  {93, {{6, 0, 134, 15}}}, {33, {{7, 0, 51, 25}}},
        {99, {{8, 0, 52, 21}}}, {23, {{9, 0, 76, 27}}},  {82, {{10, 0, 19, 29}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buildings::kind_descriptor(c.kind), c.want) << int{c.kind};
        EXPECT_EQ(buildings::kind_descriptor_word(c.kind), c.want ? c.want->packed() : 255u) << int{c.kind};
    }
    // Packing: class in the lowest byte, variant next, value in bits 16..31, slot in 32..47.
    EXPECT_EQ(buildings::kind_descriptor_word(137), 0x001E'001C'0201ull);
    EXPECT_EQ(kNoBuildingKindDescriptor, 255u);

    // Every slot belongs to one descriptor only.
    std::map<std::uint16_t, BuildingKindDescriptor> by_slot;
    int described = 0;
    for (int k = 0; k < 256; ++k) {
        const auto d = buildings::kind_descriptor(static_cast<std::uint8_t>(k));
        if (!d) continue;
        ++described;
        const auto [it, fresh] = by_slot.emplace(d->slot, *d);
        EXPECT_EQ(it->second, *d) << "slot " << d->slot;
    }
    EXPECT_EQ(described, 61);
    EXPECT_EQ(by_slot.size(), 20u);
}

TEST(BuildingKinds, SpecialObjectKinds) {
    const std::set<std::uint16_t> special = {769, 771, 777, 1024, 1279, 4096, 4351};
    const std::uint16_t plain[] = {0, 768, 770, 778, 1023, 1280, 4095, 4352, 0x1400, 0xFFFF};
    for (auto k : special) EXPECT_TRUE(objects::is_special_kind(k)) << k;
    for (auto k : plain) EXPECT_FALSE(objects::is_special_kind(k)) << k;
    int count = 0;
    for (std::uint32_t k = 0; k <= 0xFFFF; ++k)
        count += objects::is_special_kind(static_cast<std::uint16_t>(k));
    EXPECT_EQ(count, 8 + 256 + 256);
}

TEST(BuildingKinds, HeadRacesWithoutTables) {
    struct Case {
        std::uint16_t head;
        std::optional<HeadRace> want;
    };
    const Case cases[] = {
        {2, {{1, 1}}},      {1, {{1, 2}}},     {3, {{1, 3}}},       {42, {{2, 2}}},
        {22, {{3, 3}}},     {76, {{4, 3}}},    {58, {{5, 1}}},      {87, {{6, 3}}},
        {75, std::nullopt}, {0, std::nullopt}, {258, std::nullopt},  // 258 & 0xFF is head 2, but ids above
                                                                     // 255 never match
    };
    for (const auto& c : cases) EXPECT_EQ(EngineIdMap::head_race(nullptr, c.head), c.want) << c.head;
}

TEST(BuildingKinds, HeadRacesWalkTheRaceTableInOrder) {
    EngineIdMap tables;
    tables.races[1] = {771, 1, 2, 1, 3, 1, 1};
    tables.races[7] = {780, 7, 2, 1, 90, 1, 1};  // repeats race 1's small and medium heads
    EXPECT_EQ(EngineIdMap::head_race(&tables, 2), (HeadRace{1, 1}));
    EXPECT_EQ(EngineIdMap::head_race(&tables, 90), (HeadRace{7, 3}));
    // With tables the built-in races no longer answer.
    EXPECT_EQ(EngineIdMap::head_race(&tables, 41), std::nullopt);
    const EngineIdMap empty;
    EXPECT_EQ(EngineIdMap::head_race(&empty, 2), std::nullopt);
    // Tables built from game data without race extensions hold the built-in races.
    const EngineIdMap built = EngineIdMap::build(GameData{});
    EXPECT_EQ(EngineIdMap::head_race(&built, 74), (HeadRace{4, 2}));
}

}  // namespace
}  // namespace ks::game
