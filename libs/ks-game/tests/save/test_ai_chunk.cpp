#include <gtest/gtest.h>

#include "ks/game/save/ai_chunk.hpp"
#include "ks/game/world/world.hpp"
#include "ks/testsupport/ai_chunk.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks::game {
namespace {

namespace ai_fixture = testsupport::ai_chunk;
using testsupport::ByteVec;
using testsupport::ByteWriter;

std::string ai_message(const KsError& e) { return e.parts().empty() ? std::string{} : e.parts().back(); }

World ai_world() { return World::create(MapGrid::new_square(64), JobTable{}); }

ByteVec joined(std::initializer_list<ByteVec> parts) {
    ByteVec out;
    for (const ByteVec& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(AiChunk, SampleReadsIntoTheWorldAndWritesBackByteForByte) {
    World w = ai_world();
    const ByteVec bytes = ai_fixture::sample();
    ASSERT_TRUE(w.load_ai_chunk(bytes));

    ASSERT_EQ(w.ai.clans.size(), 4u);
    EXPECT_EQ(w.ai.pending_clans, (std::map<std::uint8_t, std::uint8_t>{{4, 6}}));
    const ClanAi& agressive = w.ai.clans.at(1);
    EXPECT_EQ(agressive.goal, ClanGoal::Agressive);
    EXPECT_EQ(agressive.join_count, 2);
    EXPECT_TRUE(agressive.configured);
    EXPECT_EQ(agressive.group_size, 6);
    const auto& state = std::get<Agressive>(agressive.goal_state);
    EXPECT_TRUE(state.ready);
    EXPECT_EQ(state.saved_word, 0xA1B2C3D4u);
    EXPECT_EQ(state.done, (std::array<bool, 4>{true, false, true, false}));
    EXPECT_EQ(state.last_wave, 3400u);
    const auto& scout = std::get<ai_activity::Scout>(agressive.groups.at(1).activity).state;
    EXPECT_EQ(scout.quadrant, 2);
    EXPECT_EQ(scout.rng, 0xDEADBEEFu);
    EXPECT_TRUE(scout.returning);
    const auto& attack = std::get<ai_activity::Attack>(agressive.groups.at(2).activity);
    EXPECT_EQ(attack.target, (Cell{40, 41}));
    EXPECT_EQ(attack.word_a, 0x1234);
    EXPECT_EQ(attack.byte, 0x56);
    EXPECT_EQ(attack.word_b, 0x89ABCDEFu);
    const auto& stroll = std::get<ai_activity::Stroll>(agressive.groups.at(3).activity);
    EXPECT_EQ(stroll.target, (Cell{22, 23}));
    EXPECT_EQ(stroll.momentum, (std::pair<std::int32_t, std::int32_t>{-1, 2}));
    EXPECT_EQ(agressive.groups.at(0).members, (std::set<std::uint16_t>{10, 11, 12}));
    EXPECT_EQ(agressive.groups.at(0).limit, 20);

    const ClanAi& defensive = w.ai.clans.at(2);
    EXPECT_EQ(std::get<Defensive>(defensive.goal_state).alarm_at, (Cell{20, 21}));
    const auto& lookout = std::get<ai_activity::Lookout>(defensive.groups.at(1).activity).state;
    EXPECT_EQ(lookout.lookout_word, 0x0BADF00Du);
    EXPECT_EQ(lookout.phase, 1);
    EXPECT_EQ(std::get<ai_activity::Goto>(defensive.groups.at(4).activity).target, (Cell{44, 45}));
    const auto& script = std::get<ScriptGoal>(w.ai.clans.at(3).goal_state);
    ASSERT_EQ(script.queue.size(), 2u);
    EXPECT_EQ(script.queue[1].target, (Cell{16, 17}));
    EXPECT_FALSE(script.queue[1].run);
    EXPECT_EQ(std::get<ai_activity::Idle>(w.ai.clans.at(0).groups.at(0).activity).counter, 9);

    EXPECT_EQ(w.ai.figure_clans.at(13), 1);
    EXPECT_EQ(w.ai.figure_clans.at(70), 0);
    EXPECT_EQ(w.ai.settled, (std::set<std::uint16_t>{5, 9}));
    EXPECT_EQ(w.ai.pending_request, (std::array<std::uint8_t, 3>{1, 2, 3}));
    EXPECT_FALSE(w.ai.drop_clan_zero);
    EXPECT_TRUE(w.ai.rebuild);
    EXPECT_EQ(w.ai.sight_lists.seen.at(10), (std::vector<std::uint16_t>{3, 4, 3}));
    EXPECT_EQ(w.ai.sight_lists.second.at(12), (std::vector<std::uint16_t>{7}));
    EXPECT_FALSE(w.ai.sight_lists.second.contains(10));
    EXPECT_TRUE(w.ai.seats.session);
    EXPECT_EQ(w.ai.seats.seats.at(6).home, (Cell{200, 201}));
    EXPECT_EQ(w.ai_mode, 2);
    EXPECT_EQ(w.party_teams, (std::map<std::uint16_t, std::uint8_t>{{1, 0}, {2, 1}}));

    EXPECT_EQ(w.ai_save_chunk(), bytes);
}

TEST(AiChunk, ChunksWithoutTrailerSetBothFlags) {
    for (const ByteVec& bytes : {ByteVec{}, ByteVec{0, 0, 'H', 'V', 'A'}, ByteVec{0, 0, 'H', 'V', 'A', 'X'}}) {
        World w = ai_world();
        w.ai.clans[5] = ClanAi{};
        w.ai_mode = 3;
        ASSERT_TRUE(w.load_ai_chunk(bytes)) << bytes.size();
        EXPECT_TRUE(w.ai.clans.empty());
        EXPECT_TRUE(w.ai.drop_clan_zero);
        EXPECT_TRUE(w.ai.rebuild);
        EXPECT_EQ(w.ai_mode, 0);
    }
}

TEST(AiChunk, TrailerMayEndAfterTheClansOrTheSightLists) {
    ByteVec image{0, 0};
    World w = ai_world();
    ASSERT_TRUE(w.load_ai_chunk(joined({image, ai_fixture::empty_trailer()})));
    EXPECT_FALSE(w.ai.rebuild);
    EXPECT_TRUE(w.ai.seats.seats.empty());
    ASSERT_TRUE(w.load_ai_chunk(joined({image, ai_fixture::empty_trailer(), ByteVec{0, 0}})));
    EXPECT_TRUE(w.ai.sight_lists.seen.empty());
}

TEST(AiChunk, EconomyVersions) {
    struct Case {
        std::uint16_t version;
        std::uint8_t level;
        std::uint8_t difficulty;
        std::uint8_t mode;
    };
    for (const Case& c : {Case{1, 0, 1, 0}, Case{2, 0, 1, 0}, Case{3, 7, 3, 0}, Case{4, 2, 2, 3}, Case{5, 1, 1, 3}}) {
        World w = ai_world();
        w.party_teams[9] = 3;
        ASSERT_TRUE(w.load_ai_chunk(joined({ByteVec{0, 0}, ai_fixture::empty_trailer(), ByteVec{0, 0},
                                            ai_fixture::economy(c.version, c.level)})))
            << c.version;
        EXPECT_TRUE(w.ai.seats.session);
        ASSERT_EQ(w.ai.seats.seats.size(), 1u);
        EXPECT_EQ(w.ai.seats.seats.at(7).difficulty, c.difficulty) << c.version;
        EXPECT_EQ(w.ai.seats.seats.at(7).home, (Cell{10, 11}));
        EXPECT_EQ(w.ai_mode, c.mode);
        EXPECT_EQ(w.party_teams.size(), c.version == 5 ? 2u : 1u);
    }

    World away = ai_world();
    away.platform = 2;
    away.party_teams[9] = 3;
    ASSERT_TRUE(away.load_ai_chunk(
        joined({ByteVec{0, 0}, ai_fixture::empty_trailer(), ByteVec{0, 0}, ai_fixture::economy(5, 1)})));
    EXPECT_TRUE(away.ai.seats.seats.empty());
    EXPECT_FALSE(away.ai.seats.session);
    EXPECT_TRUE(away.party_teams.empty());
    EXPECT_EQ(away.ai_mode, 0);
}

// A chunk holding one clan record (clan 1, race 0) with the given strategy bytes.
ByteVec one_clan(const ByteVec& strategy, std::uint32_t flag = 1) {
    ByteWriter w;
    w.u8(0).u8(1);
    ai_fixture::clan_head(w, 1, 0, flag);
    w.bytes(strategy);
    return w.take();
}

ByteVec script_strategy(std::uint32_t queue) {
    ByteWriter w;
    ai_fixture::strategy_head(w, 6, 0, 0, 0);
    w.u32(0).u32(queue).zeros(8);
    return w.take();
}

ByteVec groups_strategy(std::uint32_t first_activity, std::uint8_t second_key) {
    ByteWriter w;
    ai_fixture::strategy_head(w, 1, 0, 0, 0);
    w.u8(2);
    ai_fixture::group_head(w, 0, first_activity, 0);
    ai_fixture::group_head(w, second_key, 0, 0);
    return w.take();
}

ByteVec trailer_with(const ByteVec& after_clan_list) {
    ByteVec t = ai_fixture::empty_trailer();
    t.insert(t.end(), after_clan_list.begin(), after_clan_list.end());
    return t;
}

TEST(AiChunk, BadChunksFailWithTheirMessageAndChangeNothing) {
    ByteWriter goal_two;
    ai_fixture::strategy_head(goal_two, 2, 0, 0, 0);
    ByteWriter extra_clan;
    extra_clan.u8(1).u8(9).u16(0).u8(5).u8(0).u8(0);
    ByteVec extra_clan_trailer = ai_fixture::empty_trailer();
    extra_clan_trailer.pop_back();
    extra_clan_trailer.insert(extra_clan_trailer.end(), extra_clan.vec().begin(), extra_clan.vec().end());
    ByteVec bad_version = ai_fixture::empty_trailer();
    bad_version[4] = 2;
    ByteVec cut_list = trailer_with({1, 0, 9, 0, 5, 0, 1, 0});

    const std::vector<std::pair<ByteVec, std::string>> cases = {
        {{0, 0, 'H', 'V', 'A', 'I'}, "AI chunk: the trailer version runs past the end"},
        {{0, 2, 3, 1, 0, 0, 0, 0, 3, 1, 0, 0, 0, 0}, "AI chunk: clan 3 twice"},
        {one_clan({}, 2), "AI chunk: clan 1: strategy flag 2"},
        {one_clan(goal_two.take()), "AI chunk: clan 1: goal 2 is not read"},
        {one_clan(script_strategy(1000000)), "AI chunk: a queue of 1000000 requests"},
        {one_clan(groups_strategy(5, 1)), "AI chunk: group 0: activity 5"},
        {one_clan(groups_strategy(0, 0)), "AI chunk: group 0 twice"},
        {one_clan({4, 0, 0}), "AI chunk: a goal number runs past the end"},
        {joined({ByteVec{0, 0}, bad_version}), "AI chunk: trailer version 2"},
        {joined({ByteVec{0, 0}, extra_clan_trailer}), "AI chunk: the trailer names clan 9, the image does not"},
        {joined({ByteVec{0, 0}, trailer_with({0xE8, 0x03, 0, 0})}), "AI chunk: 1000 sight-list figures"},
        {joined({ByteVec{0, 0}, cut_list}), "AI chunk: a sight list of 5 entries"},
        {joined({ByteVec{0, 0}, trailer_with({0, 0}), ai_fixture::economy(6, 0)}), "AI chunk: economy section version 6"},
        {joined({ByteVec{0, 0}, trailer_with({0, 0}), ByteVec{'H', 'V', 'E', 'C', 3, 0, 1, 100, 0, 1, 2}}),
         "AI chunk: 100 economy players"},
        {joined({ByteVec{0, 0}, trailer_with({0, 0}), ByteVec{'H', 'V', 'E', 'C', 5, 0, 1, 2, 0, 0, 9, 0, 1}}),
         "AI chunk: 9 player clans"},
    };
    for (const auto& [bytes, text] : cases) {
        World w = ai_world();
        ASSERT_TRUE(w.load_ai_chunk(ai_fixture::sample()));
        const ByteVec before = w.ai_save_chunk();
        const auto teams = w.party_teams;
        auto r = w.load_ai_chunk(bytes);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(ai_message(r.error()), text);
        EXPECT_EQ(w.ai_save_chunk(), before) << text;
        EXPECT_EQ(w.party_teams, teams) << text;
        EXPECT_EQ(w.ai_mode, 2) << text;
    }
}

TEST(AiChunk, ExtrasNamingAnotherGroupFailAndOtherActivitiesAreDropped) {
    // Clan 1 (Idle goal) with group 0 doing nothing; the trailer's extra says Idle for it.
    ByteWriter w;
    w.u8(0).u8(1);
    ai_fixture::clan_head(w, 1, 0, 1);
    ai_fixture::strategy_head(w, 1, 0, 0, 0);
    w.u8(1);
    ai_fixture::group_head(w, 0, 0, 0);
    const ByteVec image = w.take();
    ByteVec trailer = ai_fixture::empty_trailer();
    trailer.pop_back();
    ByteVec good = joined({image, trailer, ByteVec{1, 1, 0, 0, 5, 0, 1, 0, 3, 0, 0, 1, 4}});
    World world = ai_world();
    ASSERT_TRUE(world.load_ai_chunk(good));
    EXPECT_TRUE(std::holds_alternative<ai_activity::NoActivity>(world.ai.clans.at(1).groups.at(0).activity));
    EXPECT_EQ(world.ai.clans.at(1).groups.at(0).limit, 3);

    ByteVec bad = joined({image, trailer, ByteVec{1, 1, 0, 0, 5, 0, 1, 7, 3, 0, 0, 0}});
    auto r = world.load_ai_chunk(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(ai_message(r.error()), "AI chunk: the trailer names group 7 of clan 1, the image does not");
}

TEST(AiChunk, RecordsOfTheLiveClans) {
    World w = ai_world();
    ClanAi none;
    none.goal = ClanGoal::None;
    std::vector<std::uint8_t> out;
    ai_save::write_clan_record(out, w.clan_record(8, none));
    EXPECT_EQ(out.size(), 2u + 4u + 4u);  // clan, race, flag, then the goal number alone

    ClanAi mp;
    mp.goal = ClanGoal::AgressiveMp;  // its state stayed Plain: a body of zeros
    mp.groups[0].members = {};
    for (std::uint16_t i = 0; i < 300; ++i) mp.groups[0].members.insert(static_cast<std::uint16_t>(i + 1));
    const ai_save::ClanRecord record = w.clan_record(8, mp);
    EXPECT_EQ(std::get<ai_save::AgressiveBody>(record.strategy->body), ai_save::AgressiveBody{});
    EXPECT_EQ(record.strategy->groups.at(0).member_count, 255);
    auto back = w.clan_from_record(8, 0, *record.strategy);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->goal, ClanGoal::AgressiveMp);
    EXPECT_EQ(back->groups.at(0).limit, 255);

    ai_activity::Scout scout;
    scout.state.quadrant = 200;
    ai_save::ActivityRecord sr = ai_save::activity_record(scout);
    EXPECT_EQ(std::get<ai_save::ScoutRecord>(sr.body).mark, 5);
    std::get<ai_save::ScoutRecord>(sr.body).quadrant = 300;
    std::get<ai_save::ScoutRecord>(sr.body).phase = 70000;
    const auto read = std::get<ai_activity::Scout>(ai_save::activity_from_record(sr, true)).state;
    EXPECT_EQ(read.quadrant, 255);
    EXPECT_EQ(read.phase, 255);
    EXPECT_TRUE(read.world_rng);
}

TEST(AiChunk, WriterCapsLongMemberLists) {
    World w = ai_world();
    ClanAi big;
    big.goal = ClanGoal::Idle;
    big.groups[0] = ClanGroup{};
    for (std::uint32_t i = 0; i < 70000; ++i) big.members.insert(static_cast<std::uint16_t>(i % 65536));
    w.ai.clans[1] = big;
    const ByteVec bytes = w.ai_save_chunk();
    World back = ai_world();
    ASSERT_TRUE(back.load_ai_chunk(bytes));
    EXPECT_EQ(back.ai.clans.at(1).members.size(), 65535u);
    EXPECT_FALSE(back.ai.clans.at(1).members.contains(65535));
    EXPECT_EQ(back.ai_save_chunk(), bytes);
}

}  // namespace
}  // namespace ks::game
