// Worlds for the per-figure step tests: an open grid of the test-support grid writer, figures
// placed by id, and an engine that counts what the step asks of it.
#pragma once

#include <cstdint>

#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/testsupport/grids.hpp"

namespace ks::game::steptest {

inline World open_step_world(std::uint16_t side = 32) {
    return World::create(testsupport::open_grid(side), JobTable{});
}

inline FigureRecord& place(World& w, std::uint16_t id, std::uint16_t owner, Cell cell, std::uint16_t job = 108) {
    FigureRecord f;
    f.owner = owner;
    f.cell = cell;
    f.job = job;
    f.kind = 11;
    return w.figures.insert(id, f);
}

}  // namespace ks::game::steptest
