// Clan group operations: joining and moving between groups, drawing from the home group,
// defensive attack waves and the avatar's chase test.
#include <gtest/gtest.h>

#include <vector>

#include "ks/game/world/ai_state.hpp"
#include "ks/game/world/world.hpp"

using namespace ks::game;

namespace {

World group_world() { return World::create(MapGrid::new_square(64), JobTable{}); }

FigureRecord clan_member(Cell cell, std::uint16_t stamina_left) {
    FigureRecord f;
    f.owner = 0;
    f.unit = 5;
    f.cell = cell;
    f.stat(StatKind::Stamina).base = 100;
    f.stat(StatKind::Stamina).spent = static_cast<std::uint16_t>(100 - stamina_left);
    return f;
}

// A clan whose home group 0 holds the given figures.
ClanAi home_clan(World& w, const std::vector<std::uint16_t>& ids) {
    ClanAi clan;
    clan.groups[0] = ClanGroup{};
    for (std::uint16_t id : ids) {
        if (!w.figures.get(id)) w.figures[id] = clan_member({10, 10}, 50);
        EXPECT_TRUE(w.join_group(clan, 0, id));
    }
    return clan;
}

}  // namespace

TEST(ClanGroups, LimitsHoldOnlyForLimitedTaskGroups) {
    World w = group_world();
    ClanAi clan = home_clan(w, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(clan.groups[0].members.size(), 6u);  // kind 0: any number
    EXPECT_EQ(clan.groups[0].leader, 1);
    EXPECT_EQ(w.figure(6)->leader_link, 1);

    const std::uint8_t open = clan.new_group(ai_activity::Idle{}, 5, 0);  // limit 0: any number
    const std::uint8_t scouts = clan.new_group(ai_activity::Idle{}, 5, 3);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(scouts, 2);
    for (std::uint16_t id = 1; id <= 5; ++id) EXPECT_TRUE(w.join_group(clan, open, id));
    // At its limit a group takes one more, then refuses; a refusal still counts as a join.
    for (std::uint16_t id = 1; id <= 4; ++id) EXPECT_TRUE(w.join_group(clan, scouts, id));
    const std::uint8_t joins = clan.join_count;
    EXPECT_FALSE(w.join_group(clan, scouts, 5));
    EXPECT_EQ(clan.join_count, joins + 1);
    EXPECT_FALSE(w.join_group(clan, 9, 1));

    // A dead figure is not moved and stays in its group.
    w.figures[6].state_flags |= figure_flags::kDead;
    EXPECT_FALSE(w.move_to_group(clan, 6, 0, open));
    EXPECT_TRUE(clan.groups[0].members.contains(6));
}

TEST(ClanGroups, DrawFromHomeTakesTheMostTiredOfTheFirstSector) {
    World w = group_world();
    w.figures[1] = clan_member({5, 5}, 50);
    w.figures[2] = clan_member({6, 5}, 20);
    w.figures[3] = clan_member({7, 5}, 20);
    w.figures[4] = clan_member({8, 5}, 90);
    w.figures[5] = clan_member({30, 30}, 5);  // most tired, but alone in its sector
    for (std::uint16_t x = 0; x < 64; ++x)
        for (std::uint16_t y = 0; y < 64; ++y) w.grid.set_sector(x, y, 1);
    ClanAi clan = home_clan(w, {1, 2, 3, 4});
    const std::uint8_t g = clan.new_group(ai_activity::NoActivity{}, 8, 3);
    w.draw_from_home(clan, g, 3);
    EXPECT_EQ(clan.groups[g].members, (std::set<std::uint16_t>{1, 2, 3}));
    EXPECT_EQ(clan.groups[0].members, (std::set<std::uint16_t>{4}));

    // The first candidate's sector decides who may come along.
    w.grid.set_sector(30, 30, 2);
    ClanAi other = home_clan(w, {1, 4, 5});
    const std::uint8_t h = other.new_group(ai_activity::NoActivity{}, 8, 0);
    w.draw_from_home(other, h, 0);
    EXPECT_EQ(other.groups[h].members, (std::set<std::uint16_t>{5}));
}

TEST(ClanGroups, DefensiveAttackNeedsItsSizeAndWaitsForItsFrequency) {
    World w = group_world();
    ClanAi clan = home_clan(w, {1, 2, 3, 4, 5});
    Defensive d;
    d.attack_size = 6;
    w.tick = 100;
    w.launch_defensive_attack(clan, d, 0, 0, 0);
    EXPECT_EQ(clan.groups.size(), 1u);
    EXPECT_EQ(d.last_attack, 0u);

    d.attack_size = 0;  // the whole home group
    w.launch_defensive_attack(clan, d, 0, 0, 0);
    ASSERT_EQ(clan.groups.size(), 2u);
    EXPECT_EQ(clan.groups[1].members.size(), 5u);
    EXPECT_EQ(clan.groups[1].kind, 8);
    EXPECT_EQ(d.last_attack, 100u);

    for (std::uint16_t id = 6; id <= 7; ++id) {
        w.figures[id] = clan_member({10, 10}, 50);
        w.join_group(clan, 0, id);
    }
    w.tick = 200;  // within the frequency: no second wave without a target
    w.launch_defensive_attack(clan, d, 0, 0, 0);
    EXPECT_EQ(clan.groups.size(), 2u);
    w.launch_defensive_attack(clan, d, 0, 12, 12);
    EXPECT_EQ(clan.groups.size(), 3u);
}

TEST(ClanGroups, AvatarChasesOnlyWithinTheLimit) {
    World w = group_world();
    w.auto_attack.avatar = 1;
    w.avatar_chase = 1;
    FigureRecord avatar = clan_member({0, 0}, 50);
    avatar.kind = 10;
    avatar.owner = 1;
    avatar.aggro[0] = AggroEntry{2, 10001, 0};
    w.figures[1] = avatar;
    w.figures[2] = clan_member({40, 0}, 50);
    EXPECT_FALSE(w.may_chase(1, 2));
    w.figures[2].cell.x = 39;
    EXPECT_TRUE(w.may_chase(1, 2));

    w.avatar_chase = 0;
    EXPECT_FALSE(w.may_chase(1, 2));
    w.avatar_chase = 1;
    w.chase_anchor = Cell{0, 40};
    EXPECT_FALSE(w.may_chase(1, 2));  // measured from where the chase began
    w.chase_anchor.reset();
    w.figures[1].aggro[0].aggro = 10000;  // not engaged, and not its job target
    EXPECT_FALSE(w.may_chase(1, 2));
    w.figures[1].job_target.kind = 1;
    w.figures[1].job_target.index = 2;
    EXPECT_TRUE(w.may_chase(1, 2));
}

TEST(ClanGroups, AiDigestIgnoresFillOrderAndSeesEveryFlag) {
    auto hash = [](const AiState& ai) {
        DigestHasher h;
        digest::ai_state_feed(h, ai);
        return h.finish();
    };
    AiState a;
    AiState b;
    for (std::uint8_t c : {3, 1, 2}) a.clans[c].members = {c};
    for (std::uint8_t c : {1, 2, 3}) b.clans[c].members = {c};
    for (std::uint16_t f : {9, 4, 7}) a.figure_clans[f] = 1;
    for (std::uint16_t f : {4, 7, 9}) b.figure_clans[f] = 1;
    a.script.clans[5].set("Goal", 4).set("Range", 10);
    b.script.clans[5].set("Range", 10).set("Goal", 4);
    const std::uint64_t base = hash(a);
    EXPECT_EQ(base, hash(b));

    AiState enabled = a;
    enabled.enabled = 1;
    AiState dropped = a;
    dropped.drop_clan_zero = true;
    AiState rebuilt = a;
    rebuilt.rebuild = true;
    EXPECT_NE(hash(enabled), base);
    EXPECT_NE(hash(dropped), base);
    EXPECT_NE(hash(rebuilt), base);
    EXPECT_NE(hash(dropped), hash(rebuilt));
}
