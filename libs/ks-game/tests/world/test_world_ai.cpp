// The clans' AI state in the world and the "ai" section of the digest.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ks/game/world/ai_state.hpp"
#include "ks/game/world/world.hpp"

using namespace ks::game;

namespace {

constexpr std::size_t kAiSection = 6;

World empty_world() {
    return World::create(MapGrid::new_square(16), JobTable{});
}

// A clan with one group of each of a few activities and a defensive goal state.
ClanAi sample_clan() {
    ClanAi clan;
    Defensive d;
    d.configured = true;
    d.posts.push_back(LookoutPost{{4, 5}, 3, 77, 5, 0});
    clan.goal_state = d;
    clan.goal = ClanGoal::Defensive;
    clan.members = {3, 4, 9};
    clan.home = {8, 8};
    clan.race = 2;
    clan.enemy = 28;
    ClanGroup main;
    main.members = {3, 4};
    main.activity = ai_activity::Idle{2};
    clan.groups[0] = main;
    ClanGroup scouts;
    scouts.kind = 5;
    scouts.members = {9};
    scouts.activity = ai_activity::Scout{};
    clan.groups[1] = scouts;
    return clan;
}

}  // namespace

TEST(AiState, EmptyStateFeedsItsTaggedPartsInOrder) {
    const World w = empty_world();
    DigestHasher h;
    h.write_bytes({reinterpret_cast<const std::uint8_t*>("ai"), 2});  // the section's name
    h.write(std::uint64_t{0x5a01});
    h.write(false);
    h.write(std::uint8_t{0});
    h.write(std::uint64_t{0x5a02});
    h.write_len(0);
    h.write(std::uint64_t{0x5a03});
    h.write_len(0);
    h.write(std::uint64_t{0x5a04});
    h.write_text(
        "AiScript { clans: {}, random: 0, random_seed: 0, free_agressive: None, free_defensive: None }");
    h.write_len(0);  // figure clans
    h.write(std::uint64_t{0x5a05});
    h.write(std::uint64_t{0});  // no pending goal request
    h.write(std::uint64_t{0x5a06});
    h.write_len(0);  // settled figures
    h.write(false);  // rebuild
    h.write(std::uint64_t{0x5a07});
    for (int i = 0; i < 3; ++i) h.write_len(0);  // the three sight list maps
    h.write(std::uint64_t{0x5a08});
    h.write(std::uint64_t{0});  // economy session
    h.write_len(0);             // computer seats
    EXPECT_EQ(w.section_digest(kAiSection), h.finish());
}

TEST(AiState, EveryPartMovesOnlyTheAiSection) {
    struct Change {
        const char* name;
        std::function<void(AiState&)> apply;
    };
    const std::vector<Change> changes = {
        {"enabled", [](AiState& a) { a.enabled = 1; }},
        {"drop_clan_zero", [](AiState& a) { a.drop_clan_zero = true; }},
        {"rebuild", [](AiState& a) { a.rebuild = true; }},
        {"pending clan", [](AiState& a) { a.pending_clans[7] = 3; }},
        {"clan member", [](AiState& a) { a.clans[1].members.insert(12); }},
        {"clan home", [](AiState& a) { a.clans[1].home.y = 9; }},
        {"group activity",
         [](AiState& a) {
             a.clans[1].groups[0].activity = ai_activity::Goto{{1, 2}};
         }},
        {"scout state",
         [](AiState& a) {
             std::get<ai_activity::Scout>(a.clans[1].groups[1].activity).state.visits[17] = 255;
         }},
        {"lookout post", [](AiState& a) { std::get<Defensive>(a.clans[1].goal_state).posts[0].fight = 1; }},
        {"join count", [](AiState& a) { a.clans[1].join_count = 1; }},
        {"script table", [](AiState& a) { a.script.clans[1].set("Goal", 4.0); }},
        {"script random", [](AiState& a) { a.script.random = -1; }},
        {"figure clan", [](AiState& a) { a.figure_clans[3] = 1; }},
        {"pending request",
         [](AiState& a) {
             a.pending_request = std::array<std::uint8_t, 3>{1, 2, 3};
         }},
        {"settled", [](AiState& a) { a.settled.insert(5); }},
        {"sight list", [](AiState& a) { a.sight_lists.third[3] = {4}; }},
        {"seat",
         [](AiState& a) {
             a.seats.seats[2] = ComputerSeat{{10, 10}, 1, 2};
         }},
        {"session", [](AiState& a) { a.seats.session = true; }},
    };
    World base = empty_world();
    base.ai.clans[1] = sample_clan();
    base.ai.script.clans[1].set("Goal", 5.0);
    const WorldDigest before = base.digest();
    for (const Change& c : changes) {
        World w = empty_world();
        w.ai.clans[1] = sample_clan();
        w.ai.script.clans[1].set("Goal", 5.0);
        c.apply(w.ai);
        const WorldDigest after = w.digest();
        for (std::size_t i = 0; i < WorldDigest::kSections; ++i) {
            EXPECT_EQ(before.sections[i] != after.sections[i], i == kAiSection)
                << c.name << " / " << WorldDigest::kNames[i];
        }
    }
}

