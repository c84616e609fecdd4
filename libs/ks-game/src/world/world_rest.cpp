// Phase 10, the rest of the tick: hero slots, farming, the tick roll and the weather, building
// removal, stale load reservations, the worker top-up, upgrades, visual effects, loot drops and
// links, and respawns, in that order; each sub-pass sees the effects of the ones before it.
//
// The tick roll is the step's only draw from the world generator. A building whose worker
// limit is 0 asks for no workers (asking for "all the units there are" would never end), and
// the production engine never sizes anything by the number asked for.
#include <algorithm>
#include <vector>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "world_phases.hpp"

namespace ks::game {

namespace {

constexpr std::uint16_t kJobWorkA = 17;
constexpr std::uint16_t kJobWorkB = 18;
constexpr std::uint16_t kJobCorpse = 124;
constexpr std::uint16_t kJobCorpseLoot = 137;

void close_hero_slots(World& w) {
    for (auto it = w.hero_figures.begin(); it != w.hero_figures.end();) {
        const FigureRecord* f = w.figure(it->second);
        if (f == nullptr || f->removed() || f->dead() || f->kind != 9) {
            w.hero_out.push_back(hero::Died{it->first.first, it->first.second, it->second});
            it = w.hero_figures.erase(it);
        } else {
            ++it;
        }
    }
}

// The tick's percent roll of the world generator.
void roll_tick(World& w) {
    w.tick_roll = static_cast<std::uint8_t>(w.rng.roll(100));
}

void roll_weather(World& w) {
    WeatherScheduler& ws = w.weather;
    const auto now = static_cast<std::uint32_t>(w.tick);
    if (ws.next_roll_step > now) return;
    std::uint32_t r = w.tick_roll;
    bool taken = false;
    for (std::size_t i = 0; i < ws.roulette.size(); ++i) {
        if (r <= ws.roulette[i]) {
            ws.slot = static_cast<std::uint8_t>(i);
            taken = true;
            break;
        }
        r -= ws.roulette[i];
    }
    if (!taken) ws.slot = 0;
    const std::uint32_t spread = ws.max_spacing > ws.min_spacing ? ws.max_spacing - ws.min_spacing : 0;
    ws.last_roll_step = now;
    ws.next_roll_step = now + ws.min_spacing + r * spread / 100 + 300;
}

void erase_reservations_of(World& w, std::uint16_t building) {
    auto& res = w.rts.load_reservations;
    for (auto it = res.lower_bound({building, 0, 0});
         it != res.end() && std::get<0>(it->first) == building;) {
        it = res.erase(it);
    }
}

void remove_buildings(World& w) {
    std::vector<std::uint16_t> due;
    for (const auto& [id, at] : w.rts.removal_ticks) {
        if (at <= w.tick) due.push_back(id);
    }
    for (std::uint16_t id : due) {
        w.rts.removal_ticks.erase(id);
        auto rec = w.rts.building_records.find(id);
        if (rec == w.rts.building_records.end()) continue;
        const BuildingRecord b = rec->second;
        std::int32_t x0 = b.cell.x, y0 = b.cell.y, x1 = b.cell.x, y1 = b.cell.y;
        for (const FootprintOffset& off : w.engines->building_footprint(w, b.kind, b.angle)) {
            const std::int32_t x = b.cell.x + off.dx;
            const std::int32_t y = b.cell.y + off.dy;
            if (x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF) continue;
            const auto cx = static_cast<std::uint16_t>(x);
            const auto cy = static_cast<std::uint16_t>(y);
            auto flags = w.grid.cell_flags(cx, cy);
            if (!flags) continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
            if (cx == b.cell.x && cy == b.cell.y) {
                w.grid.set_flags(cx, cy, *flags & 0xDFF8);
            } else if (*flags & 0x2) {
                w.grid.set_flags(cx, cy, *flags & 0xDFF9);
            }
        }
        w.refresh_cells_in_rect(Area{Cell{static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0)},
                    Cell{static_cast<std::uint16_t>(x1), static_cast<std::uint16_t>(y1)}});
        w.push_event(event::BuildingRemoved{id, b.owner, b.kind});
        erase_reservations_of(w, id);
        w.buildings.by_index.erase(id);
        w.rts.building_records.erase(id);
    }
}

// Frees the slot at (x, y) in a building's slot block (x, y, facing, holder per 7-byte record).
void clear_slot(std::vector<std::uint8_t>& carried, std::uint16_t x, std::uint16_t y) {
    if (carried.size() < 6) return;
    const std::size_t count = carried[4] | (std::size_t{carried[5]} << 8);
    if (carried.size() < 6 + count * 7) return;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + i * 7;
        const std::uint16_t sx = static_cast<std::uint16_t>(carried[at] | carried[at + 1] << 8);
        const std::uint16_t sy = static_cast<std::uint16_t>(carried[at + 2] | carried[at + 3] << 8);
        if (sx == x && sy == y) {
            carried[at + 5] = 0;
            carried[at + 6] = 0;
        }
    }
}

