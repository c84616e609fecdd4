// World::step: the fixed phase order of one tick, the per-thread current-world slot and phase
// hook, and the per-tick path-search allowance.
//
// The order of the phases and the ascending-id order of the figure loop are part of the
// lockstep contract between peers. The current-world slot is set first and cleared last by a
// guard, so it is empty after the step even when a phase throws; the path-search grants of
// phase 4 are removed by a guard of their own.
#include "ks/game/world/world_step.hpp"

#include <algorithm>
#include <utility>

#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "world_phases.hpp"

namespace ks::game {

namespace {

thread_local World* t_current = nullptr;

struct CurrentWorld {
    explicit CurrentWorld(World* w) { t_current = w; }
    ~CurrentWorld() { t_current = nullptr; }
    CurrentWorld(const CurrentWorld&) = delete;
    CurrentWorld& operator=(const CurrentWorld&) = delete;
};

// Removes the tick's path-search grants when phase 4 ends, also when a figure step throws, so
// the world never holds grants between steps (a later gate call would otherwise use them).
struct PathGrantsScope {
    explicit PathGrantsScope(World& w) : world(w) {}
    ~PathGrantsScope() { world.path_grants.reset(); }
    PathGrantsScope(const PathGrantsScope&) = delete;
    PathGrantsScope& operator=(const PathGrantsScope&) = delete;
    World& world;
};

// A queued figure may search this tick when it exists, is live, is not dead, has no move in
// progress and is not waiting to repeat a blocked step.
bool may_search(const World& w, std::uint16_t id) {
    const FigureRecord* f = w.figure(id);
    if (f == nullptr || f->removed() || f->dead()) return false;
    if (f->move_progress != 0) return false;
    return ((f->step_word >> 8) & 0x08) == 0;
}

void grant_path_searches(World& w) {
    if (w.path_throttle == 0) {
        w.path_queue.clear();
        w.path_searches = 0;
        return;
    }
    std::set<std::uint16_t> grants;
    while (grants.size() <= 2 && !w.path_queue.empty()) {
        const std::uint16_t id = w.path_queue.front();
        w.path_queue.pop_front();
        if (may_search(w, id)) grants.insert(id);
    }
    w.path_budget = static_cast<std::uint16_t>(3 - grants.size());
    w.path_grants = std::move(grants);
    w.path_searches = 0;
}

}  // namespace

namespace world {

StepHook& step_hook() {
    thread_local StepHook hook;
    return hook;
}

void set_step_hook(StepHook hook) {
    step_hook() = std::move(hook);
}

void set_current_slot(World& world) {
    t_current = &world;
}

void clear_current_slot() {
    t_current = nullptr;
}

namespace {
// Created on first use; freed with the thread.
std::vector<std::uint8_t>& grid_pool() {
    thread_local std::vector<std::uint8_t> pool;
    return pool;
}
}  // namespace

void give_back_grid(std::vector<std::uint8_t>& grid, std::vector<std::uint32_t>& touched) {
    for (std::uint32_t i : touched)
        if (i < grid.size()) grid[i] = 0;
    grid_pool() = std::move(grid);
    grid.clear();
    touched.clear();
    touched.shrink_to_fit();
}

std::vector<std::uint8_t> take_pooled_grid() {
    return std::exchange(grid_pool(), {});
}

}  // namespace world

World* World::current() {
    return t_current;
}

bool World::path_search_gate(std::uint16_t id) {
    bool allowed = true;
    world::announce(6, [&] {
        if (path_throttle == 1 && std::find(path_queue.begin(), path_queue.end(), id) == path_queue.end()) {
            path_queue.push_back(id);
        }
        auto queued = std::find(path_queue.begin(), path_queue.end(), id);
        if (queued == path_queue.end()) return;
        if (!path_grants) {
            path_queue.erase(queued);
            return;
        }
        if (path_grants->count(id) != 0) {
            // granted at the start of the phase
        } else if (path_budget > 0) {
            --path_budget;
        } else {
            allowed = false;
            return;
        }
        path_queue.erase(queued);
        if (path_searches < 0xFFFF) ++path_searches;
    });
    return allowed;
}

void World::step(RoutePlanner& planner) {
    CurrentWorld slot(this);
    WorldEngines& eng = *engines;
    apply_queued_commands();
    ++tick;
    world::announce(0, [&] { eng.step_clan_goals(*this); });
    world::announce(2, [&] { formation_step(*this); });
    world::announce(3, [&] { eng.sight_update(*this); });
    world::announce(4, [&] {
        PathGrantsScope grants(*this);
        grant_path_searches(*this);
        // The ids that hold a record when the loop starts (a 1 KiB copy of the table's id set):
        // figures made during the loop are first stepped next tick, removed ones are skipped by
        // the per-figure step.
        const FigureTable::IdSet ids = figures.ids();
        for (std::uint16_t id : ids) eng.step_figure(*this, id, planner);
    });
    if (visibility.tracking && tick % 5 == 0) visibility_pass(*this);
    world::announce(7, [&] {
        eng.run_spell_effects(*this);
        eng.run_due_spell_items(*this);
        open_due_dialogs();
    });
    world::announce(8, [&] { regen_phase(*this); });
    world::announce(9, [&] { eng.step_projectiles(*this); });
    world::announce(10, [&] { rest_phase(*this); });
}

}  // namespace ks::game
