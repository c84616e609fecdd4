#include <gtest/gtest.h>

#include "ks/game/save/payload.hpp"
#include "ks/game/save/world_chunks.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {
namespace {

std::string message(const KsError& e) { return e.parts().empty() ? std::string{} : e.parts().back(); }

std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(0x40 + i);
    return b;
}

TEST(ClockChunk, ReadsPatchesAndKeepsForeignBytes) {
    const auto stored = counting(20);
    auto v = clock_chunk::read(stored);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->words[0], 0x4140);
    EXPECT_EQ(v->words[2], 0x4544);
    EXPECT_EQ(v->tick, 0x49484746u);

    auto out = clock_chunk::patch(stored, {1, 2, 3}, 0xAABBCCDD);
    ASSERT_TRUE(out);
    EXPECT_EQ(std::vector<std::uint8_t>(out->begin(), out->begin() + 10),
              (std::vector<std::uint8_t>{1, 0, 2, 0, 3, 0, 0xDD, 0xCC, 0xBB, 0xAA}));
    EXPECT_EQ(std::vector<std::uint8_t>(out->begin() + 10, out->end()),
              std::vector<std::uint8_t>(stored.begin() + 10, stored.end()));
    auto back = clock_chunk::read(*out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->words, (std::array<std::uint16_t, 3>{1, 2, 3}));

    auto short_patch = clock_chunk::patch(counting(9), {1, 2, 3}, 0);
    ASSERT_FALSE(short_patch);
    EXPECT_EQ(message(short_patch.error()), "the clock chunk is 9 bytes, at least 10 are needed");
    auto short_read = clock_chunk::read(counting(9));
    ASSERT_FALSE(short_read);
    EXPECT_EQ(message(short_read.error()), "payload ends at 9 but 4 more bytes are needed at 6");
}

TEST(ClockChunk, FlagOnlyInLongChunksAndKeptWhenItAgrees) {
    auto ten = counting(10);
    EXPECT_FALSE(clock_chunk::flag(ten));
    clock_chunk::set_flag(ten, true);
    EXPECT_EQ(ten, counting(10));

    std::vector<std::uint8_t> c(15, 0);
    c[11] = 7;
    EXPECT_TRUE(clock_chunk::flag(c));
    clock_chunk::set_flag(c, true);
    EXPECT_EQ(c[11], 7);
    clock_chunk::set_flag(c, false);
    EXPECT_FALSE(clock_chunk::flag(c));
    clock_chunk::set_flag(c, true);
    EXPECT_EQ(c[11], 1);
}

TEST(WeatherChunk, ReadsAndPatches) {
    const auto stored = counting(20);
    auto v = weather_chunk::read(stored);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->scheduler.max_spacing, 0x4F4E4D4Cu);
    EXPECT_EQ(v->scheduler.slot, 255);
    EXPECT_TRUE(v->scheduler.roulette.empty());
    EXPECT_EQ(v->roll, 0x50);
    WeatherScheduler s;
    s.last_roll_step = 1;
    s.max_spacing = 4;
    auto out = weather_chunk::patch(stored, s, 99);
    ASSERT_TRUE(out);
    auto back = weather_chunk::read(*out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->scheduler.last_roll_step, 1u);
    EXPECT_EQ(back->scheduler.min_spacing, s.min_spacing);
    EXPECT_EQ(back->roll, 99);
    EXPECT_EQ((*out)[17], stored[17]);

    auto bad = weather_chunk::read(counting(16));
    ASSERT_FALSE(bad);
    EXPECT_EQ(message(bad.error()), "payload ends at 16 but 1 more bytes are needed at 16");
    EXPECT_FALSE(weather_chunk::patch(counting(16), s, 1));
    EXPECT_TRUE(weather_chunk::read(counting(17)));
}

TEST(CellChunk, NeedsTheExactLengthAndKeepsTiles) {
    MapGrid g = MapGrid::new_square(256);
    auto bad = g.read_cells(std::vector<std::uint8_t>(327681, 0));
    ASSERT_FALSE(bad);
    EXPECT_EQ(message(bad.error()), "the cell array is 327681 bytes, a 256x256 grid needs 327680");
    EXPECT_FALSE(g.read_cells(std::vector<std::uint8_t>(327679, 0)));

    MapGrid s = MapGrid::new_square(2);
    s.set_cell(1, 0, 9, 9, 0x77);
    const MapGrid before = s;
    EXPECT_FALSE(s.read_cells(std::vector<std::uint8_t>(19, 1)));
    EXPECT_EQ(s.cells()[1].link_tile, before.cells()[1].link_tile);
    PayloadWriter w;
    for (std::uint16_t i = 0; i < 4; ++i) {
        w.u16(static_cast<std::uint16_t>(0x100 + i));
        w.u16(static_cast<std::uint16_t>(0x200 + i));
        w.u8(static_cast<std::uint8_t>(0x0F - i));
    }
    ASSERT_TRUE(s.read_cells(w.out));
    EXPECT_EQ(s.cells()[1].flags, 0x101);
    EXPECT_EQ(s.cells()[1].sector, 0x201);
    EXPECT_EQ(s.cells()[1].link_tile, 0x770E);
    EXPECT_EQ(s.cells()[3].link_tile, 0x000C);

    MapGrid empty;
    EXPECT_TRUE(empty.read_cells({}));
    EXPECT_FALSE(empty.read_cells(std::vector<std::uint8_t>(5, 0)));
}

