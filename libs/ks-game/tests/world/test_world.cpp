// The world model, its step, its own phases and its digest.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ks/game/world/digest_feed.hpp"
#include "ks/game/world/figure_ids.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/game/world/world_step.hpp"
#include "ks/testsupport/grids.hpp"

using namespace ks::game;

namespace {

World fresh_world(std::uint16_t side = 32) {
    return World::create(MapGrid::new_square(side), JobTable{});
}

FigureRecord figure_at(std::uint16_t owner, std::uint8_t kind, Cell cell) {
    FigureRecord f;
    f.owner = owner;
    f.kind = kind;
    f.cell = cell;
    return f;
}

// Records what the step asks of the engines.
struct Recorder : WorldEngines {
    std::vector<std::uint16_t> stepped;
    std::vector<std::uint64_t> produce_requests;
    std::optional<std::vector<Cell>> slots;
    std::vector<std::uint32_t> monument_cell_list;
    std::function<void(World&, std::uint16_t)> on_figure;
    World* seen_current = nullptr;
    bool throw_in_sight = false;

    void step_clan_goals(World&) override { seen_current = World::current(); }
    void sight_update(World&) override {
        if (throw_in_sight) throw std::runtime_error("sight failed");
    }
    void step_figure(World& w, std::uint16_t id, RoutePlanner&) override {
        stepped.push_back(id);
        if (on_figure) on_figure(w, id);
    }
    std::optional<std::vector<Cell>> building_slots(const World&, std::uint16_t) override { return slots; }
    std::vector<std::uint16_t> produce_units(World&, std::uint16_t, Cell, std::uint64_t wanted) override {
        produce_requests.push_back(wanted);
        return {};
    }
    std::vector<std::uint32_t> monument_cells(const World&, std::uint16_t) override {
        return monument_cell_list;
    }
};

struct NullPlanner : RoutePlanner {};

struct HookLog {
    std::vector<std::pair<int, bool>> calls;
    HookLog() {
        world::step_hook() = [this](std::uint8_t code, bool begin) { calls.emplace_back(code, begin); };
    }
    ~HookLog() { world::step_hook() = nullptr; }
};

}  // namespace

TEST(World, NewWorldHasItsInitialValues) {
    World w = fresh_world();
    EXPECT_EQ(w.tick, 0u);
    EXPECT_EQ(w.rng, (GameRng{43821, 44821, 45821}));
    EXPECT_EQ(w.loot_rng, (GameRng{0, 1000, 2000}));
    EXPECT_EQ(w.weather.slot, 255);
    EXPECT_EQ(w.weather.min_spacing, 600u);
    EXPECT_EQ(w.weather.max_spacing, 1800u);
    EXPECT_TRUE(w.figures.empty());
    EXPECT_EQ(w.events.mask, 0u);
    EXPECT_EQ(w.events.hook, nullptr);
    EXPECT_FALSE(w.battle_rules);
    EXPECT_EQ(w.shots_on, 0);
    EXPECT_EQ(w.grid.width(), 32);
    EXPECT_TRUE(w.tuning.is_default());
    EXPECT_NE(w.engines, nullptr);
    EXPECT_EQ(World::current(), nullptr);
}

TEST(World, EmptyStepAnnouncesEveryPhaseInOrder) {
    World w = fresh_world();
    NullPlanner planner;
    {
        HookLog log;
        w.step(planner);
        const std::vector<std::pair<int, bool>> want = {
            {0, true}, {0, false}, {2, true}, {2, false}, {3, true}, {3, false}, {4, true},  {4, false},
            {7, true}, {7, false}, {8, true}, {8, false}, {9, true}, {9, false}, {10, true}, {10, false}};
        EXPECT_EQ(log.calls, want);
    }
    EXPECT_EQ(w.tick, 1u);
    EXPECT_EQ(World::current(), nullptr);
    EXPECT_FALSE(w.path_grants);
}

TEST(World, DigestIsTheSameWithAndWithoutHook) {
    World a = fresh_world();
    World b = fresh_world();
    NullPlanner planner;
    for (int i = 0; i < 20; ++i) a.step(planner);
    {
        HookLog log;
        for (int i = 0; i < 20; ++i) b.step(planner);
    }
    EXPECT_EQ(a.digest(), b.digest());
}

TEST(World, CurrentWorldIsSetDuringTheStepAndClearedOnFailure) {
    World w = fresh_world();
    auto rec = std::make_shared<Recorder>();
    w.engines = rec;
    NullPlanner planner;
    w.step(planner);
    EXPECT_EQ(rec->seen_current, &w);
    EXPECT_EQ(World::current(), nullptr);

    rec->throw_in_sight = true;
    HookLog log;
    EXPECT_THROW(w.step(planner), std::runtime_error);
    EXPECT_EQ(World::current(), nullptr);
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls.back(), (std::pair<int, bool>{3, false}));
}

