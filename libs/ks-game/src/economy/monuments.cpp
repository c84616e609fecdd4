// The economy phase of the world step (production and monument power, fields, regrowth, young
// trees, the monuments' production queues), monument production orders, the player caps and
// army levels, and new workers.
//
// Production times scaled by power are computed in 64 bits and capped at 65535 ticks. Workers
// of a party are marked in `rts.party_bytes` (bit 0 races 1..3, bit 1 the others).
#include <algorithm>
#include <array>
#include <limits>

#include "economy/economy_common.hpp"
#include "ks/game/economy/economy.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

constexpr std::size_t kQueueLimit = 7;
constexpr std::uint32_t kPowerFull = 10000;
constexpr std::uint32_t kWorkerPower = 400;
constexpr std::uint32_t kHeroPower = 1000;
constexpr std::uint32_t kPowerRegen = 100;
constexpr std::uint64_t kFieldPeriod = 60;
constexpr std::uint8_t kFieldRipe = 120;
constexpr std::uint64_t kTreePeriod = 150;
constexpr std::uint32_t kTreeStep = 60;
constexpr std::uint16_t kFieldCellFlags = 0x0024;
constexpr std::uint16_t kDefaultWorkerUnit = 137;
constexpr std::uint16_t kNoBlockTime = 30;
constexpr std::uint16_t kWalkJob = 38;

// The three main building kinds of races 1..6, in rising rank.
constexpr std::array<std::array<std::uint8_t, 3>, 6> kMainBuildings = {{
    {2, 1, 3}, {41, 42, 43}, {20, 21, 22}, {73, 74, 76}, {58, 59, 60}, {85, 86, 87},
}};

std::uint16_t cap16(std::uint64_t v) {
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint16_t>::max()));
}

std::uint8_t side_of(std::uint8_t race) { return race >= 1 && race <= 3 ? 0 : 1; }

std::optional<std::array<std::uint8_t, 3>> main_buildings(std::uint8_t race) {
    if (race < 1 || race > 6) return std::nullopt;
    return kMainBuildings[race - 1u];
}

bool has_finished(const World& w, std::uint16_t player, std::uint8_t kind) {
    return std::any_of(w.rts.building_records.begin(), w.rts.building_records.end(), [&](const auto& e) {
        return e.second.owner == player && e.second.kind == kind && (e.second.flags & work::kFinished) != 0;
    });
}

// The race of a monument: the race whose entry names its kind, else by the race monuments.
std::uint8_t monument_race(const World& w, const Monument& m) {
    if (const EngineIdMap* ids = work::id_map(w))
        for (const auto& [race, entry] : ids->races)
            if (entry.monument_object == m.kind) return race;
    constexpr std::array<std::uint8_t, 6> kByKind = {1, 2, 3, 6, 5, 4};
    if (m.kind >= 771 && m.kind <= 776) return kByKind[m.kind - 771u];
    return 1;
}

std::pair<std::uint32_t, std::uint32_t>& power_entry(World& w, std::uint16_t player) {
    return w.rts.rune_power.try_emplace(player, kPowerFull, kPowerFull).first->second;
}

void spend_power(World& w, std::uint16_t player, std::uint32_t amount) {
    auto& p = power_entry(w, player);
    p.first = p.first > amount ? p.first - amount : 0;
}

void give_power(World& w, std::uint16_t player, std::uint32_t amount) {
    auto& p = power_entry(w, player);
    p.first = std::min(p.first + amount, p.second);
}

// The power divisor of a player: current power in percent, 5..255 (100 without an entry).
std::uint64_t power_divisor(const World& w, std::uint16_t player) {
    const auto it = w.rts.rune_power.find(player);
    if (it == w.rts.rune_power.end()) return 100;
    return std::clamp<std::uint64_t>(std::uint64_t{it->second.first} * 100 / kPowerFull, 5, 255);
}

std::uint32_t production_ms(const World& w, std::uint16_t unit) {
    const EngineIdMap* ids = work::id_map(w);
    if (ids == nullptr) return kNoBlockTime * 100u;
    const auto it = ids->unit_production.find(unit);
    return it == ids->unit_production.end() ? 0 : it->second.time;
}

bool counted_worker(const World& w, const FigureRecord& f, std::uint16_t player, std::uint8_t race) {
    if (f.removed() || f.owner != player || f.race != race) return false;
    if ((f.state_flags & (figure_flags::kDead | figure_flags::kInBuilding)) != 0) return false;
    if (f.kind >= 9 && f.kind <= 12) return false;
    const EngineIdMap* ids = work::id_map(w);
    const std::uint16_t unit = ids == nullptr ? f.unit : ids->engine_id_u16(f.unit);
    return !(unit == 1047 || unit == 1079 || (unit >= 1098 && unit <= 1101) || (unit >= 2220 && unit <= 2225) ||
             (unit >= 2281 && unit <= 2286));
}

