// The site workers' gathering cycle: woodcutters, stonecutters and miners choose a site near
// home, work it stroke by stroke, take ten units and carry them to a building of their party.
//
// A site is a resource object whose kind's high byte is its site kind (2 tree, 1 stone, 6 ore);
// its amount is its stock. A site is claimed (`claimed_resources`) from the moment a worker is
// sent to it until the worker takes from it or cannot get there, so two workers never share one.
#include <array>
#include <tuple>

#include "economy/economy_common.hpp"
#include "ks/game/economy/economy.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

constexpr std::uint32_t kSiteReach = 30;
constexpr std::uint32_t kHomeWait = 9;
constexpr std::uint16_t kHomeSearch = 15;
constexpr std::uint16_t kTake = 10;
constexpr std::uint16_t kMonumentStone = 769;

std::uint8_t site_kind(const ResourceObject& r) { return static_cast<std::uint8_t>(r.kind >> 8); }

// Whether a worker can stand on the cell: passable ground of the sector.
bool stand_cell(const World& w, Cell c, std::uint16_t sector) {
    return w.grid.passable(c.x, c.y) && w.grid.sector(c.x, c.y) == sector;
}

bool has_stand_cell(const World& w, Cell at, std::uint16_t sector) {
    for (std::uint8_t d = 0; d < 8; ++d)
        if (const auto n = grid::neighbour(at.x, at.y, d); n && stand_cell(w, *n, sector)) return true;
    return false;
}

// The goods a site gives.
std::uint8_t goods_of(const ResourceObject& r, std::uint8_t variant) {
    switch (site_kind(r)) {
        case 1: return 2;
        case 2: return 3;
        case 6: return (r.kind & 0xFF) >= 0x80 ? 4 : 7;
        default: return variant == 0 ? 3 : variant == 1 ? 2 : 7;
    }
}

// The processing building a load goes to instead of the workplace, by variant and engine race.
std::optional<std::uint8_t> processing_building(std::uint8_t variant, std::uint8_t race, std::uint8_t workplace) {
    switch (variant) {
        case 2:
            if (race == 1) return 15;
            if (race == 2) return workplace == 51 ? std::nullopt : std::optional<std::uint8_t>{52};
            if (race == 5) return 62;
            if (race == 6) return workplace == 89 ? std::nullopt : std::optional<std::uint8_t>{94};
            return std::nullopt;
        case 1:
            if (race == 2) return 46;
            if (race == 6) return 90;
            return std::nullopt;
        case 0:
            if (race == 1) return 5;
            if (race == 3) return 55;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

bool delivery_counts(std::uint8_t variant, std::uint8_t kind) {
    switch (variant) {
        case 0: return kind == 5 || kind == 55;
        case 1: return kind == 46 || kind == 90;
        default: return kind == 52 || kind == 62 || kind == 94 || kind == 15;
    }
}

// The worker carries its load to the nearest monument of its party (not a bindstone), else waits.
void carry_to_monument(World& w, std::uint16_t id, const GatherChain& chain) {
    const FigureRecord* f = w.figure(id);
    if (f == nullptr) return;
    std::optional<std::pair<std::uint32_t, std::uint16_t>> best;
    for (const auto& [mid, m] : w.rts.monuments) {
        if (m.owner != f->owner || m.kind == kMonumentStone) continue;
        const std::uint32_t d = work::octile(f->cell, m.cell);
        if (!best || d < best->first) best = {d, mid};
    }
    if (best) {
        const Monument& m = w.rts.monuments.at(best->second);
        if (const auto cell = w.free_cell_beside(id, m.cell.x, m.cell.y)) {
            w.set_figure_task(id, chain.carry, 0, work::target(best->second, work::kTargetObject), cell->x, cell->y,
                              0, 1);
            return;
        }
    }
    w.idle_in_place(id);
}

}  // namespace

std::optional<Cell> World::free_cell_beside(std::uint16_t id, std::uint16_t x, std::uint16_t y) const {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return std::nullopt;
    const std::uint16_t sector = econ::sector_of(*this, f->cell);
    const std::map<Cell, std::uint8_t> taken = figure_cells(id);
    std::optional<std::tuple<bool, std::uint32_t, std::uint16_t, std::uint16_t>> best;
    for (std::uint8_t d = 0; d < 8; ++d) {
        const auto n = grid::neighbour(x, y, d);
        if (!n || !stand_cell(*this, *n, sector)) continue;
        const auto key = std::make_tuple(taken.contains(*n), work::octile(f->cell, *n), n->y, n->x);
        if (!best || key < *best) best = key;
    }
    if (!best) return std::nullopt;
    return Cell{std::get<3>(*best), std::get<2>(*best)};
}

void World::release_site(std::uint16_t id) {
    const auto it = rts.workers.find(id);
    if (it != rts.workers.end()) rts.claimed_resources.erase(it->second.target);
}

void World::gather_next_site(std::uint16_t id, const GatherChain& chain) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return;
    const Cell own = f->cell;
    const std::uint16_t sector = econ::sector_of(*this, own);
    const auto entry = rts.workers.find(id);
    const Cell home = entry == rts.workers.end() ? own : entry->second.area;
    Cell origin = home;
    if (const auto flags = grid.cell_flags(home.x, home.y); flags && (*flags & kCellBlocked) != 0)
        if (const auto around = find_reserved_cell(id, home.x, home.y, true, kHomeSearch, false)) origin = *around;

    const std::uint8_t kind = economy::site_kind_of_variant(chain.variant);
    std::optional<std::pair<std::uint16_t, std::uint32_t>> best;
    for (const auto& [sid, r] : rts.resources.resources) {
        if (site_kind(r) != kind || r.amount <= 9 || rts.claimed_resources.contains(sid)) continue;
        const std::uint32_t d = work::octile(origin, r.cell);
        if (d > kSiteReach || (best && d >= best->second)) continue;
        if (has_stand_cell(*this, r.cell, sector)) best = {sid, d};
    }
    if (best) {
        const Cell at = rts.resources.resources.at(best->first).cell;
        if (const auto stand = free_cell_beside(id, at.x, at.y); stand && route_within(origin, *stand)) {
            rts.claimed_resources.insert(best->first);
            WorkerData& s = rts.workers[id];
            s.target = best->first;
            s.work = 0;
            s.phase = 0;
            set_figure_task(id, chain.to_site, chain.walk_flags, work::target(best->first, work::kTargetObject), stand->x,
                            stand->y, 0, 0);
            return;
        }
    }
    if (work::octile(own, home) < kHomeWait) {
        idle_in_place(id);
        return;
    }
    set_figure_task(id, chain.carry, 0, 0, home.x, home.y, 0, 0);
}