TEST(World, PathThrottleGrantsAtMostThreeAndDropsDeadFigures) {
    struct Case {
        std::vector<std::uint16_t> queue;
        std::vector<std::uint16_t> dead;
        std::set<std::uint16_t> grants;
        std::uint16_t budget;
        std::size_t left;
    };
    const std::vector<Case> cases = {
        {{1, 2, 3, 4, 5}, {}, {1, 2, 3}, 0, 2},
        {{1, 2}, {1}, {2}, 2, 0},
    };
    for (const Case& c : cases) {
        World w = fresh_world();
        for (std::uint16_t id = 1; id <= 5; ++id) w.figures[id] = figure_at(1, 11, {id, 1});
        for (std::uint16_t id : c.dead) w.figures[id].state_flags |= figure_flags::kDead;
        w.path_throttle = 1;
        w.path_queue.assign(c.queue.begin(), c.queue.end());
        auto rec = std::make_shared<Recorder>();
        std::optional<std::set<std::uint16_t>> grants;
        std::uint16_t budget = 99;
        std::size_t left = 99;
        rec->on_figure = [&](World& world, std::uint16_t id) {
            if (id != 1) return;
            grants = world.path_grants;
            budget = world.path_budget;
            left = world.path_queue.size();
        };
        w.engines = rec;
        NullPlanner planner;
        w.step(planner);
        EXPECT_EQ(grants, c.grants);
        EXPECT_EQ(budget, c.budget);
        EXPECT_EQ(left, c.left);
        EXPECT_FALSE(w.path_grants);
    }
}

TEST(World, PathGrantsAreRemovedWhenAFigureStepThrows) {
    World w = fresh_world();
    for (std::uint16_t id = 1; id <= 3; ++id) w.figures[id] = figure_at(1, 11, {id, 1});
    w.path_throttle = 1;
    w.path_queue = {1, 2};
    auto rec = std::make_shared<Recorder>();
    rec->on_figure = [](World& world, std::uint16_t id) {
        if (id == 2) throw std::runtime_error("figure step failed");
        EXPECT_TRUE(world.path_grants);
    };
    w.engines = rec;
    NullPlanner planner;
    EXPECT_THROW(w.step(planner), std::runtime_error);
    EXPECT_FALSE(w.path_grants);
    EXPECT_EQ(World::current(), nullptr);
    // Outside a step a queued figure that reaches the gate simply leaves the queue.
    w.path_queue = {3};
    EXPECT_TRUE(w.path_search_gate(3));
    EXPECT_TRUE(w.path_queue.empty());
}

TEST(World, PathGateLetsGrantedAndBudgetedFiguresSearch) {
    World w = fresh_world();
    for (std::uint16_t id = 1; id <= 6; ++id) w.figures[id] = figure_at(1, 11, {id, 1});
    w.path_throttle = 1;
    w.path_queue = {1};
    auto rec = std::make_shared<Recorder>();
    std::vector<bool> answers;
    rec->on_figure = [&](World& world, std::uint16_t id) { answers.push_back(world.path_search_gate(id)); };
    w.engines = rec;
    NullPlanner planner;
    w.step(planner);
    // Figure 1 is granted, 2 and 3 use the budget of 2, the others wait in the queue.
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true, false, false, false}));
    EXPECT_EQ(w.path_searches, 3);
    EXPECT_EQ(w.path_queue, (std::deque<std::uint16_t>{4, 5, 6}));

    w.path_throttle = 0;
    rec->on_figure = nullptr;
    w.step(planner);
    EXPECT_TRUE(w.path_queue.empty());
}

TEST(World, FigureCreatedDuringPhaseFourWaitsForTheNextTick) {
    World w = fresh_world();
    w.figures[1] = figure_at(1, 11, {1, 1});
    auto rec = std::make_shared<Recorder>();
    rec->on_figure = [](World& world, std::uint16_t id) {
        if (id == 1 && !world.figures.contains(2)) world.figures[2] = figure_at(1, 11, {2, 1});
    };
    w.engines = rec;
    NullPlanner planner;
    w.step(planner);
    EXPECT_EQ(rec->stepped, (std::vector<std::uint16_t>{1}));
    w.step(planner);
    EXPECT_EQ(rec->stepped, (std::vector<std::uint16_t>{1, 1, 2}));
}