void mark_worker(World& w, std::uint16_t player, std::uint8_t race) {
    std::uint8_t& mark = w.rts.party_bytes[player];
    mark = static_cast<std::uint8_t>(mark | (side_of(race) == 0 ? 1 : 2));
}

// A hidden figure of the unit for a production entry.
std::optional<std::uint16_t> make_hidden(World& w, std::uint16_t unit, std::uint16_t player, std::uint8_t race,
                                         Cell at, bool worker) {
    const auto [made, id] = w.spawn_unit(unit, at.x, at.y, player);
    if (!made) return std::nullopt;
    FigureRecord* f = w.figure(id);
    f->race = race;
    if (worker) f->kind = 2;
    f->state_flags |= figure_flags::kInactive;
    return id;
}

void remove_waiting_figure(World& w, std::uint16_t id) {
    FigureRecord* f = w.figure(id);
    if (f == nullptr || (f->state_flags & figure_flags::kInactive) == 0) return;
    w.job_step_105(id);
}

void refund(World& w, std::uint16_t player, std::uint8_t race, const Production& e) {
    const auto* unit = std::get_if<production::Unit>(&e.item);
    const EngineIdMap* ids = work::id_map(w);
    if (unit == nullptr || ids == nullptr) return;
    const auto row = ids->army_units.find(unit->row);
    if (row == ids->army_units.end()) return;
    auto& stock = w.rts.owner_stocks[player].blocks[side_of(race)];
    for (const GoodAmount& g : row->second.costs)
        if (g.good < OwnerStock::kGoods) stock[g.good] = work::add_sat(stock[g.good], g.amount);
}

