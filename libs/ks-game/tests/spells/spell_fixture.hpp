// Worlds for the spell engine's tests: an open grid, figures with life and mana, spell records
// with the job their line runs, and a spell hook driven by the test.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ks/game/world/world.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game::spellfix {

inline World open_world(std::uint16_t side = 64) {
    return World::create(testsupport::open_grid(side), JobTable{});
}

inline FigureRecord& put(World& w, std::uint16_t id, std::uint16_t owner, Cell cell, std::int16_t life = 100,
                         std::int16_t mana = 50) {
    FigureRecord f;
    f.owner = owner;
    f.cell = cell;
    f.stat(StatKind::Life).base = life;
    f.stat(StatKind::Mana).base = mana;
    return w.figures.insert(id, f);
}

// A spell record of the line; the line runs `job` (0: no row lists it).
inline SpellRecord& add_spell(World& w, std::uint16_t id, std::uint16_t line, std::uint16_t job = 0,
                              std::uint32_t param0 = 0) {
    SpellRecord r;
    r.spell_id = id;
    r.line = line;
    r.params[0] = param0;
    if (job != 0) w.spell_tables.line_jobs[line] = job;
    return w.spell_tables.spells[id] = r;
}

// A hook whose answers the test writes; counts its calls.
struct ScriptHook : SpellHook {
    std::function<SpellOutcome(World&, const SpellHookTick&)> on_tick;
    std::function<SpellOutcome(World&, const SpellEnded&)> on_end;
    std::vector<std::pair<std::uint16_t, std::uint64_t>>* ticks = nullptr;  // (key, tick) of each run
    int* ends = nullptr;
    SpellOutcome spell_tick(World& w, const SpellHookTick& t) override {
        if (ticks) ticks->emplace_back(t.key, t.tick);
        return on_tick ? on_tick(w, t) : SpellOutcome{};
    }
    SpellOutcome spell_ended(World& w, const SpellEnded& e) override {
        if (ends) ++*ends;
        return on_end ? on_end(w, e) : SpellOutcome{};
    }
};

template <class T>
std::size_t count_of(const World& w) {
    std::size_t n = 0;
    for (const CombatEvent& e : w.combat_events) n += std::holds_alternative<T>(e) ? 1 : 0;
    return n;
}

}  // namespace ks::game::spellfix