TEST(AiState, AClanWithARecordTakesItsOwnRaceByte) {
    World a = empty_world();
    a.ai.clans[4] = sample_clan();
    World b = empty_world();
    b.ai.clans[4] = sample_clan();
    b.ai.pending_clans[4] = 9;  // shadowed by the clan record
    EXPECT_EQ(a.section_digest(kAiSection), b.section_digest(kAiSection));

    // A clan that moves from the pending table to a record changes the section.
    World c = empty_world();
    c.ai.pending_clans[4] = 2;
    EXPECT_NE(a.section_digest(kAiSection), c.section_digest(kAiSection));
}

TEST(AiState, RecordHashDependsOnTheGoalStateKind) {
    ClanAi plain = sample_clan();
    plain.goal_state = ai_goal::Plain{};
    ClanAi nomadic = plain;
    nomadic.goal_state = ai_goal::Nomadic{};
    EXPECT_NE(digest::ai_record_hash(plain), digest::ai_record_hash(nomadic));
    EXPECT_EQ(digest::ai_record_hash(plain), digest::ai_record_hash(ClanAi(plain)));
}

TEST(AiState, TextFormsAndCodes) {
    AiScript script;
    AiTable lookout;
    lookout.set("x", 4.5);
    script.clans[2]
        .set("Goal", 5.0)
        .set("Name", AiValue::text("camp"))
        .set("Lookout", AiValue::table(lookout));
    EXPECT_EQ(
        text::to_string(script),
        "AiScript { clans: {2: {\"Goal\": 5, \"Lookout\": {\"x\": 4.5}, \"Name\": \"camp\"}}, random: 0, "
        "random_seed: 0, free_agressive: None, free_defensive: None }");

    ClanAi clan;
    clan.goal = ClanGoal::AgressiveMp;
    clan.goal_state = ScriptGoal{{ClanAttackRequest{5, {7, 8}, true}}, true};
    const std::string t = text::to_string(clan);
    EXPECT_NE(t.find("goal: AgressiveMp"), std::string::npos) << t;
    EXPECT_NE(t.find("Script { queue: [ClanAttackRequest { number: 5, target: "), std::string::npos) << t;

    Defensive d;
    d.posts.push_back(LookoutPost{{1, 2}, 3, 4, 5, 6});
    EXPECT_NE(text::to_string(d).find("posts: [LookoutPost { cell: "), std::string::npos);

    EXPECT_EQ(clan_goal_from_script(0), ClanGoal::Default);
    EXPECT_EQ(clan_goal_from_script(2), std::nullopt);
    EXPECT_EQ(clan_goal_from_script(3), ClanGoal::Nomadic);
    EXPECT_EQ(clan_goal_from_script(9), ClanGoal::None);
    EXPECT_EQ(clan_goal_from_script(10), std::nullopt);
    EXPECT_EQ(activity_code(ai_activity::Goto{}), 6);
    EXPECT_EQ(activity_code(ai_activity::Lookout{}), 7);
    EXPECT_EQ(activity_code(ai_activity::NoActivity{}), 0);
}
