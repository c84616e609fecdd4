// The world's spell hook, restored spell tables, the event hook's immediate questions and the
// trade outputs.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ks/game/world/text_form.hpp"
#include "ks/game/world/world.hpp"

using namespace ks::game;

namespace {

World fresh_world() {
    return World::create(MapGrid::new_square(8), JobTable{});
}

constexpr std::size_t kSpellsSection = 7;
constexpr std::size_t kTradeSection = 10;
constexpr std::size_t kOutputsSection = 16;

struct CountedSpellHook : SpellHook {
    int id;
    std::vector<int>* released;
    CountedSpellHook(int i, std::vector<int>* r) : id(i), released(r) {}
    ~CountedSpellHook() override { released->push_back(id); }
};

struct ScriptedHook : EventHook {
    std::uint64_t bits;
    HookReply reply;
    std::vector<HookQuestion>* asked;
    std::function<void()> while_answering;
    ScriptedHook(std::uint64_t b, HookReply r, std::vector<HookQuestion>* a) : bits(b), reply(r), asked(a) {}
    std::uint64_t wanted() override { return bits; }
    HookReply ask(const HookQuestion& q) override {
        asked->push_back(q);
        if (while_answering) while_answering();
        return reply;
    }
};

}  // namespace

TEST(SpellHook, InstallingReleasesTheOldHookAndRunningTakesItOut) {
    std::vector<int> released;
    {
        World w = fresh_world();
        w.with_spell_hook([](SpellHook&) { FAIL() << "no hook to run"; });
        w.set_spell_hook(std::make_unique<CountedSpellHook>(1, &released));
        EXPECT_TRUE(released.empty());
        w.set_spell_hook(std::make_unique<CountedSpellHook>(2, &released));
        EXPECT_EQ(released, std::vector<int>{1});

        int ran = 0;
        w.with_spell_hook([&](SpellHook& h) {
            EXPECT_EQ(static_cast<CountedSpellHook&>(h).id, 2);
            EXPECT_EQ(w.spell_hook, nullptr);  // out of the world while it runs
            ++ran;
        });
        EXPECT_EQ(ran, 1);
        ASSERT_NE(w.spell_hook, nullptr);

        // A hook installed while the old one runs is dropped; the running one goes back.
        w.with_spell_hook([&](SpellHook&) {
            w.set_spell_hook(std::make_unique<CountedSpellHook>(3, &released));
            EXPECT_EQ(released, std::vector<int>{1});
        });
        EXPECT_EQ(released, (std::vector<int>{1, 3}));
        EXPECT_EQ(static_cast<CountedSpellHook&>(*w.spell_hook).id, 2);

        // A failure inside the run puts the hook back.
        EXPECT_THROW(w.with_spell_hook([](SpellHook&) { throw std::runtime_error("script failed"); }),
                     std::runtime_error);
        ASSERT_NE(w.spell_hook, nullptr);
        // Removing the hook while it runs does not outlast the run: the running hook goes back.
        w.with_spell_hook([&](SpellHook&) { w.set_spell_hook(nullptr); });
        ASSERT_NE(w.spell_hook, nullptr);
        EXPECT_EQ(released, (std::vector<int>{1, 3}));
    }
}

TEST(SpellHook, RestoredTablesReplaceTheOldOnesWhole) {
    World a = fresh_world();
    World b = fresh_world();
    a.spell_links = {{1, 2}, {3, 4}};
    a.spell_marks = {5, 6};
    a.restore_rts_tables({{7, 8}}, {9});
    EXPECT_EQ(a.spell_links, (std::map<std::uint16_t, std::uint16_t>{{7, 8}}));
    EXPECT_EQ(a.spell_marks, (std::set<std::uint16_t>{9}));
    b.restore_rts_tables({{7, 8}}, {9});
    EXPECT_EQ(a.digest(), b.digest());
    b.restore_rts_tables({{7, 8}}, {});
    EXPECT_NE(a.section_digest(kSpellsSection), b.section_digest(kSpellsSection));
}