namespace {

// The tick roll by its definition: x from the old words, then the words advance.
std::uint16_t reference_roll(GameRng& r) {
    const std::uint16_t x = static_cast<std::uint16_t>(static_cast<std::uint16_t>(r.a + r.b) ^ r.c);
    const std::uint16_t s = static_cast<std::uint16_t>(r.b + r.c);
    const std::uint16_t sb = static_cast<std::uint16_t>(s ^ r.b);
    r.b = static_cast<std::uint16_t>((sb >> 1) | (sb << 15));
    r.c = static_cast<std::uint16_t>((s >> 1) | (s << 15));
    r.a = static_cast<std::uint16_t>((std::uint32_t{x} * 101) >> 16);
    return r.a;
}

}  // namespace

TEST(RestPhase, TickRollsAndWeatherOfAFreshWorld) {
    World w = fresh_world();
    NullPlanner planner;
    GameRng ref{43821, 44821, 45821};
    for (int t = 1; t <= 8; ++t) {
        w.step(planner);
        const std::uint16_t want = reference_roll(ref);
        if (t == 1) {
            EXPECT_EQ(want, 91);
            EXPECT_EQ(w.rng.b, 0xE683);
            EXPECT_EQ(w.rng.c, 0x3109);
            // Tick 1 rolls the weather: empty roulette, slot 0, r = the roll.
            EXPECT_EQ(w.weather.slot, 0);
            EXPECT_EQ(w.weather.last_roll_step, 1u);
            EXPECT_EQ(w.weather.next_roll_step, 1u + 600 + 91 * 1200 / 100 + 300);
        }
        EXPECT_EQ(w.tick_roll, want) << "tick " << t;
        EXPECT_EQ(w.rng, ref);
    }
}

TEST(RestPhase, WeatherRouletteTakesTheRoll) {
    World w = fresh_world();
    w.weather.roulette = {30, 30, 40};
    w.weather.min_spacing = 600;
    w.weather.max_spacing = 1200;
    // Find generator words whose next roll is 65.
    GameRng start{0, 44821, 45821};
    for (std::uint32_t a = 0; a < 65536; ++a) {
        GameRng probe{static_cast<std::uint16_t>(a), 44821, 45821};
        if (reference_roll(probe) == 65) {
            start.a = static_cast<std::uint16_t>(a);
            break;
        }
    }
    w.rng = start;
    NullPlanner planner;
    w.step(planner);
    EXPECT_EQ(w.tick_roll, 65);
    EXPECT_EQ(w.weather.slot, 2);
    EXPECT_EQ(w.weather.next_roll_step, 1u + 930);
}

TEST(RestPhase, VisualEffectsEndByLengthOrThirtyTicksAfterStopping) {
    World w = fresh_world();
    w.tick = 100;
    w.visual_effects.records[1] =
        VisualEffect{33, 0, 0, 0, effect_target::AtCell{}, effect_target::AtCell{}, 100, 15, std::nullopt};
    w.visual_effects.records[2] =
        VisualEffect{33, 0, 0, 0, effect_target::AtCell{}, effect_target::AtCell{}, 100, 0, std::uint64_t{105}};
    w.visual_effects.records[3] =
        VisualEffect{33, 0, 0, 0, effect_target::AtCell{}, effect_target::AtCell{}, 100, 0, std::nullopt};
    NullPlanner planner;
    std::map<std::uint32_t, std::uint64_t> gone;
    while (w.tick < 200) {
        w.step(planner);
        for (std::uint32_t n : {1u, 2u, 3u}) {
            if (!gone.count(n) && !w.visual_effects.records.count(n)) gone[n] = w.tick;
        }
    }
    EXPECT_EQ(gone[1], 115u);
    EXPECT_EQ(gone[2], 135u);
    EXPECT_EQ(gone.count(3), 0u);
}

