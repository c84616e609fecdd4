// Jobs aimed at another figure: approaching it within the worker's reach, facing it, letting it
// go, stepping next to it, facing the worker's claimed cell; and the table of the figures such
// jobs aim at.
#include <algorithm>
#include <array>

#include "figures/work_common.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

constexpr std::uint16_t kLetGoJob = 126;
constexpr std::uint16_t kApproachJob = 127;
constexpr std::uint16_t kFaceJob = 128;
constexpr std::uint16_t kBesideJob = 129;
constexpr std::uint16_t kWorkCellJob = 78;

bool alive(const FigureRecord& f) {
    return !f.removed() && (f.state_flags & (figure_flags::kInactive | figure_flags::kDead)) == 0;
}

}  // namespace

void World::face_work_cell(std::uint16_t id) {
    if (const auto s = rts.workers.find(id); s != rts.workers.end() && figure(id) != nullptr)
        work::face(*this, id, s->second.area);
    work::slot(*this, id).plants = 0;
    work::job_here(*this, id, kWorkCellJob, 0, 0, work_length(kWorkCellJob));
}

void World::release_target(std::uint16_t id) {
    rts.target_figures.erase(id);
    work::job_here(*this, id, kLetGoJob, 0, 0, 1);
}

void World::face_target(std::uint16_t id) {
    const auto entry = rts.target_figures.find(id);
    const std::uint16_t target = entry == rts.target_figures.end() ? 0 : entry->second;
    const EngineIdMap* ids = work::id_map(*this);
    const FigureRecord* t = figure(target);
    if (ids != nullptr && t != nullptr && alive(*t) && ids->hunt_excluded_races.contains(t->race)) {
        const Cell at = t->cell;
        work::job_here(*this, id, kFaceJob, 0, work::target(target, work::kTargetFigure), work_length(kFaceJob));
        work::face(*this, id, at);
        return;
    }
    work::job_here(*this, id, kLetGoJob, 0, 0, 1);
}

void World::approach_target(std::uint16_t id, std::uint16_t target) {
    std::uint8_t band_max = 1, band_min = 1;
    if (const FigureRecord* f = figure(id)) {
        const Span16 reach = f->ranged_reach.max != 0 ? f->ranged_reach : f->melee_reach;
        band_max = static_cast<std::uint8_t>(std::clamp<std::uint16_t>(reach.max, 1, 255));
        const std::uint16_t low = std::min(reach.min, reach.max);
        band_min = low >= 2 && low <= 255 ? static_cast<std::uint8_t>(low) : 1;
    }
    const Cell at = work::cell_of(*this, target);
    set_figure_task(id, kApproachJob, 0, work::target(target, work::kTargetFigure), at.x, at.y, band_max, 0);
    if (FigureRecord* f = figure(id)) f->ranged_band[0] = band_min;
}

void World::step_to_target(std::uint16_t id, std::uint16_t target) {
    const Cell at = work::cell_of(*this, target);
    const Cell to = engines->free_cell_beside(*this, id, at).value_or(at);
    set_figure_task(id, kBesideJob, 0, work::target(target, work::kTargetFigure), to.x, to.y, 0, 0);
}

void World::rebuild_target_figures() {
    static constexpr std::array<std::uint16_t, 9> kJobs = {70, 122, 123, 126, 127, 128, 129, 132, 133};
    for (const auto& [id, f] : figures) {
        if (f.removed() || f.job_target.kind != work::kTargetFigure) continue;
        if (std::find(kJobs.begin(), kJobs.end(), f.job) != kJobs.end())
            rts.target_figures.insert_or_assign(id, f.job_target.index);
    }
}

}  // namespace ks::game