void grow_fields(World& w) {
    auto& plots = w.rts.resources.field_plots;
    for (std::size_t i = 0; i < plots.size();) {
        const std::uint16_t id = plots[i];
        const auto it = w.rts.resources.resources.find(id);
        if (it != w.rts.resources.resources.end()) {
            it->second.size = work::add_sat(it->second.size, 1);
            if (it->second.size <= kFieldRipe) {
                ++i;
                continue;
            }
        }
        w.rts.resources.used.erase(id);
        if (it != w.rts.resources.resources.end()) {
            const Cell c = it->second.cell;
            w.rts.resources.resources.erase(it);
            w.rts.claimed_resources.erase(id);
            if (const auto flags = w.grid.cell_flags(c.x, c.y)) {
                w.grid.set_flags(c.x, c.y, static_cast<std::uint16_t>(*flags & ~kFieldCellFlags));
                w.refresh_cells_in_rect(c.x, c.y, c.x, c.y);
            }
        }
        plots.erase(plots.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void grow_trees(World& w) {
    auto& trees = w.rts.resources.trees;
    for (std::size_t i = 0; i < trees.size();) {
        TreeRegrowth& e = trees[i];
        if (e.object == 0) {
            if (e.countdown > kTreeStep) {
                e.countdown -= kTreeStep;
                ++i;
                continue;
            }
            e.countdown = 0;
            if (!w.tree_cell_free(e.cell.x, e.cell.y)) {
                ++i;
                continue;
            }
            const auto angle = static_cast<std::uint16_t>(w.rng.roll(360));
            const TreeRegrowth entry = e;
            const auto placed = w.place_resource_object(entry.kind, entry.cell.x, entry.cell.y, angle, 1);
            // Placing may have added or moved entries; find this one again by its cell.
            const auto again = std::find_if(trees.begin(), trees.end(), [&](const TreeRegrowth& t) {
                return t.cell == entry.cell && t.object == 0;
            });
            if (placed) {
                const auto r = w.rts.resources.resources.find(*placed);
                if (r != w.rts.resources.resources.end()) r->second.flags |= 1;
                if (again != trees.end()) again->object = *placed;
            }
            ++i;
            continue;
        }
        const auto it = w.rts.resources.resources.find(e.object);
        if (it == w.rts.resources.resources.end()) {
            ++i;
            continue;
        }
        ResourceObject& r = it->second;
        r.size = work::add_sat(r.size, 1);
        std::uint32_t amount = (std::uint32_t{r.max} * r.size / 100 + 5) / 10 * 10;
        amount = std::min<std::uint32_t>(amount, 0xFFFF);
        r.amount = static_cast<std::uint16_t>(amount == 0 ? 10 : amount);
        if (r.size < 100) {
            ++i;
            continue;
        }
        trees.erase(trees.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void complete(World& w, std::uint16_t mid, const Production& e) {
    Monument& m = w.rts.monuments.at(mid);
    FigureRecord* f = w.figure(e.figure);
    if (f == nullptr) return;
    f->cell = m.cell;
    f->second_cell = Cell{};
    f->state_flags = (f->state_flags & ~figure_flags::kInactive) | figure_flags::kRestart;
    Cell to = m.cell;
    if (m.exit) to = w.find_reserved_cell(e.figure, m.exit->x, m.exit->y, false, 15, true).value_or(*m.exit);
    const std::uint16_t owner = m.owner;
    w.set_figure_task(e.figure, kWalkJob, 0, 0, to.x, to.y, 0, 0);
    w.rts.economy_out.emplace_back(economy::Produced{owner, e.figure});
    if (owner >= 1 && owner <= 65534) {
        auto& made = w.player_stats.entry(owner).created_units;
        made = work::add_sat(made, 1);
    }
}

void run_monuments(World& w) {
    std::vector<std::uint16_t> ids;
    for (const auto& [mid, m] : w.rts.monuments)
        if (m.owner != 0) ids.push_back(mid);
    for (std::uint16_t mid : ids) {
        auto it = w.rts.monuments.find(mid);
        if (it == w.rts.monuments.end()) continue;
        Monument& m = it->second;
        while (m.progress == 0 && !m.queue.empty()) {
            const Production& e = m.queue.front();
            std::uint64_t t = std::min<std::uint64_t>(production_ms(w, e.creo) / 100, 0xFFFF);
            if (std::holds_alternative<production::Worker>(e.item)) {
                t = std::min<std::uint64_t>(t * 100 / power_divisor(w, m.owner), 0xFFFF);
                spend_power(w, m.owner, kWorkerPower);
            } else if (std::holds_alternative<production::Hero>(e.item)) {
                t = std::max<std::uint64_t>(std::min<std::uint64_t>(t * 100 / power_divisor(w, m.owner), 0xFFFF), 1);
                spend_power(w, m.owner, kHeroPower);
            }
            m.progress = m.duration = cap16(std::max<std::uint64_t>(t, 1));
        }
        if (m.progress == 0) continue;
        if (--m.progress != 0 || m.queue.empty()) continue;
        const Production e = m.queue.front();
        m.queue.pop_front();
        complete(w, mid, e);
    }
}

}  // namespace

void World::step_economy() {
    const std::uint64_t period = std::max<std::uint64_t>(tuning.power_regen_period, 1);
    if (tick % period == 0)
        for (auto& [player, p] : rts.rune_power) p.first = std::min(p.first + kPowerRegen, p.second);
    for (auto& [mid, m] : rts.monuments) {
        const std::uint16_t c = m.timer;
        m.timer = c == 0 ? 0 : static_cast<std::uint16_t>(c - 1);
        if (c > 1) continue;
        m.timer = tuning.slot_timer;
        const std::uint16_t step = std::max<std::uint16_t>(static_cast<std::uint16_t>(m.power_max / 50), 1);
        m.power = std::min(work::add_sat(m.power, step), m.power_max);
    }
    if (tick % kFieldPeriod == 0 && !rts.resources.field_plots.empty()) grow_fields(*this);
    rts.resources.regrow();
    if (tick % kTreePeriod == 0 && !rts.resources.trees.empty()) grow_trees(*this);
    run_monuments(*this);
}

ProduceAnswer World::order_production(std::uint16_t player, std::uint16_t monument, const ProductionItem& item) {
    using economy::ProduceRefusal;
    const auto refuse = [](ProduceRefusal r) { return ProduceAnswer{0, r}; };
    const auto it = rts.monuments.find(monument);
    if (it == rts.monuments.end()) return refuse(ProduceRefusal::NoSuchMonument);
    if (it->second.owner != player) return refuse(ProduceRefusal::NotOwner);
    if (it->second.queue.size() >= kQueueLimit) return refuse(ProduceRefusal::QueueFull);
    if (std::holds_alternative<production::Hero>(item)) return refuse(ProduceRefusal::UnknownUnit);
    const std::uint8_t race = monument_race(*this, it->second);
    const std::uint16_t worker = worker_unit(player, race);
    const EngineIdMap* ids = work::id_map(*this);
    const auto race_of_unit = [&](std::uint16_t unit) {
        if (ids == nullptr) return race;
        const auto r = ids->unit_races.find(unit);
        return r == ids->unit_races.end() || r->second == 0 ? race : r->second;
    };
    const Cell at = it->second.cell;
    std::optional<std::uint16_t> made;
    std::uint16_t creo = worker;
    if (std::holds_alternative<production::Worker>(item)) {
        const std::uint8_t r = race_of_unit(worker);
        std::size_t count = 0;
        for (const auto& [fid, f] : figures)
            if (counted_worker(*this, f, player, r)) ++count;
        if (count >= worker_cap(player, r)) return refuse(ProduceRefusal::TooManyWorkers);
        made = make_hidden(*this, worker, player, r, at, true);
        if (!made) return refuse(ProduceRefusal::NoFreeSlot);
        mark_worker(*this, player, r);
    } else {
        const auto& unit = std::get<production::Unit>(item);
        if (ids == nullptr) return refuse(ProduceRefusal::UnknownUnit);
        const auto row = ids->army_units.find(unit.row);
        if (row == ids->army_units.end()) return refuse(ProduceRefusal::UnknownUnit);
        creo = row->second.unit != 0 ? row->second.unit : worker;
        const std::uint8_t r = race_of_unit(creo);
        const std::uint8_t side = side_of(r);
        std::size_t army = 0;
        for (const auto& [fid, f] : figures)
            if (!f.removed() && !f.dead() && f.owner == player && f.kind >= 9 && f.kind <= 12 && side_of(f.race) == side)
                ++army;
        const auto level = army_levels.find({player, side});
        if (army >= economy::army_cap_of_level(level == army_levels.end() ? 0 : level->second))
            return refuse(ProduceRefusal::ArmyFull);
        auto& stock = rts.owner_stocks[player].blocks[side];
        for (const GoodAmount& g : row->second.costs)
            if ((g.good < OwnerStock::kGoods ? stock[g.good] : 0) < g.amount) return refuse(ProduceRefusal::CannotAfford);
        made = make_hidden(*this, creo, player, r, at, false);
        if (!made) return refuse(ProduceRefusal::NoFreeSlot);
        for (const GoodAmount& g : row->second.costs)
            if (g.good < OwnerStock::kGoods) stock[g.good] = stock[g.good] > g.amount ? stock[g.good] - g.amount : 0;
    }
    rts.monuments.at(monument).queue.push_back(Production{item, *made, creo, 0});
    return ProduceAnswer{*made, std::nullopt};
}

bool World::cancel_last_production(std::uint16_t player, std::uint16_t monument) {
    const auto it = rts.monuments.find(monument);
    if (it == rts.monuments.end() || it->second.owner != player || it->second.queue.empty()) return false;
    Monument& m = it->second;
    const Production e = m.queue.back();
    m.queue.pop_back();
    const bool running = m.queue.empty() && m.progress != 0;
    if (running) m.progress = 0;
    if (running && std::holds_alternative<production::Worker>(e.item)) give_power(*this, player, kWorkerPower);
    if (const auto* hero = std::get_if<production::Hero>(&e.item)) {
        if (running) give_power(*this, player, kHeroPower);
        hero_figures.erase({player, hero->place});
    }
    refund(*this, player, monument_race(*this, m), e);
    remove_waiting_figure(*this, e.figure);
    return true;
}

std::uint16_t World::worker_cap(std::uint16_t player, std::uint8_t race) const {
    const auto kinds = main_buildings(race);
    if (!kinds || rts.building_records.empty()) return 20;
    if (has_finished(*this, player, (*kinds)[2])) return 50;
    if (has_finished(*this, player, (*kinds)[1])) return 40;
    if (has_finished(*this, player, (*kinds)[0])) return 30;
    return 20;
}

std::uint8_t World::army_level_cap(std::uint16_t player, std::uint8_t race) const {
    const auto kinds = main_buildings(race);
    if (!kinds) return 0;
    if (has_finished(*this, player, (*kinds)[2])) return 9;
    if (has_finished(*this, player, (*kinds)[1])) return 6;
    if (has_finished(*this, player, (*kinds)[0])) return 4;
    return 0;
}

bool World::raise_army_level(std::uint16_t player, std::uint8_t side, std::uint8_t level) {
    if (level > 9 || side > 1) return false;
    const auto held = army_levels.find({player, side});
    if (held == army_levels.end() ? level == 0 : held->second >= level) return false;
    const std::uint16_t cost = economy::army_level_cost(level);
    const auto stock = rts.owner_stocks.find(player);
    if (stock == rts.owner_stocks.end() || stock->second.blocks[side][OwnerStock::kFood] < cost) return false;
    stock->second.blocks[side][OwnerStock::kFood] -= cost;
    army_levels[{player, side}] = level;
    return true;
}

std::uint16_t World::worker_unit(std::uint16_t /*player*/, std::uint8_t /*race*/) const {
    // The identity tables carry no per-race worker unit: every race gets the default one.
    return kDefaultWorkerUnit;
}

std::optional<std::uint16_t> World::spawn_worker(std::uint16_t player, std::uint8_t race, Cell near) {
    const auto cell = free_cell_near(near.x, near.y, 0, tuning.bind_search_radius);
    if (!cell) return std::nullopt;
    const auto [made, id] = spawn_unit(worker_unit(player, race), cell->x, cell->y, player);
    if (!made) return std::nullopt;
    FigureRecord* f = figure(id);
    f->race = race;
    f->kind = 2;
    mark_worker(*this, player, race);
    return id;
}

}  // namespace ks::game