TEST(RestPhase, FinishedUpgradesMakeTheirUnitsNearTheBuilding) {
    struct Case {
        std::uint16_t upgrade;
        std::uint8_t summons;
        std::uint8_t race;
        bool holds_improvement;
        std::vector<std::uint16_t> units;
        bool kept;
    };
    const std::vector<Case> cases = {
        {40, 3, 2, false, {2221, 2221, 2221}, false},
        {7, 0, 1, true, {2284}, true},
        {7, 0, 1, false, {1099}, true},
        {50, 0, 3, false, {2238}, false},
    };
    for (const Case& c : cases) {
        World w = World::create(ks::testsupport::open_grid(16), JobTable{});
        BuildingRecord b;
        b.cell = Cell{5, 5};
        b.owner = 4;
        b.race = c.race;
        b.flags = 1 | 4;
        w.rts.building_records[9] = b;
        w.rts.party_upgrades[4] = {};
        if (c.holds_improvement) w.rts.party_upgrades[4][43] = 1;
        w.rts.upgrades[9] = BuildingUpgrade{c.upgrade, 2, c.summons};
        NullPlanner planner;
        w.step(planner);  // 2 -> 1: finishes
        EXPECT_TRUE(w.rts.upgrades.empty());
        // The figures are made on free cells near the building, each stopped on job 42.
        std::vector<std::uint16_t> units;
        std::set<Cell> cells;
        for (const auto& [id, f] : w.figures) {
            units.push_back(f.unit);
            EXPECT_EQ(f.owner, 4);
            EXPECT_EQ(f.race, c.race);
            EXPECT_EQ(f.job, 42);
            cells.insert(f.cell);
        }
        EXPECT_EQ(cells.size(), units.size());
        EXPECT_EQ(units, c.units) << "upgrade " << c.upgrade;
        EXPECT_EQ(w.rts.party_upgrades[4].count(c.upgrade) != 0, c.kept);
        ASSERT_EQ(w.rts.economy_out.size(), 1u);
        EXPECT_EQ(std::get<economy::UpgradeDone>(w.rts.economy_out[0]).upgrade, c.upgrade);
    }
}

TEST(RestPhase, WorkerTopUpAsksForTheMissingWorkersOnly) {
    struct Case {
        std::optional<std::vector<Cell>> slots;
        int workers;
        std::vector<std::uint64_t> asked;
    };
    const std::vector<Case> cases = {
        {std::vector<Cell>(4), 4, {}},
        {std::vector<Cell>(4), 2, {2}},
        // No work slots and a type size of 0: the building takes no workers (the request
        // would otherwise be for every unit there is).
        {std::nullopt, 0, {}},
    };
    for (const Case& c : cases) {
        World w = fresh_world();
        auto rec = std::make_shared<Recorder>();
        rec->slots = c.slots;
        w.engines = rec;
        w.rts.building_records[3] = BuildingRecord{};
        for (int i = 0; i < c.workers; ++i) {
            FigureRecord f = figure_at(1, 11, {1, 1});
            f.job = 17;
            f.building = 3;
            w.figures[static_cast<std::uint16_t>(i + 1)] = f;
        }
        NullPlanner planner;
        w.step(planner);
        EXPECT_EQ(rec->produce_requests, c.asked);
    }
}

TEST(RestPhase, DeadHeroClosesItsSlotAndLootDrops) {
    World w = fresh_world();
    w.figures[5] = figure_at(2, 9, {3, 3});
    w.figures[5].state_flags = figure_flags::kDead;
    w.hero_figures[{2, 1}] = 5;
    w.figures[6] = figure_at(0, 11, {4, 4});
    w.figures[6].job = 124;
    w.figures[6].job_timer = 100;
    w.pending_drops.push_back(PendingDrop{1, 6, {77, 78}, 1});
    NullPlanner planner;
    w.step(planner);
    EXPECT_TRUE(w.hero_figures.empty());
    ASSERT_EQ(w.hero_out.size(), 1u);
    EXPECT_EQ(text::to_string(w.hero_out[0]), "Died { player: 2, slot: 1, figure: 5 }");
    const FigureRecord& corpse = w.figures[6];
    EXPECT_TRUE(corpse.state_flags & figure_flags::kHasLoot);
    EXPECT_EQ(corpse.job, 137);
    EXPECT_EQ(corpse.job_flags & 0x8, 0x8);
    // Phase 4 counted the timer down to 99 before the rest phase.
    EXPECT_EQ(corpse.job_timer, 3600 - (300 - 99));
    ASSERT_EQ(w.loot_out.size(), 1u);
    EXPECT_EQ(text::to_string(w.loot_out[0]), "Dropped { corpse: 6, items: [77, 78] }");
}

namespace {

FigureRecord regen_figure(std::uint16_t owner, std::uint8_t kind) {
    FigureRecord f = figure_at(owner, kind, {5, 5});
    f.level = 10;
    f.stat(StatKind::Stamina).base = 150;
    f.stat(StatKind::Intelligence).base = 50;
    f.stat(StatKind::Life).base = 500;
    f.stat(StatKind::Life).spent = 100;
    f.stat(StatKind::Mana).base = 500;
    f.stat(StatKind::Mana).spent = 100;
    return f;
}

}  // namespace