TEST(EventHookQuestions, OnlyWantedKindsAreAsked) {
    World w = fresh_world();
    std::vector<HookQuestion> asked;
    const HookQuestion cast{HookQuestion::kCast, 0, 4, 5, 0, 30};
    const HookQuestion attack{HookQuestion::kAttack, 1, 4, 5, 12, 0};
    EXPECT_EQ(w.events.ask(cast), std::nullopt);  // no hook: no change

    w.events.set_hook(std::make_unique<ScriptedHook>(1u << 0, HookReply{true, 3}, &asked));
    EXPECT_EQ(w.events.immediate_mask, 1u);
    EXPECT_EQ(w.events.ask(cast), (HookReply{true, 3}));
    EXPECT_EQ(w.events.ask(attack), std::nullopt);  // bit 7 not wanted
    EXPECT_EQ(w.events.ask(HookQuestion{9, 0, 0, 0, 0, 0}), std::nullopt);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], cast);

    w.events.set_hook(std::make_unique<ScriptedHook>(1u << 7, HookReply{false, 8}, &asked));
    EXPECT_EQ(w.events.ask(attack), (HookReply{false, 8}));
    EXPECT_EQ(w.events.ask(cast), std::nullopt);

    // A hook that installs another while it answers: the answer still arrives and the newer
    // hook stays installed.
    auto first = std::make_unique<ScriptedHook>(1u << 0, HookReply{true, 1}, &asked);
    first->while_answering = [&] {
        w.events.set_hook(std::make_unique<ScriptedHook>(1u << 11, HookReply{false, 2}, &asked));
    };
    w.events.set_hook(std::move(first));
    EXPECT_EQ(w.events.ask(cast), (HookReply{true, 1}));
    EXPECT_EQ(w.events.immediate_mask, 1u << 11);
    EXPECT_EQ(w.events.ask(HookQuestion{HookQuestion::kDying, 0, 1, 0, 0, 0}), (HookReply{false, 2}));

    w.events.set_hook(nullptr);
    EXPECT_EQ(w.events.immediate_mask, 0u);
    EXPECT_EQ(w.events.hook, nullptr);
}

TEST(EventHookQuestions, DyingFigureIsAskedOncePerTick) {
    World w = fresh_world();
    w.events.mask = 1u << 11;
    std::vector<HookQuestion> asked;
    w.events.set_hook(std::make_unique<ScriptedHook>(1u << 11, HookReply{true, 40}, &asked));
    w.tick = 10;
    EXPECT_TRUE(w.ask_dying(7, 3, 55, BlowKind{2}));
    EXPECT_EQ(w.events.spare_life, 40);
    EXPECT_FALSE(w.ask_dying(7, 3, 20, BlowKind{0}));  // already kept alive this tick
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (HookQuestion{HookQuestion::kDying, 2, 7, 3, 55, 0}));
    ASSERT_EQ(w.events.queued.size(), 1u);
    EXPECT_EQ(std::get<event::Dying>(w.events.queued[0]), (event::Dying{7, 3, 55, BlowKind{2}, true}));
    EXPECT_TRUE(w.ask_dying(8, 0, 5, BlowKind{0}));
    EXPECT_EQ(w.events.survivors.size(), 2u);

    w.tick = 11;  // the next tick asks again and forgets the survivors of tick 10
    EXPECT_TRUE(w.ask_dying(7, 3, 55, BlowKind{2}));
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(w.events.survivors, (std::vector<std::pair<std::uint16_t, std::uint64_t>>{{7, 11}}));

    // Without the hook's bit the figure dies, the event still says so and the value is 0.
    w.events.set_hook(std::make_unique<ScriptedHook>(1u << 0, HookReply{true, 40}, &asked));
    EXPECT_FALSE(w.ask_dying(9, 3, 1, BlowKind{1}));
    EXPECT_EQ(w.events.spare_life, 0);
    EXPECT_EQ(std::get<event::Dying>(w.events.queued.back()).survived, false);
    EXPECT_EQ(asked.size(), 3u);
}