Formation sample_formation(std::uint16_t id) {
    Formation f;
    f.id = id;
    f.leader = {3, 4};
    f.target = {5, 6};
    f.countdown = 7;
    f.fraction = 8;
    f.path.value = 0x01020304;
    f.last_step = 1;
    f.heading = 2;
    f.flags = 3;
    f.kind = 4;
    f.mode = 5;
    f.field_2a = 0xBEEF;
    f.members[9] = FormationMember{{-1, 2}, {3, -4}, true};
    f.members[2] = FormationMember{{5, 6}, {7, 8}, false};
    f.history = {6, 6, 1};
    f.route = {10, 20, 30};
    return f;
}

TEST(FormationChunk, RoundTripsAtBothVersions) {
    FormationTable t;
    t.records = {sample_formation(2), sample_formation(5)};
    t.last_id = 5;
    t.pace = 3;
    auto four = Formations::write_chunk(t, 4);
    ASSERT_TRUE(four);
    auto back = Formations::read_chunk(*four, 4);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t);
    auto three = Formations::write_chunk(t, 3);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->size() + 1, four->size());
    auto back3 = Formations::read_chunk(*three, 3);
    ASSERT_TRUE(back3);
    EXPECT_EQ(back3->pace, 0);

    auto extra = *four;
    extra.push_back(0);
    auto leftover = Formations::read_chunk(extra, 4);
    ASSERT_FALSE(leftover);
    EXPECT_EQ(message(leftover.error()), "1 bytes follow the last formation");
    EXPECT_EQ(message(Formations::read_chunk(*four, 5).error()),
              "the formation chunk is version 5; versions 4 and 3 are read");
    EXPECT_EQ(message(Formations::write_chunk(t, 2).error()),
              "the formation chunk is written at version 4 (or 3); 2 was asked for");
    auto cut = Formations::read_chunk(std::vector<std::uint8_t>(four->begin(), four->begin() + 10), 4);
    ASSERT_FALSE(cut);
    EXPECT_EQ(message(cut.error()).rfind("formation 0: payload ends at 10", 0), 0u);
}

TEST(FormationChunk, RefusesWhatDoesNotFit) {
    PayloadWriter w;
    w.u8(0);
    w.u16(1);
    w.u8(1);
    for (int i = 0; i < 7; ++i) w.u16(0);
    w.u32(0);
    for (int i = 0; i < 4; ++i) w.u8(0);
    w.u16(0);
    w.u8(0);
    w.u8(0);  // no members
    w.u8(0);  // no history
    w.u32(1000000);
    w.u32(1);
    w.u32(2);
    auto r = Formations::read_chunk(w.out, 4);
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()), "formation 0: 1000000 route nodes do not fit the 8 bytes left");

    FormationTable big;
    big.records.resize(256);
    EXPECT_EQ(message(Formations::write_chunk(big, 4).error()), "more than 255 formations");
    FormationTable many;
    many.records.push_back(sample_formation(1));
    for (std::uint16_t i = 0; i < 256; ++i) many.records[0].members[static_cast<std::uint16_t>(100 + i)] = {};
    EXPECT_EQ(message(Formations::write_chunk(many, 4).error()), "more than 255 members");
    FormationTable steps;
    steps.records.push_back(sample_formation(1));
    steps.records[0].history.assign(256, 1);
    EXPECT_EQ(message(Formations::write_chunk(steps, 4).error()), "more than 255 history steps");
}

TEST(FormationChunk, InstallSetsMembersAndReplacesTheTable) {
    World w = World::create(MapGrid::new_square(8), JobTable{});
    w.figures[9] = FigureRecord{};
    w.formations.map[40] = sample_formation(40);
    FormationTable t;
    t.records = {sample_formation(2), sample_formation(2)};
    t.records[1].mode = 9;
    t.last_id = 2;
    t.pace = 1;
    Formations::install(t, w);
    EXPECT_EQ(w.figure(9)->formation, 2);
    EXPECT_EQ(w.figure(2), nullptr);  // a member without a figure changes nothing
    ASSERT_EQ(w.formations.map.size(), 1u);
    EXPECT_EQ(w.formations.map.at(2).mode, 9);
    EXPECT_EQ(w.formations.table, 6);
    EXPECT_EQ(w.formations.pace, 1);
    EXPECT_EQ(Formations::table_from_world(w.formations).records.size(), 1u);
}

}  // namespace
}  // namespace ks::game