TEST(Regeneration, FiguresHealOnTheirTickByAmount) {
    World w = fresh_world();
    w.tick = 63;
    w.figures[64] = regen_figure(0, 11);
    w.figures[128] = regen_figure(0, 11);
    w.figures[128].combat_trait = 2;  // the item-set effect
    w.figures[128].state_flags |= figure_flags::kRegenBonus;
    w.figures[65] = regen_figure(0, 11);
    NullPlanner planner;
    w.step(planner);  // tick 64
    EXPECT_EQ(w.figures[64].stat(StatKind::Life).spent, 100 - 11);
    EXPECT_EQ(w.figures[64].stat(StatKind::Mana).spent, 100 - 7);
    EXPECT_EQ(w.figures[128].stat(StatKind::Life).spent, 100 - 16);
    EXPECT_EQ(w.figures[128].stat(StatKind::Mana).spent, 100 - (7 + 3 + 3));
    EXPECT_EQ(w.figures[65].stat(StatKind::Life).spent, 100);
    w.step(planner);  // tick 65
    EXPECT_EQ(w.figures[65].stat(StatKind::Life).spent, 100 - 11);
    EXPECT_EQ(w.figures[64].stat(StatKind::Life).spent, 100 - 11);
}

TEST(Regeneration, FoodPulsesComeFromThePoolAndTheStore) {
    struct Case {
        std::optional<std::uint32_t> pool;
        std::uint32_t store;  // 0: the party has no store entry
        std::uint16_t life_spent;
        std::optional<std::uint32_t> pool_after;
        std::uint32_t store_after;  // 0: still no store entry
        std::uint32_t price = 7281;
    };
    // Mana is full, so only the life pulse is paid. A pulse that a whole food cannot pay (a mod
    // may set the price above one food) takes no food; looking at a missing store makes none.
    const std::vector<Case> cases = {
        {7000u, 3, 100 - 11, 65255u, 2},
        {std::nullopt, 0, 100, std::nullopt, 0},
        {std::nullopt, 3, 100, std::nullopt, 3, 100000},
        {1000u, 3, 100, 1000u, 3, 100000},
        {std::nullopt, 3, 100 - 11, 0u, 2, 65536},
    };
    for (const Case& c : cases) {
        World w = fresh_world();
        w.tick = 63;
        w.tuning.food_per_pulse = c.price;
        FigureRecord f = regen_figure(3, 11);
        f.race = 1;
        f.stat(StatKind::Mana).spent = 0;
        w.figures[64] = f;
        w.buildings.insert(1, Building{{9, 9}, 3, 8});  // race 1's regeneration building
        if (c.pool) w.food_pools[3] = {*c.pool, 0};
        if (c.store) w.rts.owner_stocks[3].blocks[0][OwnerStock::kFood] = c.store;
        NullPlanner planner;
        w.step(planner);
        EXPECT_EQ(w.figures[64].stat(StatKind::Life).spent, c.life_spent);
        if (c.pool_after) {
            EXPECT_EQ(w.food_pools[3][0], *c.pool_after);
        } else {
            EXPECT_EQ(w.food_pools.count(3), 0u);
        }
        if (c.store_after != 0) {
            ASSERT_EQ(w.rts.owner_stocks.count(3), 1u);
            EXPECT_EQ(w.rts.owner_stocks.at(3).blocks[0][OwnerStock::kFood], c.store_after);
        } else {
            EXPECT_EQ(w.rts.owner_stocks.count(3), 0u);
        }
    }
}

TEST(StartProtection, MonumentsShootAtHostileHeroesByDistanceAndTick) {
    struct Case {
        std::uint64_t tick;
        std::uint16_t life;
        std::uint16_t shot_life;
    };
    const std::vector<Case> cases = {{16, 100, 20}, {7200, 100, 12}, {16, 1, 0}};
    for (const Case& c : cases) {
        World w = fresh_world(128);
        auto rec = std::make_shared<Recorder>();
        rec->monument_cell_list = {10u | (10u << 16)};
        w.engines = rec;
        w.shots_on = 1;
        w.tick = c.tick - 1;
        FigureRecord hero = figure_at(1, 10, {54, 10});  // distance 44
        hero.stat(StatKind::Life).base = c.life;
        w.figures[1] = hero;
        Monument& stone = w.rts.monuments[1];
        stone.object = 1;
        stone.kind = 769;
        stone.cell = {10, 10};
        stone.owner = 2;
        stone.power = 0;
        NullPlanner planner;
        w.step(planner);
        ASSERT_EQ(w.shots.size(), 1u);
        EXPECT_EQ(w.shots[0].life, c.shot_life);
        EXPECT_EQ(w.shots[0].due, c.tick + 15);
        ASSERT_EQ(w.visual_effects.records.size(), 1u);
        EXPECT_EQ(w.visual_effects.records.begin()->second.kind, 33);
    }
}