// A slot claim (building, x, y) -> holder lasts while the holder is live and aims at the building.
void drop_stale_reservations(World& w) {
    auto& res = w.rts.load_reservations;
    for (auto it = res.begin(); it != res.end();) {
        const auto [building, x, y] = it->first;
        if (w.holds_slot_of(it->second, building)) {
            ++it;
            continue;
        }
        auto rec = w.rts.building_records.find(building);
        if (rec != w.rts.building_records.end()) clear_slot(rec->second.carried, x, y);
        it = res.erase(it);
    }
    for (auto it = w.rts.top_up_exempt.begin(); it != w.rts.top_up_exempt.end();) {
        if (w.rts.building_records.count(*it) == 0) {
            it = w.rts.top_up_exempt.erase(it);
        } else {
            ++it;
        }
    }
}

void top_up_workers(World& w) {
    if (w.rts.top_up_hold != 0) return;
    std::vector<std::uint16_t> ids;
    for (const auto& [id, b] : w.rts.building_records) {
        if ((b.flags & 1u) == 0 && w.rts.top_up_exempt.count(id) == 0) ids.push_back(id);
    }
    for (std::uint16_t id : ids) {
        auto rec = w.rts.building_records.find(id);
        if (rec == w.rts.building_records.end()) continue;
        const BuildingRecord b = rec->second;
        std::uint64_t limit = 0;
        if (auto slots = w.engines->building_slots(w, id); slots && !slots->empty()) {
            limit = std::min<std::uint64_t>(slots->size(), 255);
        } else {
            limit = w.engines->building_type_size(w, b.kind);
        }
        // A limit of 0 means the building takes no workers.
        if (limit == 0) continue;
        std::uint64_t workers = 0;
        for (const auto& [fid, f] : w.figures) {
            if ((f.job == kJobWorkA || f.job == kJobWorkB) && f.building == id) ++workers;
        }
        if (workers >= limit) continue;
        std::vector<std::uint16_t> made = w.engines->produce_units(w, b.owner, b.cell, limit - workers);
        if (!made.empty()) w.engines->settle_produced_units(w, made, id);
    }
}

// Per engine race 1..6.
constexpr std::array<std::uint16_t, 6> kImprovementUpgrade = {43, 45, 44, 47, 46, 48};
constexpr std::array<std::uint16_t, 6> kImprovedHero = {2284, 2282, 2283, 2286, 2285, 2281};
constexpr std::array<std::uint16_t, 6> kBasicHero = {1099, 1100, 1079, 1098, 1047, 1101};
constexpr std::array<std::uint16_t, 6> kHeroUpgrade = {1, 13, 7, 25, 19, 31};
constexpr std::array<std::uint16_t, 6> kSummonUnits = {2223, 2221, 2222, 2225, 2224, 2220};
constexpr std::array<std::uint16_t, 6> kSingleUnits = {2236, 2239, 2238, 2245, 2244, 2249};
constexpr std::uint16_t kSpawnHero = 183;
constexpr std::uint16_t kSpawnSummon = 166;

