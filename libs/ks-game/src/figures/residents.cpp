// Builders and residents: sending builders to new sites, choosing builders, the room left on
// unfinished buildings, the resident unit some finished buildings keep, and the test whether a
// figure may attack a building.
//
// A resident is known by its kind (28) and its building; a building makes a new one whenever no
// figure of kind 28 belongs to it.
#include <algorithm>
#include <array>
#include <tuple>

#include "figures/work_common.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

constexpr std::uint16_t kResidentJob = 142;
constexpr std::uint8_t kResidentKind = 28;
constexpr std::uint32_t kNoBuilder = (4u << 8) | 1u;
constexpr std::size_t kMaxSites = 3;

// The resident unit of an engine building kind.
std::optional<std::uint16_t> resident_unit(std::uint8_t kind) {
    static constexpr std::array<std::pair<std::uint8_t, std::uint16_t>, 28> kUnits = {{
        {13, 833},   {32, 826},   {38, 834},   {39, 825},   {71, 1167},  {84, 1360},  {102, 1358},
        {103, 1320}, {120, 1666}, {123, 985},  {124, 1072}, {146, 1163}, {147, 1168}, {149, 601},
        {151, 1309}, {160, 1361}, {161, 1362}, {163, 1370}, {164, 1394}, {165, 1409}, {166, 1410},
        {167, 1511}, {168, 1582}, {169, 1647}, {170, 1648}, {172, 1853}, {178, 1927}, {0, 0},
    }};
    if (kind >= 209 && kind <= 213) return static_cast<std::uint16_t>(kind + 2277);
    for (const auto& [k, unit] : kUnits)
        if (k == kind && unit != 0) return unit;
    return std::nullopt;
}

bool builder_job(std::uint16_t job) { return job == 17 || job == 18; }

std::uint16_t sector_at(const World& w, Cell c) { return w.grid.sector(c.x, c.y); }

}  // namespace

std::pair<std::uint16_t, std::uint16_t> World::spawn_building_resident(std::uint16_t building_id) {
    const BuildingRecord* b = work::building(*this, building_id);
    if (b == nullptr || (b->flags & work::kFinished) == 0) return {0, 0};
    const auto unit = resident_unit(work::engine_building(*this, b->kind));
    if (!unit) return {0, 0};
    for (const auto& [id, f] : figures)
        if (!f.removed() && f.kind == kResidentKind && f.building == building_id) return {0, 0};
    if (!figure_tables) return {0, 0};
    const auto made = engines->rts_spawn_unit(*this, *unit, b->cell, b->owner, 0);
    FigureRecord* n = made ? figure(*made) : nullptr;
    if (n == nullptr) return {0, 0};
    n->job = kResidentJob;
    n->kind = kResidentKind;
    n->building = building_id;
    if (n->pathing_mode == 2) n->pathing_mode = 1;
    n->job_timer = work_length(kResidentJob);
    n->job_length = n->job_timer;
    engines->reset_cast_band(*this, *made);
    return {1, *made};
}

void World::spawn_missing_residents() {
    std::vector<std::uint16_t> ids;
    for (const auto& [id, b] : rts.building_records)
        if (b.flags & work::kFinished) ids.push_back(id);
    for (std::uint16_t id : ids) (void)spawn_building_resident(id);
}

bool World::can_attack_building(std::uint16_t figure_id, std::uint16_t building_id) const {
    const FigureRecord* a = figure(figure_id);
    const BuildingRecord* b = work::building(*this, building_id);
    if (a == nullptr || b == nullptr || b->health == 0 || b->owner == a->owner) return false;
    const std::uint8_t status = engines->nearest_approach_cell(*this, building_id, figure_id, false).first;
    return status == 1 || status == 2;
}

std::uint32_t World::build_with(std::uint16_t owner, std::uint8_t kind, std::uint16_t x, std::uint16_t y,
                                std::uint32_t placement, bool skip_builder_check,
                                const std::vector<std::uint16_t>& builders) {
    if (!skip_builder_check) {
        const std::uint16_t site_sector = grid.sector(x, y);
        const bool reachable = std::any_of(builders.begin(), builders.end(), [&](std::uint16_t id) {
            const FigureRecord* f = figure(id);
            return f != nullptr && sector_at(*this, f->cell) == site_sector;
        });
        if (!reachable) return kNoBuilder;
    }
    const std::uint32_t answer = engines->rts_place_building(*this, owner, kind, Cell{x, y}, placement);
    if (answer & 1u) return answer;
    const auto site = static_cast<std::uint16_t>((answer >> 16) & 0x7FFF);
    for (std::uint16_t id : builders) {
        std::deque<std::uint16_t>& queue = rts.site_queues[id];
        if (queue.size() < kMaxSites && std::find(queue.begin(), queue.end(), site) == queue.end())
            queue.push_back(site);
    }
    return std::uint32_t{site} << 16;
}

std::vector<std::uint16_t> World::pick_builders(std::uint16_t owner, std::uint16_t x, std::uint16_t y,
                                                std::size_t count, const std::set<std::uint16_t>& excluded) const {
    const std::uint16_t site_sector = grid.sector(x, y);
    std::vector<std::tuple<std::size_t, std::uint32_t, std::uint16_t>> keyed;
    for (const auto& [id, f] : figures) {
        if (f.owner != owner || f.building == 0 || !builder_job(f.job) || excluded.contains(id)) continue;
        if (sector_at(*this, f.cell) != site_sector) continue;
        const BuildingRecord* b = work::building(*this, f.building);
        if (b == nullptr || (b->flags & work::kFinished) != 0) continue;
        const auto q = rts.site_queues.find(id);
        const std::size_t queued = q == rts.site_queues.end() ? 0 : q->second.size();
        if (queued >= kMaxSites) continue;
        keyed.emplace_back(queued, work::octile(f.cell, Cell{x, y}), id);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < keyed.size() && i < count; ++i) out.push_back(std::get<2>(keyed[i]));
    return out;
}

bool World::has_free_work_place(std::uint16_t owner, bool skip, std::uint16_t excluded) const {
    for (const auto& [id, b] : rts.building_records) {
        if (b.owner != owner || (b.flags & work::kFinished) != 0 || (skip && id == excluded) ||
            rts.closed_buildings.contains(id))
            continue;
        std::size_t builders = 0;
        for (const auto& [fid, f] : figures)
            if (builder_job(f.job) && f.building == id) ++builders;
        const auto slots = engines->building_slots(*this, id);
        const std::size_t places = slots && !slots->empty() ? std::min<std::size_t>(slots->size(), 255)
                                                            : engines->building_type_size(*this, b.kind);
        if (places == 0 || builders < places) return true;
    }
    return false;
}

}  // namespace ks::game