TEST(Visibility, DaylightEdges) {
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> cases = {
        {0, 256}, {7320, 256}, {8467, 1}, {8468, 0}, {11932, 0}, {13080, 256}, {14400, 256}};
    for (const auto& [tick, light] : cases) EXPECT_EQ(world::daylight(tick), light) << tick;
    EXPECT_GT(world::daylight(7321), 0u);
    EXPECT_LT(world::daylight(7321), 256u);
    EXPECT_GT(world::daylight(11933), 0u);
    EXPECT_LT(world::daylight(13079), 256u);
}

TEST(Visibility, SightRadiusFollowsRaceLightAndSpells) {
    World w = fresh_world();
    BattleRules rules;
    RaceBattle row;
    row.vis_day = 12;
    row.vis_night = 6;
    rules.races[3] = row;
    w.figures[1] = figure_at(1, 11, {5, 5});
    w.figures[1].race = 3;
    EXPECT_EQ(w.sight_radius(1, 256), 8);  // no rules: 8
    w.battle_rules = rules;
    EXPECT_EQ(w.sight_radius(1, 256), 12);
    EXPECT_EQ(w.sight_radius(1, 0), 6);
    EXPECT_EQ(w.sight_radius(1, 127), 8);
    // The night-sight and blindness lines are not known yet: a running spell changes nothing.
    w.spell_table.slots[1] = RunningSpell{{}, SpellTarget::of_figure(1), {}, 1, 0, 1, 11, 0, 0};
    w.spell_table.lists[1] = {1};
    EXPECT_EQ(w.sight_radius(1, 0), 6);
}

TEST(Visibility, PassRunsEveryFifthTickAndCountsChangedMaps) {
    World w = fresh_world();
    const std::uint16_t ids[] = {1};
    w.visibility.add_viewers(ids, 32);
    const std::uint64_t added = w.visibility.changes;
    w.figures[1] = figure_at(1, 11, {5, 5});
    w.figures[2] = figure_at(1, 11, {25, 25});  // a corpse with loot sees 3 cells
    w.figures[2].state_flags = figure_flags::kDead | figure_flags::kHasLoot;
    w.figures[3] = figure_at(1, 11, {25, 5});  // a plain corpse sees nothing
    w.figures[3].state_flags = figure_flags::kDead;
    w.buildings.insert(1, Building{{5, 25}, 1, 3});
    NullPlanner planner;
    for (int i = 0; i < 4; ++i) w.step(planner);
    const FogMap& fog = *w.visibility.get(1);
    EXPECT_EQ(fog.explored_count(), 0u);
    w.step(planner);
    EXPECT_TRUE(fog.visible(5, 5));
    EXPECT_TRUE(fog.visible(12, 5));   // sight 8 of a figure without race rules
    EXPECT_FALSE(fog.visible(13, 5));
    EXPECT_TRUE(fog.visible(27, 25));  // the corpse's radius 3
    EXPECT_FALSE(fog.visible(28, 25));
    EXPECT_TRUE(fog.explored(28, 25));  // its edge ring
    EXPECT_TRUE(fog.visible(20, 25));  // the building's radius 20
    EXPECT_FALSE(fog.visible(25, 5));
    EXPECT_EQ(w.visibility.changes, added + 1);
    w.visibility.tracking = false;
    const FogMap before = fog;
    w.figures[1].cell = {20, 12};
    for (int i = 0; i < 5; ++i) w.step(planner);
    EXPECT_EQ(*w.visibility.get(1), before);
}

TEST(WorldDigest, EqualWorldsGiveEqualDigestsAndOneRuleMovesOneSection) {
    World a = fresh_world(64);
    World b = fresh_world(64);
    for (World* w : {&a, &b}) {
        for (std::uint16_t id = 1; id <= 20; ++id) w->figures[id] = regen_figure(id % 3, 11);
        w->visual_effects.add(VisualEffect{});
    }
    NullPlanner planner;
    for (int i = 0; i < 500; ++i) {
        a.step(planner);
        b.step(planner);
    }
    EXPECT_EQ(a.digest(), b.digest());

    const WorldDigest before = b.digest();
    b.tuning.loot_reach = 4;
    const WorldDigest after = b.digest();
    for (std::size_t i = 0; i < WorldDigest::kSections; ++i) {
        EXPECT_EQ(before.sections[i] != after.sections[i], i == 0) << WorldDigest::kNames[i];
    }
    b.figures[3].cell.x = 9;
    const WorldDigest moved = b.digest();
    for (std::size_t i = 0; i < WorldDigest::kSections; ++i) {
        EXPECT_EQ(moved.sections[i] != after.sections[i], i == 2) << WorldDigest::kNames[i];
    }
}

