// Phase 8: figure bonus flags, regeneration, the start protection and the delivery of shots.
//
// Regeneration handles each figure once every 64 ticks, spread by figure id (id & 63 = tick &
// 63). Figures of a player's economy races pay food for each pulse of life or mana from their
// party's fractional food pool, topped up one whole food at a time from the party's store (only
// for a pulse that food then pays); others regenerate freely. In the first 10200 ticks, every
// 16th tick, monuments fire at heroes of hostile parties nearby; the shots land 15 ticks later.
#include <algorithm>
#include <set>
#include <vector>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "world_phases.hpp"

namespace ks::game {

namespace {

constexpr std::uint64_t kRegenBuildings = 0x5B3F4F1A2F08ull;  // engine races 1..6
constexpr std::uint64_t kProtectionEnd = 10200;
constexpr std::uint16_t kProtectingMonument = 769;

std::uint16_t sat_sub(std::uint16_t a, std::uint32_t b) {
    return b >= a ? std::uint16_t{0} : static_cast<std::uint16_t>(a - b);
}

// Pays one pulse of food for the party's side; false when the pool and the store cannot pay it.
// A whole food leaves the store only for a pulse it pays: with a price above what the pool and
// one food hold (a mod may set one), the store keeps its food. A party without a store entry
// has no food; looking does not make an entry.
bool pay_pulse(World& w, std::uint16_t party, int side) {
    const std::uint32_t price = w.tuning.food_per_pulse;
    auto pool = w.food_pools.find(party);
    std::uint32_t f = pool == w.food_pools.end() ? 0 : pool->second[side];
    if (f < price) {
        auto store = w.rts.owner_stocks.find(party);
        if (store == w.rts.owner_stocks.end() || store->second.blocks[side][OwnerStock::kFood] == 0) return false;
        const std::uint32_t topped = f > 0xFFFFFFFFu - 65536u ? 0xFFFFFFFFu : f + 65536u;
        if (topped < price) return false;
        --store->second.blocks[side][OwnerStock::kFood];
        f = topped;
    }
    w.food_pools[party][side] = f - price;
    return true;
}

void regenerate(World& w, std::uint16_t id) {
    FigureRecord* fp = w.figure(id);
    if (fp == nullptr) return;
    FigureRecord& f = *fp;
    const std::uint32_t level = f.level;
    std::uint32_t life = f.stat(StatKind::Stamina).effective() * level / 150 + 1;
    if (f.combat_trait == 2) life += life / 2;
    const std::uint32_t intel = f.stat(StatKind::Intelligence).effective();
    std::uint32_t mana = (intel * 10 + level * 20) / 100;
    if (f.state_flags & figure_flags::kRegenBonus) mana += (mana * 100 + 48) / 200;
    if (f.combat_trait == 2) mana += (intel * 10 + level * 20) / 200;
    life = std::min<std::uint32_t>(life, 0xFFFF);
    mana = std::min<std::uint32_t>(mana, 0xFFFF);

    bool for_food = f.owner != 0 && f.kind != 9 && f.kind != 10;
    const FigureRecord* master = f.master != 0 ? w.figure(f.master) : nullptr;
    if (for_food && f.kind == 12 && master != nullptr && (master->kind == 9 || master->kind == 10))
        for_food = false;
    const std::uint8_t race =
        (master != nullptr && (f.state_flags & figure_flags::kServed) == 0) ? master->race : f.race;
    // Races added by the data regenerate by the rules of the base race they borrow from.
    const std::uint8_t engine_race = w.engine_ids ? w.engine_ids->race_byte(race) : race;
    if (engine_race < 1 || engine_race > 6) for_food = false;

    FigureStat& life_stat = f.stat(StatKind::Life);
    FigureStat& mana_stat = f.stat(StatKind::Mana);
    if (!for_food) {
        life_stat.spent = sat_sub(life_stat.spent, life);
        mana_stat.spent = sat_sub(mana_stat.spent, mana);
        return;
    }
    const int side = race <= 3 ? 0 : 1;
    auto building = static_cast<std::uint8_t>(kRegenBuildings >> (8 * (engine_race - 1)));
    if (w.engine_ids) building = w.engine_ids->race_entry(race, building);
    const std::uint16_t party = f.owner;
    if (!w.party_has_building(party, building)) return;
    if (life_stat.spent != 0 && pay_pulse(w, party, side)) {
        FigureRecord* again = w.figure(id);
        again->stat(StatKind::Life).spent = sat_sub(again->stat(StatKind::Life).spent, life);
    }
    FigureRecord* again = w.figure(id);
    if (again->stat(StatKind::Mana).spent != 0 && pay_pulse(w, party, side)) {
        again->stat(StatKind::Mana).spent = sat_sub(again->stat(StatKind::Mana).spent, mana);
    }
}

// Visits only the ids due this tick (id & 63 = tick & 63), ascending; regenerating one figure
// changes no other figure's state, so each is tested just before it is handled.
void regeneration_pass(World& w) {
    const std::uint32_t slot = static_cast<std::uint32_t>(w.tick & 63);
    for (std::uint32_t id = slot == 0 ? 64 : slot; id <= kMaxFigureId; id += 64) {
        const FigureRecord* f = w.figure(static_cast<std::uint16_t>(id));
        if (f != nullptr && !f->removed() && !f->hidden() && !f->dead())
            regenerate(w, static_cast<std::uint16_t>(id));
    }
}

std::uint16_t line_of_spell_zero(const World& w) {
    const SpellRecord* s = w.spell_tables.spell(0);
    return s != nullptr ? s->line : std::uint16_t{0};
}

// The monument's share of the hero's life and mana by distance; 0 beyond 60 cells.
std::uint32_t share_at(std::uint32_t d) {
    if (d < 45) return 20;
    if (d < 49) return 16;
    if (d < 52) return 12;
    if (d < 55) return 8;
    if (d <= 60) return 4;
    return 0;
}

void fire_at(World& w, std::uint16_t hero_id, std::uint16_t line) {
    const FigureRecord* hero = w.figure(hero_id);
    if (hero == nullptr || hero->removed() || hero->hidden() || hero->dead()) return;
    const std::uint32_t life_now = hero->life();
    if (life_now < 1) return;
    const std::uint32_t mana_now = hero->stat(StatKind::Mana).current();
    const std::uint8_t hero_team = w.team_of(hero->owner);
    for (const auto& [mid, m] : w.rts.monuments) {
        if (m.kind != kProtectingMonument) continue;
        const std::uint8_t team = w.team_of(m.owner);
        if (hero->owner == 0 || team == hero_team) {
            if (!w.battle_rules) continue;
            if ((static_cast<std::uint8_t>(w.battle_rules->aggression(w.figure_race(*hero), 0)) & 0x80) == 0)
                continue;
        }
        const std::uint16_t sector = w.grid.sector(hero->cell.x, hero->cell.y);
        std::optional<Cell> best;
        std::uint32_t best_d = 0;
        for (std::uint32_t packed : w.engines->monument_cells(w, mid)) {
            if (packed == 0) continue;
            const Cell c{static_cast<std::uint16_t>(packed & 0xFFFF),
                         static_cast<std::uint16_t>(packed >> 16)};
            if (w.grid.sector(c.x, c.y) != sector) continue;
            if (w.engines->cell_claimed(w, c, mid, hero_id)) continue;
            const std::uint32_t d = grid::octile_distance(c, hero->cell);
            if (!best || d < best_d) {
                best = c;
                best_d = d;
            }
        }
        if (!best) continue;
        const std::uint32_t n = share_at(best_d);
        if (n == 0) continue;
        std::uint32_t life = n * (life_now * 100 + 50) / 10000;
        std::uint32_t mana = n * (mana_now * 100 + 50) / 10000;
        if (w.tick >= 5401) {
            life = static_cast<std::uint32_t>(life * (kProtectionEnd - w.tick) / 4800);
            mana = static_cast<std::uint32_t>(mana * (kProtectionEnd - w.tick) / 4800);
        }
        w.shots.push_back(Shot{w.tick + 15, m.cell, hero_id, static_cast<std::uint16_t>(life),
                               static_cast<std::uint16_t>(mana)});
        w.visual_effects.add(VisualEffect{33, line, 0, 0, effect_target::AtCell{m.cell},
                                          effect_target::Figure{hero_id}, w.tick, 15, std::nullopt});
    }
}

void start_protection(World& w) {
    std::set<std::uint16_t> parties;
    for (const auto& [id, f] : w.figures) {
        if (f.kind == 10 && !f.dead() && f.owner >= 1 && f.owner <= 65533) parties.insert(f.owner);
    }
    for (const auto& [key, figure] : w.hero_figures) parties.insert(key.first);
    const std::uint16_t line = line_of_spell_zero(w);
    for (std::uint16_t party : parties) {
        std::vector<std::uint16_t> heroes;
        if (auto avatar = w.party_avatar(party)) heroes.push_back(*avatar);
        for (std::uint8_t slot = 1; slot <= 5; ++slot) {
            auto it = w.hero_figures.find({party, slot});
            if (it != w.hero_figures.end()) heroes.push_back(it->second);
        }
        for (std::uint16_t hero : heroes) fire_at(w, hero, line);
    }
}

void deliver_shots(World& w) {
    std::vector<Shot> all = std::move(w.shots);
    w.shots.clear();
    std::vector<Shot> due;
    for (Shot& s : all) {
        if (s.due > w.tick) {
            w.shots.push_back(s);
        } else {
            due.push_back(s);
        }
    }
    const std::uint16_t line = line_of_spell_zero(w);
    auto live = [&](std::uint16_t id) {
        const FigureRecord* f = w.figure(id);
        return f != nullptr && !f->removed() && !f->hidden() && !f->dead();
    };
    for (const Shot& s : due) {
        if (!live(s.target)) continue;
        if (s.life > 0) w.apply_spell_hit(0, s.target, s.life, false, 1);
        w.visual_effects.add(VisualEffect{34, line, 0, 0, effect_target::AtCell{s.from},
                                          effect_target::Figure{s.target}, w.tick, 20, std::nullopt});
        if (s.mana > 0 && live(s.target)) {
            FigureStat& mana = w.figure(s.target)->stat(StatKind::Mana);
            const std::uint32_t spent = std::min<std::uint32_t>(std::uint32_t{mana.spent} + s.mana, 0xFFFF);
            mana.spent = static_cast<std::uint16_t>(std::min<std::uint32_t>(spent, mana.effective()));
        }
    }
}

}  // namespace

void regen_phase(World& w) {
    w.engines->refresh_figure_bonus_flags(w);
    regeneration_pass(w);
    if (w.shots_on == 1 && w.tick <= kProtectionEnd && w.tick % 16 == 0) start_protection(w);
    deliver_shots(w);
}

}  // namespace ks::game
