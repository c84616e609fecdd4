// A small fighting world for the figures tests: an open grid, fighters with life, strength and
// reach, dice whose rolls the test fixes, engines that record what the hit code asks of them,
// and a hook that answers the scripts' questions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ks/game/world/world.hpp"
#include "ks/game/orders/combat.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game::fight {

inline World open_world(std::uint16_t side = 64) {
    return World::create(testsupport::open_grid(side), JobTable{});
}

// A live figure with `life` maximum life, Strength 10, level 1 and melee reach (1, 2).
inline FigureRecord& fighter(World& w, std::uint16_t id, std::uint16_t owner, Cell cell, std::int16_t life = 1000) {
    FigureRecord f;
    f.owner = owner;
    f.cell = cell;
    f.walk_to = cell;
    f.level = 1;
    f.job = 42;
    f.stat(StatKind::Life).base = life;
    f.stat(StatKind::Strength).base = 10;
    f.stat(StatKind::Dexterity).base = 10;
    f.stat(StatKind::Agility).base = 10;
    f.melee_damage = {5, 5};
    f.melee_reach = {1, 2};
    f.melee_speed = 100;
    return w.figures.insert(id, f);
}

// Dice that always roll `roll` and decide the hit by `hit`; flinches as told (none by default).
// They draw nothing from the world's generator.
class FixedDice : public Dice {
  public:
    std::uint16_t roll = 100;  // Strength 10 at level 1 on AC 0: a blow of 30
    bool hit = true;
    bool flinch = false;
    std::pair<std::uint16_t, bool> roll_in_range(GameRng&, std::uint16_t, std::uint16_t, std::uint16_t) override {
        set_last_roll(42);
        return {roll, hit};
    }
    std::uint16_t roll_value(GameRng&, std::uint16_t, std::uint16_t) override { return roll; }
    bool ratio_chance(GameRng&, std::uint16_t, std::uint16_t) override { return flinch; }
};

inline FixedDice& fix_dice(World& w) {
    auto d = std::make_unique<FixedDice>();
    FixedDice& ref = *d;
    w.dice = std::move(d);
    return ref;
}

// Engines whose damage answers the test sets and that note what they were asked.
class RecordingEngines : public WorldEngines {
  public:
    std::optional<std::uint16_t> damage;          // answer of hit_damage and damage_after_rolls
    std::vector<std::uint16_t> approached, died, released;
    bool flee = false;
    std::uint16_t hit_damage(World&, std::uint16_t, std::uint16_t, std::uint16_t amount, std::uint8_t) override {
        return damage.value_or(amount);
    }
    std::uint16_t damage_after_rolls(World&, std::uint16_t, std::uint16_t, std::uint16_t value, bool) override {
        return damage.value_or(value);
    }
    void figure_died(World&, std::uint16_t figure, std::uint16_t, std::uint8_t, std::uint16_t) override {
        died.push_back(figure);
    }
    void release_worker(World&, std::uint16_t figure) override { released.push_back(figure); }
    bool try_flee(World&, std::uint16_t) override { return flee; }
    void approach_target(World&, std::uint16_t figure) override { approached.push_back(figure); }
};

inline RecordingEngines& record_engines(World& w) {
    auto e = std::make_shared<RecordingEngines>();
    w.engines = e;
    return *e;
}

// A script hook answering every question with `answer` (when set) and keeping the questions.
class AnsweringHook : public EventHook {
  public:
    std::function<std::optional<HookReply>(const HookQuestion&)> answer;
    std::vector<HookQuestion>* asked = nullptr;
    std::uint64_t wanted() override { return ~std::uint64_t{0}; }
    HookReply ask(const HookQuestion& q) override {
        if (asked != nullptr) asked->push_back(q);
        if (answer) {
            if (auto r = answer(q)) return *r;
        }
        return HookReply{};
    }
};

inline void answer_with(World& w, std::function<std::optional<HookReply>(const HookQuestion&)> fn) {
    auto hook = std::make_unique<AnsweringHook>();
    hook->answer = std::move(fn);
    w.events.set_hook(std::move(hook));
}

// A generator state whose next percent roll (0..100) is `want`.
inline GameRng rng_rolling(std::uint16_t want) {
    for (std::uint64_t seed = 1;; ++seed) {
        GameRng r;
        r.set_seed(seed);
        GameRng probe = r;
        if (probe.roll(100) == want) return r;
    }
}

}  // namespace ks::game::fight