TEST(WorldEvents, PushTestsTheKindsBit) {
    EventList list;
    list.push(event::BuildingRemoved{1, 2, 3});
    EXPECT_TRUE(list.queued.empty());
    list.mask = 1ull << 30;
    list.push(event::HitPhase{5, 1, 2, 3, {}});
    list.push(event::HitPhase{40, 1, 2, 3, {}});  // bit 1
    ASSERT_EQ(list.queued.size(), 1u);
    EXPECT_EQ(text::to_string(list.queued[0]),
              "HitPhase { phase: 5, attacker: 1, target: 2, damage: 3, blow: Melee }");
}

TEST(ModJobs, LinesGetVanillaOrCustomJobs) {
    ModJobTable t;
    EXPECT_EQ(t.register_line(7, {'m'}, false, std::nullopt), 256);
    EXPECT_EQ(t.register_line(9, {'m'}, false, std::nullopt), 257);
    EXPECT_EQ(t.register_line(7, {'x'}, false, std::nullopt), 256);
    EXPECT_EQ(t.register_line(11, {'m'}, true, std::uint16_t{12}), 12);
    EXPECT_EQ(t.next_custom, 2);
    t.next_custom = 65279;
    EXPECT_EQ(t.register_line(20, {}, false, std::nullopt), 65535);
    EXPECT_EQ(t.register_line(21, {}, false, std::nullopt), 65535);
    EXPECT_EQ(t.next_custom, 65281);
}

TEST(WorldRecords, TextForms) {
    EXPECT_EQ(text::to_string(Shot{15, {1, 2}, 7, 3, 0}),
              "Shot { due: 15, from: Cell { x: 1, y: 2 }, target: 7, life: 3, mana: 0 }");
    EXPECT_EQ(text::to_string(std::optional<std::uint16_t>{}), "None");
    EXPECT_EQ(text::to_string(FormationPathCode{5}), "PathCode(5)");
    EXPECT_EQ(text::to_string(std::map<std::pair<std::uint16_t, std::uint8_t>, std::uint16_t>{{{1, 2}, 3}}),
              "{(1, 2): 3}");
    EXPECT_EQ(text::to_string(ModJob{256, 7, {'a'}, false, std::nullopt}),
              "ModJob { job: 256, line: 7, mod_id: [97], replaces_vanilla: false, vanilla_job: None }");
}

TEST(WorldDigest, FigureFeedSeesEveryField) {
    FigureRecord a;
    FigureRecord b;
    b.good = 1;
    DigestHasher ha;
    DigestHasher hb;
    digest::figure_feed(ha, a);
    digest::figure_feed(hb, b);
    EXPECT_NE(ha.finish(), hb.finish());
    FigureRecord c;
    c.path = std::vector<Cell>{};
    DigestHasher hc;
    digest::figure_feed(hc, c);
    EXPECT_NE(ha.finish(), hc.finish());
}

namespace {

// A world on an open grid with a kind-3 formation of `n` members around (10, 10) heading for
// (10 + cells, 10).
World marching_world(std::uint16_t n, std::uint16_t cells) {
    World w = World::create(ks::testsupport::open_grid(64), JobTable{});
    w.jobs.rows[2] = 5u << 16;
    Formation f;
    f.id = 1;
    f.kind = 3;
    f.leader = {10, 10};
    f.target = {static_cast<std::uint16_t>(10 + cells), 10};
    for (std::uint16_t id = 1; id <= n; ++id) {
        FigureRecord fig = figure_at(
            1, 11, {static_cast<std::uint16_t>(8 + id % 4), static_cast<std::uint16_t>(8 + id / 4)});
        fig.formation = 1;
        fig.job = 2;
        fig.stat(StatKind::WalkSpeed).base = 100;
        w.figures[id] = fig;
        f.members[id] = FormationMember{};
    }
    f.history = {0, 0, 0};
    w.formations.map[1] = f;
    w.formations.last_id = 1;
    return w;
}

}  // namespace

TEST(FormationStep, MarchesToItsTargetAndStops) {
    World w = marching_world(8, 12);
    NullPlanner planner;
    for (int i = 0; i < 500; ++i) w.step(planner);
    const Formation& f = w.formations.map.at(1);
    EXPECT_EQ(f.flags & 1, 1);
    EXPECT_EQ(f.leader, (std::pair<std::uint16_t, std::uint16_t>{22, 10}));
    EXPECT_EQ(f.target, f.leader);
    EXPECT_EQ(f.members.size(), 8u);
    EXPECT_GE(w.formations.pace, 4);
}

