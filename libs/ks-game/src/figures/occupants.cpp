// Building occupants: a figure inside a building is kept on the building's cell and takes no
// part in the per-figure step's jobs; the band it stops in for casting when taken off its job.
#include <algorithm>

#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

constexpr std::uint32_t kLeavesOrderBits = figure_flags::kWaiting | figure_flags::kServed;
constexpr std::uint16_t kRoutePending = 0x400;  // job_flags: the figure has a pending route

bool building_bound_job(std::uint16_t job) {
    return job == 7 || job == 42 || job == 43 || job == 103 || job == 138 || job == 142;
}

}  // namespace

bool World::building_occupant_check(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return false;
    if ((f->state_flags & (figure_flags::kInBuilding | figure_flags::kDead)) != figure_flags::kInBuilding)
        return false;
    if (auto b = rts.building_records.find(f->building); b != rts.building_records.end() && b->second.cell != f->cell) {
        f->cell = b->second.cell;
        f->move_progress = 0;
    }
    const bool bound = building_bound_job(f->job);
    const bool has_path = f->path.has_value() && !f->path->empty();
    if (f->master == 0 && f->formation == 0 && bound && !has_path) return false;
    if (f->formation != 0) {
        leave_formation(id);
        f = figure(id);
        if (f == nullptr) return true;
    }
    f->order = FigureOrder{};
    f->master = 0;
    f->state_flags &= ~kLeavesOrderBits;
    f->second_cell = Cell{};
    f->step_mark = 0;
    f->step_word = 0;
    if (!bound) {
        set_idle_job(id, false);
        reset_cast_band(id);
        return true;
    }
    figure_lists.erase(id);
    f->job_flags = static_cast<std::uint16_t>(f->job_flags & ~kRoutePending);
    return true;
}

void World::reset_cast_band(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    std::uint16_t band = 0;
    bool any = false;
    if (auto spells = spell_tables.unit_spells.find(f->unit); spells != spell_tables.unit_spells.end()) {
        for (std::uint16_t s : spells->second) {
            const SpellRecord* rec = spell_tables.spell(s);
            if (rec == nullptr) continue;
            const std::uint16_t reach = std::min<std::uint16_t>(rec->range_max, 255);
            band = any ? std::min(band, reach) : reach;
            any = true;
        }
    }
    f->ranged_band = {0, static_cast<std::uint8_t>(band)};
}

}  // namespace ks::game
