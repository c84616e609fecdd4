// Small pieces every worker job step shares: job targets, the carrying flag, race and building
// translations through the engine id map, saturating counters.
//
// Internal to the figures area.
#pragma once

#include <cstdint>
#include <limits>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game::work {

inline constexpr std::uint8_t kTargetFigure = 1;
inline constexpr std::uint8_t kTargetBuilding = 2;
inline constexpr std::uint8_t kTargetObject = 3;
inline constexpr std::uint16_t kIdleJob = 1;
inline constexpr std::uint16_t kIdleFlags = 160;
inline constexpr std::uint16_t kCarryingNothing = 32;
inline constexpr std::uint16_t kRestJob = 82;        // a farmer's rest and search
inline constexpr std::uint16_t kHomeRestJob = 134;   // a worker waiting at home
inline constexpr std::uint16_t kGatherRestJob = 95;  // a gatherer's rest and search
// Building flag bits.
inline constexpr std::uint8_t kFinished = 0x01;
inline constexpr std::uint8_t kReady = 0x02;
inline constexpr std::uint8_t kWorking = 0x04;

// A job target word: the id in bits 0..15, the kind in bits 48..55.
inline std::uint64_t target(std::uint16_t id, std::uint8_t kind) {
    return std::uint64_t{id} | std::uint64_t{kind} << 48;
}

// 32 while the figure carries nothing (or is missing), else 0.
inline std::uint16_t carrying_flags(const World& w, std::uint16_t figure) {
    const FigureRecord* f = w.figure(figure);
    return f == nullptr || f->good == 0 ? kCarryingNothing : 0;
}

inline Cell cell_of(const World& w, std::uint16_t figure) {
    const FigureRecord* f = w.figure(figure);
    return f == nullptr ? Cell{} : f->cell;
}

// Gives the figure a job at its own cell.
inline void job_here(World& w, std::uint16_t figure, std::uint16_t job, std::uint16_t flags, std::uint64_t aim,
                     std::uint16_t timer) {
    const Cell c = cell_of(w, figure);
    w.set_figure_task(figure, job, flags, aim, c.x, c.y, 0, timer);
}

// Job 1 with flags 160 at the figure's own cell for the length of job 1.
inline void idle(World& w, std::uint16_t figure) {
    job_here(w, figure, kIdleJob, kIdleFlags, 0, w.work_length(kIdleJob));
}

inline const EngineIdMap* id_map(const World& w) {
    return w.engine_ids ? w.engine_ids.get() : w.rts.engine_ids.get();
}
// The race whose behaviour applies.
inline std::uint8_t engine_race(const World& w, std::uint8_t race) {
    const EngineIdMap* m = id_map(w);
    return m == nullptr ? race : m->race_byte(race);
}
// The race's own building kind standing for an engine building kind.
inline std::uint8_t race_building(const World& w, std::uint8_t race, std::uint8_t kind) {
    const EngineIdMap* m = id_map(w);
    return m == nullptr ? kind : m->race_entry(race, kind);
}
inline std::uint8_t engine_building(const World& w, std::uint8_t kind) {
    const EngineIdMap* m = id_map(w);
    return m == nullptr ? kind : m->engine_id_u8(kind);
}

template <class T>
T add_sat(T value, std::uint64_t amount) {
    const std::uint64_t sum = std::uint64_t{value} + amount;
    return sum > std::numeric_limits<T>::max() ? std::numeric_limits<T>::max() : static_cast<T>(sum);
}

inline std::uint32_t octile(Cell a, Cell b) { return grid::octile_distance(a, b); }

inline const BuildingRecord* building(const World& w, std::uint16_t id) {
    const auto it = w.rts.building_records.find(id);
    return it == w.rts.building_records.end() ? nullptr : &it->second;
}
inline BuildingRecord* building(World& w, std::uint16_t id) {
    const auto it = w.rts.building_records.find(id);
    return it == w.rts.building_records.end() ? nullptr : &it->second;
}

// Releases a claimed cell: out of the claimed set, flag 0x0100 cleared on the grid.
inline void release_cell(World& w, Cell c) {
    w.rts.claimed_cells.erase(c);
    if (const auto f = w.grid.cell_flags(c.x, c.y))
        w.grid.set_flags(c.x, c.y, static_cast<std::uint16_t>(*f & ~kCellBlockedRing));
}
// Claims a cell: into the claimed set, flag 0x0100 set on the grid.
inline void claim_cell(World& w, Cell c) {
    w.rts.claimed_cells.insert(c);
    if (const auto f = w.grid.cell_flags(c.x, c.y))
        w.grid.set_flags(c.x, c.y, static_cast<std::uint16_t>(*f | kCellBlockedRing));
}

// The figure's work slot, inserted zero when missing.
inline WorkerData& slot(World& w, std::uint16_t figure) { return w.rts.workers[figure]; }
inline WorkerData slot_or_zero(const World& w, std::uint16_t figure) {
    const auto it = w.rts.workers.find(figure);
    return it == w.rts.workers.end() ? WorkerData{} : it->second;
}

// Turns the figure to face a cell (nothing when it stands on it or is missing).
inline void face(World& w, std::uint16_t figure, Cell towards) {
    FigureRecord* f = w.figure(figure);
    if (f == nullptr || f->cell == towards) return;
    f->facing = grid::direction_between(std::int32_t{towards.x} - f->cell.x, std::int32_t{towards.y} - f->cell.y);
}

// Where a worker takes a load: the storage building kind to look for near home (none: straight
// home), and the walking jobs to the storage and home.
struct Carry {
    std::optional<std::uint8_t> storage;
    std::uint16_t to_storage = 0;
    std::uint16_t home = 0;
};
// Sends the worker with its load to the nearest storage of the kind around its home building,
// else home, else idles it (then without a delivery building).
void carry_load(World& w, std::uint16_t figure, const Carry& carry);

// The statistics counter (0..6) of a counted good (1, 2, 7, 4, 18, 19, 5).
std::optional<std::size_t> stats_counter(std::uint8_t good);
// Adds `amount` food to the owner's stock block of the race, logs the delivery (event kind 4)
// and counts it in the owner's statistics (owner 0 has none).
void credit_food(World& w, std::uint16_t owner, std::uint8_t race, std::uint32_t amount);

}  // namespace ks::game::work