TEST(FormationStep, DeadMembersLeaveAndUnknownKindsDissolve) {
    World w = marching_world(3, 5);
    for (auto& [id, f] : w.figures) f.state_flags |= figure_flags::kDead;
    NullPlanner planner;
    w.step(planner);
    EXPECT_TRUE(w.formations.map.at(1).members.empty());
    EXPECT_EQ(w.figures[1].formation, 0);

    World v = marching_world(3, 5);
    v.formations.map[1].kind = 9;
    v.step(planner);
    EXPECT_EQ(v.formations.map.count(1), 0u);
    EXPECT_EQ(v.figures[2].formation, 0);
    EXPECT_EQ(v.figures[2].job_flags & 0x20, 0x20);
}

// A figure that moved on to formation 2 while formation 1 still lists it: pruning formation 1
// drops only that stale entry; the figure stays a member of formation 2.
TEST(FormationStep, PruningAStaleMemberLeavesItsNewFormationAlone) {
    World w = marching_world(4, 5);
    Formation second;
    second.id = 2;
    second.kind = 3;
    second.leader = {30, 30};
    second.target = {30, 30};
    second.history = {0, 0, 0};
    second.members[3] = FormationMember{};
    w.formations.map[2] = second;
    w.figures[3].formation = 2;
    NullPlanner planner;
    w.step(planner);
    EXPECT_EQ(w.formations.map.at(1).members.count(3), 0u);
    EXPECT_EQ(w.formations.map.at(1).members.size(), 3u);
    EXPECT_EQ(w.formations.map.at(2).members.count(3), 1u);
    EXPECT_EQ(w.figures[3].formation, 2);
}

TEST(WorldDigest, MarchingWorldsStayEqual) {
    World a = marching_world(16, 12);
    World b = marching_world(16, 12);
    NullPlanner planner;
    for (int i = 0; i < 500; ++i) {
        a.step(planner);
        b.step(planner);
    }
    EXPECT_EQ(a.digest(), b.digest());
    EXPECT_EQ(a.formations.map.at(1).leader, (std::pair<std::uint16_t, std::uint16_t>{22, 10}));
}

TEST(FigureIds, FiltersKeepOrderAndDropRemovedFigures) {
    World w = fresh_world();
    w.figures[1] = figure_at(2, 11, {1, 1});
    w.figures[2] = figure_at(3, 12, {1, 1});
    w.figures[3] = figure_at(2, 11, {1, 1});
    w.figures[3].state_flags = 0x20000;  // bit 17
    w.figures[4] = figure_at(kRemovedOwner, 11, {1, 1});
    w.figures[5] = figure_at(3, 11, {1, 1});
    w.figures[5].master = 1;
    w.figures[5].state_flags = 0x20000000;
    const std::vector<std::uint16_t> all = {5, 4, 3, 2, 1, 9};
    EXPECT_EQ(figure_ids::of_clan(all, w, 2), (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(figure_ids::of_clan({}, w, 2), (std::vector<std::uint16_t>{}));
    EXPECT_EQ(figure_ids::hostile_to(all, w, w.figures[1], 1), (std::vector<std::uint16_t>{5, 2}));
    EXPECT_EQ(figure_ids::with_master(all, w, 1), (std::vector<std::uint16_t>{5}));
    EXPECT_EQ(figure_ids::without_kind_12(all, w), (std::vector<std::uint16_t>{5, 4, 1, 9}));
}

TEST(Formations, CreateTakesTheNextFreeId) {
    Formations t;
    EXPECT_EQ(t.create(3), (std::pair<bool, std::uint16_t>{true, 1}));
    EXPECT_EQ(t.create(3), (std::pair<bool, std::uint16_t>{true, 2}));
    const Formation* f = t.get(1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->last_step, 6);
    EXPECT_EQ(f->heading, 6);
    EXPECT_EQ(f->kind, 3);
    EXPECT_EQ(f->history, (std::deque<std::uint8_t>(10, 6)));
    EXPECT_EQ(t.get(9), nullptr);

    Formations wrap;
    wrap.last_id = 65535;
    EXPECT_EQ(wrap.create(1), (std::pair<bool, std::uint16_t>{true, 1}));

    Formations full;
    full.last_id = 7;
    for (std::uint32_t id = 1; id <= 65535; ++id) {
        if (id != 7) full.map[static_cast<std::uint16_t>(id)] = Formation{};
    }
    const Formations before = full;
    EXPECT_FALSE(full.create(1).first);
    EXPECT_TRUE(full == before);

    const Formations saved = Formations::from_saved({}, 0x06020005u);
    EXPECT_TRUE(saved.map.empty());
    EXPECT_EQ(saved.last_id, 5);
    EXPECT_EQ(saved.pace, 2);
    EXPECT_EQ(saved.table, 6);
}