TEST(TradeOutputs, TextFormsAndDigestSections) {
    const TradeOutput bought = trade::Bought{2, 40, trade::Deal{120, 360, 77, 3}};
    std::string text;
    text::write(std::back_inserter(text), bought);
    EXPECT_EQ(
        text,
        "Bought { owner: 2, merchant: 40, deal: Deal { unit_price: 120, total: 360, item: 77, amount: 3 } }");

    World a = fresh_world();
    World b = fresh_world();
    b.trade_out.push_back(trade::Sold{2, 40, trade::Deal{50, 50, 77, 1}});
    const auto da = a.digest();
    const auto db = b.digest();
    for (std::size_t i = 0; i < WorldDigest::kSections; ++i) {
        const bool moves = i == kOutputsSection;  // the trade section is the merchants' stock alone
        EXPECT_EQ(da.sections[i] != db.sections[i], moves) << WorldDigest::kNames[i];
    }
    EXPECT_EQ(a.digest_value(), b.digest_value());  // outputs are not compared
    b.trade_stock[40][77] = 1;
    EXPECT_NE(b.digest().sections[kTradeSection], db.sections[kTradeSection]);
    EXPECT_NE(a.digest_value(), b.digest_value());
}

TEST(WorldQueries, DigestFollowsDiceInventoriesAndRecastStamps) {
    World a = fresh_world();
    World b = fresh_world();
    b.dice->set_last_roll(5);
    EXPECT_NE(a.section_digest(kSpellsSection), b.section_digest(kSpellsSection));
    a.dice->set_last_roll(5);
    EXPECT_EQ(a.digest(), b.digest());
    b.recast_stamps[3] = RecastStamps{{{4, 100}}, 0};
    EXPECT_NE(a.section_digest(kSpellsSection), b.section_digest(kSpellsSection));
    a.recast_stamps[3] = RecastStamps{{{4, 100}}, 0};
    b.inventories[2].push_back(InventoryEntry{0, 9, 1, 1});
    const auto da = a.digest();
    const auto db = b.digest();
    for (std::size_t i = 0; i < WorldDigest::kSections; ++i) {
        EXPECT_EQ(da.sections[i] != db.sections[i], WorldDigest::kNames[i] == "loot")
            << WorldDigest::kNames[i];
    }
}

TEST(WorldRecords, EngineOwnedRecordTextForms) {
    auto text_of = [](const auto& v) {
        std::string s;
        text::write(std::back_inserter(s), v);
        return s;
    };
    WorkerData worker;
    worker.area = {12, 9};
    worker.work = 4;
    worker.phase = 1;
    worker.ring = 2;
    EXPECT_EQ(
        text_of(worker),
        "WorkerData { area: Cell { x: 12, y: 9 }, target: 0, work: 4, phase: 1, deliver_to: 0, ring: 2, "
        "plants: 0, repair_strokes: 0 }");
    Monument m;
    m.object = 5;
    m.kind = 769;
    m.cell = {3, 4};
    m.timer = 60;
    EXPECT_EQ(text_of(m),
              "Monument { object: 5, kind: 769, cell: Cell { x: 3, y: 4 }, angle: 0, owner: 0, capacity: 0, "
              "timer: 60, exit: None, progress: 0, duration: 0, power: 1000, power_max: 1000, queue: [] }");
    EXPECT_EQ(text_of(RecastStamps{{{4, 100}}, 7}), "RecastStamps { spells: {4: 100}, global: 7 }");
    EXPECT_EQ(text_of(PortalObject{{1, 2}, 90, 3}),
              "PortalObject { cell: Cell { x: 1, y: 2 }, angle: 90, portal_id: 3 }");

    // The workers and portals belong to the rts and buildings sections.
    World a = fresh_world();
    World b = fresh_world();
    b.rts.workers[3] = worker;
    b.portals.push_back(PortalObject{{1, 2}, 90, 3});
    const auto da = a.digest();
    const auto db = b.digest();
    for (std::size_t i = 0; i < WorldDigest::kSections; ++i) {
        const bool moves = WorldDigest::kNames[i] == "rts" || WorldDigest::kNames[i] == "buildings";
        EXPECT_EQ(da.sections[i] != db.sections[i], moves) << WorldDigest::kNames[i];
    }
}
