// A world and a script graph for the pump tests: an open map with the player's hero (party 1,
// kind 10) and NPC figures, a runtime without a mount, and helpers that build machines and run
// the pump tick by tick.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ks/game/world/world.hpp"
#include "ks/scriptapi/pump/pump.hpp"
#include "ks/scriptapi/runtime/runtime.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::scriptapi::pumptest {

struct PumpRig {
    game::World world = game::World::create(testsupport::open_grid(64), game::JobTable{});
    ScriptRuntime rt{nullptr, 1};
    PumpState state;
    ItemQuery items;
    pump::SpeechLength speech;

    PumpRig() {
        game::FigureRecord& hero = world.figures.insert(1, game::FigureRecord{});
        hero.owner = 1;
        hero.kind = 10;
        hero.cell = {5, 5};
    }

    game::FigureRecord& npc(std::uint16_t id, std::uint32_t npc_id, game::Cell cell, std::uint16_t party = 0) {
        game::FigureRecord f;
        f.owner = party;
        f.npc = npc_id;
        f.cell = cell;
        f.kind = 11;
        return world.figures.insert(id, f);
    }

    std::uint64_t node(std::string_view cls, std::vector<NodeArg> args) { return rt.create_node(cls, std::move(args)); }

    // A machine for the NPC with the named states; answers the machine index.
    std::uint64_t machine(std::uint32_t npc_id, const std::vector<std::string>& states) {
        StateMachineRecord m;
        m.name = "m" + std::to_string(rt.machines.size());
        m.npc_id = npc_id;
        const std::uint64_t index = rt.add_machine(m);
        for (const auto& s : states) rt.add_state(index, s);
        return index;
    }
    std::uint64_t state_index(std::uint64_t machine, std::size_t n) const { return rt.machines[machine].states[n]; }

    std::uint64_t transition(std::uint64_t machine, std::size_t from, std::size_t to, std::string name,
                             std::vector<std::uint64_t> conditions, std::vector<std::uint64_t> actions) {
        const auto added = rt.add_transition(state_index(machine, from), std::move(name), state_index(machine, to));
        rt.transitions[added.index].conditions = std::move(conditions);
        rt.transitions[added.index].actions = std::move(actions);
        return added.index;
    }

    void pump_at(std::uint64_t tick) {
        world.tick = tick;
        pump::tick(state, rt, world, items, speech);
    }
    void pump_through(std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t t = from; t <= to; ++t) pump_at(t);
    }
    std::string current_state(std::uint64_t machine) const {
        const auto& s = rt.machines[machine].initial_state;
        return s ? rt.states[*s].name : std::string();
    }
    std::vector<TakenTransition> taken() const {
        return {state.transitions_taken.entries().begin(), state.transitions_taken.entries().end()};
    }
};

}  // namespace ks::scriptapi::pumptest