void finish_upgrade(World& w, std::uint16_t building, BuildingUpgrade up) {
    auto rec = w.rts.building_records.find(building);
    if (rec == w.rts.building_records.end()) return;
    const std::uint16_t p = rec->second.owner;
    const std::uint8_t r = rec->second.race;
    const Cell cell = rec->second.cell;
    const std::uint16_t u = up.upgrade;
    if (auto held = w.rts.party_upgrades.find(p); held != w.rts.party_upgrades.end()) {
        held->second.insert_or_assign(u, 1);
    }
    w.rts.economy_out.push_back(economy::UpgradeDone{p, building, u});
    // Upgrades and races added by the data act as the base ones they borrow from; what is
    // created or taken back is the race's own unit or upgrade for the base id.
    const EngineIdMap* ids = w.engine_ids.get();
    const std::uint16_t ue = ids ? ids->engine_upgrade_id(u) : u;
    const std::uint8_t re = ids ? ids->race_byte(r) : r;
    auto own_unit = [&](std::uint16_t unit) { return ids ? ids->race_unit(r, unit) : unit; };
    auto own_upgrade = [&](std::uint16_t upgrade) { return ids ? ids->race_lookup(r, upgrade) : upgrade; };
    auto engine_unit = [&](std::uint16_t unit) { return ids ? ids->engine_id_u16(unit) : unit; };
    const bool race_ok = re >= 1 && re <= 6;
    const std::size_t ri = race_ok ? re - 1u : 0;
    auto holds = [&](std::uint16_t upgrade) {
        auto it = w.rts.party_upgrades.find(p);
        return it != w.rts.party_upgrades.end() && it->second.count(upgrade) != 0;
    };
    auto drop = [&](std::uint16_t upgrade) {
        auto it = w.rts.party_upgrades.find(p);
        if (it != w.rts.party_upgrades.end()) it->second.erase(upgrade);
    };
    if (ue == 1 || ue == 7 || ue == 13 || ue == 19 || ue == 25 || ue == 31) {
        if (!race_ok) return;
        const bool improved = holds(own_upgrade(kImprovementUpgrade[ri]));
        const std::uint16_t unit = own_unit(improved ? kImprovedHero[ri] : kBasicHero[ri]);
        w.spawn_unit_near(p, r, unit, cell.x, cell.y, kSpawnHero);
    } else if (ue >= 43 && ue <= 48) {
        if (!race_ok) return;
        bool has_hero = false;
        for (const auto& [id, f] : w.figures) {
            if (f.owner != p || f.dead() || f.race != r) continue;
            const std::uint16_t unit = engine_unit(f.unit);
            if (unit == kBasicHero[ri] || unit == kImprovedHero[ri]) {
                has_hero = true;
                break;
            }
        }
        if (!has_hero) drop(own_upgrade(kHeroUpgrade[ri]));
    } else if ((ue >= 37 && ue <= 42) || (ue >= 49 && ue <= 54)) {
        if (race_ok) {
            const bool single = ue >= 49;
            const std::uint16_t unit = own_unit(single ? kSingleUnits[ri] : kSummonUnits[ri]);
            const unsigned count = single ? 1u : up.summons;
            for (unsigned i = 0; i < count; ++i)
                w.spawn_unit_near(p, r, unit, cell.x, cell.y, kSpawnSummon);
        }
        drop(u);
        auto again = w.rts.building_records.find(building);
        if (again != w.rts.building_records.end()) again->second.flags &= static_cast<std::uint8_t>(~4u);
    }
}

void run_upgrades(World& w) {
    std::vector<std::uint16_t> done;
    for (auto& [id, up] : w.rts.upgrades) {
        if (up.ticks > 0) --up.ticks;
        if (up.ticks <= 1) done.push_back(id);
    }
    for (std::uint16_t id : done) {
        auto it = w.rts.upgrades.find(id);
        const BuildingUpgrade up = it->second;
        w.rts.upgrades.erase(it);
        finish_upgrade(w, id, up);
    }
}

void retire_effects(World& w) {
    for (auto& [n, e] : w.visual_effects.records) {
        if (w.effect_endpoint_gone(e)) e.stopped = w.tick;
    }
    for (auto it = w.visual_effects.records.begin(); it != w.visual_effects.records.end();) {
        const VisualEffect& e = it->second;
        const bool ended = e.length != 0 && w.tick >= e.start + e.length;
        const bool stopped_long = e.stopped && w.tick >= *e.stopped + 30;
        if (ended || stopped_long) {
            it = w.visual_effects.records.erase(it);
        } else {
            ++it;
        }
    }
}

std::uint16_t whole_ticks(const JobTable& jobs, std::size_t job, std::uint16_t fallback) {
    const std::uint16_t t = jobs.ticks(job);
    return t == 0 ? fallback : t;
}