void World::gather_stroke(std::uint16_t id, const GatherChain& chain) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return;
    WorkerData& s = rts.workers[id];
    if (s.phase == 0) {
        s.work = work::add_sat(s.work, economy::work_per_stroke(f->kind));
        if (s.work >= tuning.work_needed) s.phase = 1;
        rearm_job(id);
        return;
    }
    rts.claimed_resources.erase(s.target);
    const auto site = rts.resources.resources.find(s.target);
    if (site == rts.resources.resources.end() || site->second.amount < kTake) {
        s.work = 0;
        s.phase = 0;
        gather_next_site(id, chain);
        return;
    }
    const std::uint16_t before = site->second.amount;
    site->second.amount = static_cast<std::uint16_t>(before - kTake);
    const std::uint8_t goods = goods_of(site->second, chain.variant);
    s.work = 0;
    s.phase = 0;
    if (chain.variant == 0 && before < 2 * kTake) remove_resource_object(s.target);
    FigureRecord* g = figure(id);
    if (g == nullptr) return;
    g->good = goods;

    const std::uint16_t workplace = g->building;
    const BuildingRecord* home = work::building(*this, workplace);
    if (g->kind != 2 && home != nullptr) {
        std::uint16_t to = workplace;
        std::uint16_t walk = chain.carry;
        const std::uint8_t race = work::engine_race(*this, g->race);
        if (const auto kind = processing_building(chain.variant, race, work::engine_building(*this, home->kind))) {
            const auto [found, store] =
                pick_nearest_entry(home->cell.x, home->cell.y, work::race_building(*this, g->race, *kind), g->owner);
            if (found != 0) {
                to = store;
                walk = chain.carry_far;
            }
        }
        if (const auto cell = engines->building_entry_cell(*this, id, to)) {
            rts.workers[id].deliver_to = to;
            set_figure_task(id, walk, 0, work::target(to, work::kTargetBuilding), cell->x, cell->y, 0, 1);
            return;
        }
    }
    carry_to_monument(*this, id, chain);
}

void World::count_delivery(std::uint16_t id, std::uint8_t variant) {
    const FigureRecord* f = figure(id);
    if (f == nullptr || f->good == 0) return;
    const auto entry = rts.workers.find(id);
    if (entry == rts.workers.end()) return;
    const std::uint16_t to = entry->second.deliver_to;
    const BuildingRecord* b = work::building(*this, to);
    if (b == nullptr || !delivery_counts(variant, work::engine_building(*this, b->kind))) return;
    BuildingData& d = rts.building_data[to];
    d.loads = work::add_sat(d.loads, 1);
}

void World::deliver_goods(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr || f->good == 0) return;
    std::uint8_t goods = f->good;
    f->good = 0;
    if (goods == 9 || goods == 11 || goods == 15 || goods == 16) goods = 5;
    if (goods == 3) goods = 1;
    credit_stock(f->owner, f->race, goods);
}

}  // namespace ks::game