void drop_loot(World& w) {
    std::vector<PendingDrop> due;
    std::vector<PendingDrop> later;
    for (PendingDrop& d : w.pending_drops) (d.due <= w.tick ? due : later).push_back(std::move(d));
    w.pending_drops = std::move(later);
    const std::int32_t t124 = whole_ticks(w.jobs, kJobCorpse, 300);
    const std::int32_t t137 = whole_ticks(w.jobs, kJobCorpseLoot, 3600);
    for (PendingDrop& d : due) {
        FigureRecord* f = w.figure(d.corpse);
        if (f == nullptr || f->removed()) continue;
        f->state_flags |= figure_flags::kHasLoot;
        if (d.keep == 1) f->job_flags |= 0x8;
        if (f->job == kJobCorpse) {
            f->job = kJobCorpseLoot;
            const std::int32_t t = std::max(0, t137 - std::max(0, t124 - std::int32_t{f->job_timer}));
            f->job_timer = static_cast<std::uint16_t>(t);
            f->job_carry = 0;
            f->job_length = static_cast<std::uint16_t>(t);
            f->job_rate = 0;
        }
        w.loot_out.push_back(loot::Dropped{d.corpse, std::move(d.items)});
    }
}

void settle_loot_links(World& w) {
    for (auto it = w.loot_links.begin(); it != w.loot_links.end();) {
        const std::uint16_t looter = it->first;
        const std::uint16_t corpse = it->second;
        const FigureRecord* a = w.figure(looter);
        const FigureRecord* c = w.figure(corpse);
        if (a == nullptr || c == nullptr || (c->state_flags & figure_flags::kHasLoot) == 0 || a->dead()) {
            it = w.loot_links.erase(it);
            continue;
        }
        const std::uint32_t dx = a->cell.x > c->cell.x ? a->cell.x - c->cell.x : c->cell.x - a->cell.x;
        const std::uint32_t dy = a->cell.y > c->cell.y ? a->cell.y - c->cell.y : c->cell.y - a->cell.y;
        if (std::max(dx, dy) > w.tuning.loot_reach) {
            ++it;
            continue;
        }
        it = w.loot_links.erase(it);
        if (w.loot_hand_over != 0) {
            w.loot_pairs.emplace_back(looter, corpse);
        } else {
            w.engines->take_loot(w, looter, corpse);
        }
    }
}

void run_respawns(World& w) {
    if (auto avatar = w.party_avatar(1)) {
        const FigureRecord* f = w.figure(*avatar);
        const bool listed = std::any_of(w.respawns.begin(), w.respawns.end(),
                                        [&](const PendingRespawn& r) { return r.player == f->owner; });
        if (f->dead() && !listed) w.respawns.push_back({1, w.tick + w.tuning.respawn_heartbeat_ticks, 0});
    }
    std::vector<PendingRespawn> next;
    for (const PendingRespawn& r : w.respawns) {
        if (r.due > w.tick) {
            next.push_back(r);
            continue;
        }
        if (r.requested == 1) {
            std::optional<BindPoint> bind;
            if (r.player == 1) {
                if (!w.bind_points.empty()) bind = w.bind_points.back();
            } else if (auto m = w.markers.find(r.player); m != w.markers.end() && !m->second.empty()) {
                bind = m->second.back();
            }
            if (bind && bind->platform != w.platform) {
                w.engines->death_penalty(w, r.player);
                w.remote_respawns.emplace_back(r.player, *bind);
                continue;
            }
        }
        if (auto cell = w.engines->respawn_avatar(w, r.player)) {
            w.out_cells.emplace_back(r.player, *cell);
        } else {
            w.out_ids.push_back(r.player);
            next.push_back({r.player, w.tick + w.tuning.respawn_heartbeat_ticks, 0});
        }
    }
    w.respawns = std::move(next);
}

}  // namespace

void rest_phase(World& w) {
    close_hero_slots(w);
    w.engines->step_farming(w);
    roll_tick(w);
    roll_weather(w);
    remove_buildings(w);
    drop_stale_reservations(w);
    top_up_workers(w);
    run_upgrades(w);
    retire_effects(w);
    drop_loot(w);
    settle_loot_links(w);
    run_respawns(w);
}

}  // namespace ks::game
