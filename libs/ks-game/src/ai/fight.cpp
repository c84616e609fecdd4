// Fight decisions of a figure: which figure it attacks (cost by distance and reach, weighed by
// the threat table), the tests around that choice, which building or monument it takes up when
// no figure is left, and the fight step that the per-figure step asks once a tick. Everything
// walks figures, buildings and monuments in ascending id, and draws no random numbers of its own.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ks/game/ai/goals.hpp"
#include "ks/game/data/engine_ids.hpp"
#include "ks/game/figures/creature.hpp"
#include "ks/game/figures/figure_jobs.hpp"
#include "ks/game/figures/sight_pass.hpp"
#include "ks/game/orders/combat.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

constexpr std::uint32_t kUntargetable = 0x1002000A;
constexpr std::uint32_t kEngagedBit = 0x4;
constexpr std::uint32_t kRestartBit = 0x10;
constexpr std::uint32_t kFighting = 0x1000;
constexpr std::uint32_t kFleeing = 0x2000;
constexpr std::uint16_t kRememberedOrder = 0x4;
constexpr std::uint16_t kFightRunning = 0x20;
constexpr std::uint16_t kMayFight = 0x80;
constexpr std::uint8_t kAvatarKind = 10;
constexpr std::uint8_t kHeroKind = 9;
constexpr std::array<std::uint16_t, 6> kCombatJobs{39, 40, 41, 71, 74, 111};
constexpr std::array<std::uint8_t, 32> kPreferredBuildings{13,  32,  38,  39,  71,  84,  102, 103, 120, 123, 124,
                                                           146, 147, 149, 151, 160, 161, 163, 164, 165, 166, 167,
                                                           168, 169, 170, 172, 178, 209, 210, 211, 212, 213};

std::uint64_t fight_octile(Cell a, Cell b) { return grid::octile_distance(a, b); }

bool combat_job(std::uint16_t job) { return std::find(kCombatJobs.begin(), kCombatJobs.end(), job) != kCombatJobs.end(); }

bool live(const FigureRecord* f) { return goals::active(f); }

bool targetable(const FigureRecord* f) { return f != nullptr && !f->removed() && (f->state_flags & kUntargetable) == 0; }

// A figure with a party, no unit and race 0 that is no hero counts as an avatar.
bool avatar_like(const FigureRecord& f) { return f.owner != 0 && f.unit == 0 && f.race == 0 && f.kind != kHeroKind; }

bool player_figure(const FigureRecord& f) { return f.kind == kAvatarKind || f.kind == kHeroKind || avatar_like(f); }

std::uint8_t auto_setting(const World& w, const FigureRecord& f) {
    return f.kind == kHeroKind ? w.auto_attack.hero : w.auto_attack.avatar;
}

// (lo, hi) of the reach pair of the figure's stance: ranged for 10001, else melee.
std::pair<std::uint64_t, std::uint64_t> stance_band(const FigureRecord& f) {
    const Span16 r = f.stance == figure::kStanceRanged ? f.ranged_reach : f.melee_reach;
    const std::uint64_t lo = std::max<std::uint64_t>(r.min, 1);
    return {lo, std::max<std::uint64_t>(lo, r.max)};
}

bool has_ranged_band(const FigureRecord& f) { return figure::can_shoot(f); }

std::pair<std::uint64_t, std::uint64_t> ranged_band_of(const FigureRecord& f) {
    return {f.ranged_reach.min, std::max(f.ranged_reach.min, f.ranged_reach.max)};
}

std::uint64_t reach_penalty(std::uint64_t q, std::uint64_t lo, std::uint64_t hi) {
    if (q + 1 < lo * lo) return lo * lo - q;
    if (q > hi * hi + 1) return q - hi * hi;
    return 0;
}

// The threat of a table entry: value / 10 + weight; none without a weight.
std::uint64_t entry_threat(const AggroEntry& e) { return e.memory == 0 ? 0 : std::uint64_t{e.aggro} / 10 + e.memory; }

std::uint64_t threat_in(const FigureRecord& table, std::uint16_t id) {
    for (const AggroEntry& e : table.aggro)
        if (e.figure == id) return entry_threat(e);
    return 0;
}

std::uint16_t threat_value_of(const FigureRecord& holder, std::uint16_t id) {
    for (const AggroEntry& e : holder.aggro)
        if (e.figure == id) return e.aggro;
    return 0;
}

struct Candidate {
    std::uint16_t id = 0;
    std::uint64_t cost = 0;
    std::uint64_t threat = 0;
    std::uint64_t q = 0;
    std::uint8_t mode = 0;
};

struct Chooser {
    const World& w;
    const FigureRecord& f;
    std::uint16_t self;
    bool exclude;
    std::uint16_t excluded;
    std::vector<std::uint16_t>& seen;
    std::uint64_t lo = 1, hi = 1;
    bool ranged = false;
    std::uint64_t rlo = 0, rhi = 0;
    std::uint16_t current = 0;
    std::optional<Candidate> best;

    bool allowed(std::uint16_t id) const { return id != self && !(exclude && id == excluded); }

    void note_seen(std::uint16_t id) {
        if (std::find(seen.begin(), seen.end(), id) == seen.end()) seen.push_back(id);
    }

    Candidate score(std::uint16_t id, const FigureRecord& c, std::uint64_t threat) const {
        Candidate k;
        k.id = id;
        const std::uint64_t d = fight_octile(f.cell, c.cell);
        k.q = figure::distance_sq(f.cell, c.cell);
        k.cost = (d / 5 + 1) * (reach_penalty(k.q, lo, hi) + 1) * 10;
        if (ranged) {
            const std::uint64_t rc = (d / 5 + 1) * (reach_penalty(k.q, rlo, rhi) + 1) * 8;
            if (rc < k.cost) {
                k.cost = rc;
                k.mode = 1;
            }
        }
        if (k.cost == 0) k.cost = 1;
        k.threat = id == current && threat != 0 ? threat * 2 : threat;
        return k;
    }

    static bool nearer(const Candidate& a, const Candidate& b) { return a.q < b.q || (a.q == b.q && a.id < b.id); }

    void compare(const Candidate& k) {
        if (!best) {
            best = k;
            return;
        }
        const Candidate& b = *best;
        bool take = false;
        if (k.threat != 0 && b.threat != 0) {
            const std::uint64_t left = k.cost * b.threat;
            const std::uint64_t right = k.threat * b.cost;
            take = left < right || (left == right && nearer(k, b));
        } else {
            take = k.cost < b.cost || (k.cost == b.cost && nearer(k, b));
        }
        if (take) best = k;
    }
};

void start_shot_at(World& w, std::uint16_t id, std::uint16_t target) {
    w.start_attack(id, target);
    if (FigureRecord* f = w.figure(id)) {
        f->job = 71;
        f->stance = figure::kStanceBand;
    }
}

void close_in(World& w, std::uint16_t id, std::uint16_t target, std::uint8_t mode) {
    const FigureRecord* t = w.figure(target);
    if (t == nullptr) return;
    const Cell at = t->cell;
    w.send_figure_to(id, target, at.x, at.y);
    FigureRecord* g = w.figure(id);
    if (mode == 1 && g != nullptr && figure::can_shoot(*g)) {
        g->ranged_band = figure::band_bytes(g->ranged_reach);
        g->stance = figure::kStanceBand;
    }
}

// The marks every started attack or close-in leaves: the post taken once, the fight running.
void mark_fight(World& w, std::uint16_t id) {
    FigureRecord* f = w.figure(id);
    if (f == nullptr) return;
    if (f->second_cell == Cell{} && (f->state_flags & figure_flags::kInBuilding) == 0 &&
        (f->job_flags & kRememberedOrder) == 0)
        f->second_cell = f->cell;
    f->job_flags |= kFightRunning;
    f->state_flags = (f->state_flags & ~(kRestartBit | kFighting)) | kFighting;
}

bool target_in_ranged_band(const FigureRecord& f, const FigureRecord& t) {
    if (!has_ranged_band(f)) return false;
    const auto [lo, hi] = ranged_band_of(f);
    return figure::in_band(figure::distance_sq(f.cell, t.cell), lo, hi);
}

// A free cell beside the monument from which the figure attacks it.
std::optional<Cell> monument_attack_cell(const World& w, std::uint16_t id, const Monument& m) {
    const auto [found, x, y] = w.free_cell_near_figure(id, m.cell.x, m.cell.y, 2, true, false);
    if (!found) return std::nullopt;
    return Cell{x, y};
}

}  // namespace

std::pair<std::uint16_t, std::uint8_t> World::choose_target(std::uint16_t id, bool exclude, std::uint16_t excluded,
                                                            bool& threat_flag, std::vector<std::uint16_t>& seen) {
    const FigureRecord* fp = figure(id);
    if (!battle_rules || fp == nullptr) return {0, 2};
    const FigureRecord& f = *fp;
    Chooser ch{*this, f, id, exclude, excluded, seen, 1, 1, false, 0, 0, 0, std::nullopt};
    std::tie(ch.lo, ch.hi) = stance_band(f);
    ch.ranged = has_ranged_band(f);
    if (ch.ranged) std::tie(ch.rlo, ch.rhi) = ranged_band_of(f);
    ch.current = f.job_target.kind == 1 ? f.job_target.index : 0;
    const std::uint64_t sight = battle_rules->sight_range_at(f.race, tick);
    const bool amok = figure_in_amok(id);
    auto hostile = [&](const FigureRecord& c) { return amok || figures_hostile(f, c); };
    auto veiled = [&](std::uint16_t c) {
        return figure_has_spell_of_line(c, sight::kLineInvisibility) || figure_has_spell_of_line(c, sight::kLineFeignDeath);
    };
    const std::uint64_t radius = tuning.candidate_radius;
    const std::uint64_t radius_sq = radius * radius + 1;

    // Sight phase: figures of a party other than the avatar and its like.
    if (sight != 0 && f.owner != 0 && f.kind != kAvatarKind && !avatar_like(f)) {
        const std::vector<std::uint16_t> side = building_attackers_in_sight(id);
        for (const auto& [cid, c] : figures) {
            if (!ch.allowed(cid) || !targetable(&c) || fight_octile(f.cell, c.cell) > sight || !hostile(c) || veiled(cid))
                continue;
            ch.note_seen(cid);
            ch.compare(ch.score(cid, c, threat_in(f, cid)));
        }
        for (std::uint16_t cid : side) {
            const FigureRecord* c = figure(cid);
            if (!ch.allowed(cid) || !targetable(c) || !hostile(*c)) continue;
            ch.note_seen(cid);
            const Candidate k = ch.score(cid, *c, 0);
            if (!ch.best || k.cost < ch.best->cost || (k.cost == ch.best->cost && Chooser::nearer(k, *ch.best))) ch.best = k;
        }
    }

    // Threat phase: the figure's own threat table (a follower of kind 12 reads its master's).
    if ((f.state_flags & kEngagedBit) != 0) {
        const FigureRecord* table = &f;
        if (f.kind == 12 && f.master != 0)
            if (const FigureRecord* m = figure(f.master)) table = m;
        for (const AggroEntry& e : table->aggro) {
            if (e.figure == 0 || e.memory == 0 || !ch.allowed(e.figure)) continue;
            const FigureRecord* c = figure(e.figure);
            if (!targetable(c) || veiled(e.figure) || figure::distance_sq(f.cell, c->cell) > radius_sq) continue;
            threat_flag = true;
            ch.note_seen(e.figure);
            ch.compare(ch.score(e.figure, *c, entry_threat(e)));
        }
    }

    // Ally phase: the threats of friends in sight, for army kinds 9 to 12.
    if (f.kind >= 9 && f.kind <= 12 && (f.state_flags & figure_flags::kInBuilding) == 0) {
        std::uint64_t adapt = 0;
        if (auto row = battle_rules->race(f.race)) adapt = row->aggression_adaptation;
        for (const auto& [aid, a] : figures) {
            if (!live(&a) || fight_octile(f.cell, a.cell) > sight || figures_hostile(f, a)) continue;
            for (const AggroEntry& e : a.aggro) {
                if (e.figure == 0 || e.figure == id || (exclude && e.figure == excluded) || e.aggro < 10000) continue;
                const FigureRecord* c = figure(e.figure);
                if (!targetable(c) || !hostile(*c) || figure::distance_sq(f.cell, c->cell) > radius_sq) continue;
                const std::uint64_t product = entry_threat(e) * adapt;
                std::uint64_t t = product / 100;
                if (e.figure == ch.current && product > 99) t *= 2;
                if (e.memory != 0) threat_flag = true;
                ch.note_seen(e.figure);
                Candidate k = ch.score(e.figure, *c, 0);
                k.threat = t;
                ch.compare(k);
            }
        }
    }

    // Attacker phase: a figure swinging at this one takes precedence while it has no target.
    if (ch.current == 0) {
        bool taken = false;
        for (const auto& [cid, c] : figures) {
            if ((c.job != 39 && c.job != 40) || c.job_target.kind != 1 || c.job_target.index != id) continue;
            if (!ch.allowed(cid) || !targetable(&c)) continue;
            const std::uint64_t q = figure::distance_sq(f.cell, c.cell);
            if (!figure::in_band(q, ch.lo, ch.hi) || !hostile(c)) continue;
            if (threat_value_of(c, id) <= tuning.engaged_aggro) continue;
            ch.note_seen(cid);
            Candidate k = ch.score(cid, c, 0);
            k.mode = 0;
            if (!taken || Chooser::nearer(k, *ch.best)) {
                ch.best = k;
                taken = true;
            }
        }
    }
    if (!ch.best) return {0, 2};
    return {ch.best->id, ch.best->mode};
}

std::vector<std::uint16_t> World::building_attackers_in_sight(std::uint16_t id) const {
    std::vector<std::uint16_t> out;
    const FigureRecord* f = figure(id);
    if (!battle_rules || f == nullptr) return out;
    const std::uint8_t race = figure_race(*f);
    const std::uint64_t sight = battle_rules->sight_range_at(race, tick);
    if (sight == 0) return out;
    for (const auto& [bid, b] : rts.building_records) {
        if (b.health == 0 || b.health >= b.life_max || fight_octile(f->cell, b.cell) > sight) continue;
        const bool own = f->owner != 0 && b.owner == f->owner;
        if (!own && battle_rules->aggression(race, b.race) <= 0) continue;
        const auto slots = engines->building_slots(*this, bid);
        if (!slots) continue;
        for (const Cell& s : *slots) {
            const auto occupant = figure_at(s.x, s.y);
            if (!occupant || std::find(out.begin(), out.end(), *occupant) != out.end()) continue;
            const FigureRecord* o = figure(*occupant);
            if (live(o) && o->job == 40 && figures_hostile(*f, *o)) out.push_back(*occupant);
        }
    }
    return out;
}

bool World::ready_to_fight(std::uint16_t id, bool forced) const {
    const FigureRecord* f = figure(id);
    if (f == nullptr || (f->kind != 9 && f->kind != 11 && f->kind != 12) ||
        (f->state_flags & figure_flags::kInBuilding) != 0 || figure_in_amok(id))
        return false;
    if (forced || !building_attackers_in_sight(id).empty()) return true;
    return f->owner == 0 && (f->sight_marks & 0x40) == 0;
}

std::vector<std::pair<std::uint16_t, std::uint8_t>> World::allies_in_sight(std::uint16_t id) const {
    std::vector<std::pair<std::uint16_t, std::uint8_t>> out;
    const FigureRecord* f = figure(id);
    if (!battle_rules || f == nullptr) return out;
    const std::uint64_t sight = battle_rules->sight_range_at(f->race, tick);
    if (sight == 0) return out;
    for (const auto& [aid, a] : figures) {
        if (aid == id || !live(&a) || fight_octile(f->cell, a.cell) > sight || !figures_allied(*f, a)) continue;
        out.emplace_back(aid, combat_job(a.job) ? 1 : 0);
    }
    return out;
}

bool World::group_retreat_check(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f == nullptr || f->owner != 0 || f->clan != 0 || f->formation != 0) return false;
    const auto allies = allies_in_sight(id);
    if (allies.empty()) return false;
    std::uint64_t left = 0;
    std::uint64_t lost = 0;
    for (const auto& [aid, fighting] : allies) {
        const FigureStat& life = figure(aid)->stat(StatKind::Life);
        left += life.current();
        lost += life.effective() - life.current();
    }
    if (left * 100 >= lost * 55) return false;
    return_to_post(id);
    for (const auto& [aid, fighting] : allies) {
        if (fighting != 0) {
            return_to_post(aid);
        } else if (FigureRecord* a = figure(aid)) {
            a->state_flags &= ~(kFighting | kFleeing);
        }
    }
    return true;
}

bool World::within_chase(std::uint16_t id, std::uint16_t x, std::uint16_t y, std::uint16_t extra) const {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return false;
    const Cell origin = f->second_cell != Cell{} ? f->second_cell : f->cell;
    const std::uint64_t d = fight_octile(origin, Cell{x, y}) + (extra > 0 ? extra - 1u : 0u);
    return d < tuning.chase_limit;
}

std::pair<bool, std::uint16_t> World::choose_building_target(std::uint16_t id) const {
    const FigureRecord* f = figure(id);
    if (!battle_rules || f == nullptr || f->hold_position != 0 || (f->owner != 0 && f->owner != kRemovedOwner && avatar_like(*f)) ||
        figure_in_amok(id) || f->stance == figure::kStanceBand || figure::worker_kind(f->kind))
        return {false, 0};
    const std::uint8_t race = figure_race(*f);
    if ((spell_tables.race_flags(race) & 0x20) == 0) return {false, 0};
    const std::uint64_t sight = battle_rules->sight_range_at(race, tick);
    if (sight == 0) return {false, 0};
    const auto [lo, hi] = stance_band(*f);
    std::optional<std::tuple<std::uint64_t, std::uint64_t, std::uint16_t>> best;  // (cost, q, id)
    for (const auto& [bid, b] : rts.building_records) {
        if (b.health == 0 || (f->owner != 0 && b.owner == f->owner)) continue;
        if (!(f->owner != 0 && b.owner != 0) && battle_rules->aggression(race, b.race) >= 0) continue;
        const std::uint64_t d = fight_octile(f->cell, b.cell);
        if (d > sight) continue;
        const bool current = f->job_target.kind == 2 && f->job_target.index == bid;
        if (!current && engines->nearest_approach_cell(*this, bid, id, false).first == 0) continue;
        const std::uint64_t q = figure::distance_sq(f->cell, b.cell);
        const std::uint8_t type = engine_ids ? engine_ids->engine_id_u8(b.kind) : b.kind;
        const bool preferred = std::find(kPreferredBuildings.begin(), kPreferredBuildings.end(), type) != kPreferredBuildings.end();
        const std::uint64_t cost = (reach_penalty(q, lo, hi) + 1) * (preferred ? 10 : 100) * (d / 5 + 1);
        const auto key = std::tuple{cost, q, bid};
        if (!best || key < *best) best = key;
    }
    if (!best) return {false, 0};
    return {true, std::get<2>(*best)};
}

std::pair<bool, std::uint16_t> World::choose_monument_target(std::uint16_t id) const {
    const FigureRecord* f = figure(id);
    if (!battle_rules || f == nullptr || f->hold_position != 0 || f->formation != 0 || avatar_like(*f) ||
        f->kind == kHeroKind || figure::worker_kind(f->kind) || figure_in_amok(id))
        return {false, 0};
    if (f->melee_damage.min == 0 && f->melee_damage.max == 0 && f->ranged_weapon == 0) return {false, 0};
    const std::uint8_t race = figure_race(*f);
    const std::uint64_t sight = battle_rules->sight_range_at(race, tick);
    if (sight == 0) return {false, 0};
    std::optional<std::pair<std::uint64_t, std::uint16_t>> best;
    for (const auto& [mid, m] : rts.monuments) {
        if (m.owner == 0 || m.owner == f->owner || m.power == 0) continue;
        if (f->owner == 0) {
            const std::uint8_t mrace = engine_ids ? engine_ids->monument_race(m.kind).value_or(0) : 0;
            if (battle_rules->aggression(race, mrace) >= 0) continue;
        }
        const std::uint64_t q = figure::distance_sq(f->cell, m.cell);
        if (q > sight * sight + 1) continue;
        const std::uint64_t q1 = q < 3 ? 1 : q;
        std::uint64_t score = q1;
        if (!(f->job_target.kind == 3 && f->job_target.index == mid)) {
            if (!monument_attack_cell(*this, id, m)) continue;
            score = q1 * 4;
        }
        if (!best || score < best->first) best = std::pair{score, mid};
    }
    if (!best) return {false, 0};
    return {true, best->second};
}

std::pair<std::uint16_t, std::uint16_t> World::fight_step(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return {0, 0};
    if (f->formation != 0 && f->activity != 3) {
        if (const Formation* fm = formations.get(f->formation); fm != nullptr && fm->leader != fm->target) return {0, 0};
    }
    if (!battle_rules || !live(f) || (f->job_flags & kMayFight) == 0) return {0, 0};

    // A remembered attack or cast order.
    if ((f->job_flags & kRememberedOrder) != 0) {
        const std::optional<ManualOrder> memory = f->manual;
        const FigureRecord* t = memory ? figure(memory->target) : nullptr;
        if (!memory || !live(t)) {
            f->manual.reset();
            f->job_flags &= ~kRememberedOrder;
            return {0, 0};
        }
        if (memory->action >= 10000) {
            f->job_target = JobTarget{memory->target, t->cell.x, t->cell.y, 1, 0};
            engage_target(id);
            const FigureRecord* g = figure(id);
            const bool on = g != nullptr && (g->job == 39 || g->job == 40 || g->job == 71);
            return {static_cast<std::uint16_t>(on ? 6 : 0), memory->target};
        }
        const std::uint64_t word = std::uint64_t{memory->target} << 16 | std::uint64_t{memory->sub} << 48;
        return {static_cast<std::uint16_t>(give_order(id, word, false) ? 6 : 0), memory->target};
    }

    const bool player = player_figure(*f);
    const std::uint8_t setting = auto_setting(*this, *f);
    if ((f->state_flags & (kFighting | kFleeing)) == 0) pair_table.erase(id);

    bool threat = false;
    std::vector<std::uint16_t> seen;
    if (combat_job(f->job)) {
        if (f->hold_position == 0) {
            const auto [t, mode] = choose_target(id, false, 0, threat, seen);
            if (mode != 2 && t != 0 && try_retreat(id)) return {5, t};
        }
        f = figure(id);
        if (f->job == 40 || f->job == 74)
            if (group_retreat_check(id)) return {3, 0};
        f = figure(id);
        if (f->job == 40 && f->job_target.kind == 1) {
            const std::uint16_t t = f->job_target.index;
            return {static_cast<std::uint16_t>(engines->ai_cast_at(*this, id, t) ? 4 : 0), t};
        }
        if (f->job == 39 && f->job_target.kind == 1) {
            const std::uint16_t tid = f->job_target.index;
            const FigureRecord* t = figure(tid);
            if (t == nullptr || (t->state_flags & figure_flags::kLeftAlone) != 0) {
                return_to_post(id);
                return {3, tid};
            }
            const std::uint64_t q = figure::distance_sq(f->cell, t->cell);
            const bool shooter = f->stance == figure::kStanceBand && has_ranged_band(*f);
            if (f->stance != figure::kStanceBand) {
                const auto [lo, hi] = stance_band(*f);
                if (figure::in_band(q, lo, hi)) return {0, tid};
            } else if (!has_ranged_band(*f) || target_in_ranged_band(*f, *t)) {
                return {0, tid};
            }
            const std::uint16_t extra = shooter ? std::max(f->ranged_reach.min, f->ranged_reach.max) : 1;
            if (!within_chase(id, t->cell.x, t->cell.y, extra)) {
                return_to_post(id);
                return {3, tid};
            }
            return {0, tid};
        }
        return {0, 0};
    }

    if (ai.enabled == 1 && f->owner == 0 && creature::flee(*this, id)) return {0, 0};
    const auto [tid, mode] = choose_target(id, false, 0, threat, seen);
    f = figure(id);
    if (f == nullptr) return {0, 0};

    if (mode == 2 || tid == 0) {
        if (!player || setting != 0) {
            if (const auto [found, mid] = choose_monument_target(id); found) {
                const Monument& m = rts.monuments.at(mid);
                if (monument_attack_cell(*this, id, m) && set_order(id, std::uint64_t{5} | std::uint64_t{mid} << 16, false)) {
                    FigureRecord* g = figure(id);
                    g->job_flags |= kFightRunning;
                    g->state_flags = (g->state_flags & ~kRestartBit) | kFighting;
                    return {8, mid};
                }
            } else if (const auto [bfound, bid] = choose_building_target(id); bfound) {
                if (give_order_on(id, bid)) {
                    FigureRecord* g = figure(id);
                    g->job_flags |= kFightRunning;
                    g->state_flags = (g->state_flags & ~kRestartBit) | kFighting;
                    return {7, bid};
                }
            }
        }
        f = figure(id);
        if ((f->state_flags & kFighting) != 0) {
            return_to_post(id);
            const std::optional<Cell> spot = std::exchange(chase_anchor, std::nullopt);
            f = figure(id);
            if (spot && f->kind == kAvatarKind && !f->manual && *spot != f->cell) order_walk_to(id, spot->x, spot->y, 0);
            if (auto pair = pair_table.find(id); pair != pair_table.end()) {
                const Cell back{pair->second.first, pair->second.second};
                pair_table.erase(pair);
                f = figure(id);
                if (f != nullptr && f->master == 0 && !f->manual && !f->dead() && f->cell != back)
                    order_walk_to(id, back.x, back.y, 0);
            }
            return {3, 0};
        }
        if ((f->state_flags & kFleeing) != 0) f->state_flags &= ~(kFighting | kFleeing);
        return {0, 0};
    }

    if (f->hold_position == 0 && try_retreat(id)) return {5, tid};
    if (group_retreat_check(id)) return {3, tid};
    if (engines->ai_cast_at(*this, id, tid)) return {4, tid};
    f = figure(id);
    const FigureRecord* t = figure(tid);
    if (f == nullptr || t == nullptr) return {0, tid};
    bool in_reach = false;
    if (mode == 1) {
        in_reach = target_in_ranged_band(*f, *t);
    } else {
        const auto [lo, hi] = stance_band(*f);
        in_reach = figure::in_band(figure::distance_sq(f->cell, t->cell), lo, hi);
    }
    const bool ready = ready_to_fight(id, threat);
    const bool pursue = may_chase(id, tid);
    const bool follow = f->master != 0;
    const bool lax = player && setting == 0;
    const std::uint16_t extra = mode == 1 && has_ranged_band(*f) ? std::max(f->ranged_reach.min, f->ranged_reach.max) : 1;
    const bool hold = f->hold_position != 0;

    if (!in_reach) {
        if (hold || lax) return {0, tid};
        bool give_up = !follow && !pursue;
        if (f->kind != kAvatarKind && give_up)
            give_up = !(ready && (f->state_flags & figure_flags::kInBuilding) == 0 && within_chase(id, t->cell.x, t->cell.y, extra));
        if (f->kind == kAvatarKind && f->manual) chase_anchor.reset();
        if (give_up) {
            return_to_post(id);
            return {3, tid};
        }
        if (pursue && !chase_anchor) chase_anchor = f->cell;
        if (f->kind == kHeroKind && !f->manual && f->master == 0) pair_table[id] = {f->cell.x, f->cell.y};
        if (f->manual) pair_table.erase(id);
        close_in(*this, id, tid, mode);
        mark_fight(*this, id);
        return {2, tid};
    }
    if (f->kind == kAvatarKind && f->manual) chase_anchor.reset();
    if (f->manual) pair_table.erase(id);
    if (mode == 1) {
        start_shot_at(*this, id, tid);
    } else {
        start_attack(id, tid);
    }
    if (pursue) {
        if (FigureRecord* g = figure(id)) {
            g->state_flags |= kEngagedBit;
            figure::note_aggro(*g, tid, 0, 1, true);
        }
    }
    mark_fight(*this, id);
    return {1, tid};
}

void World::caster_fight_step(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f == nullptr || (f->job_flags & kRememberedOrder) != 0) return;
    bool threat = false;
    std::vector<std::uint16_t> seen;
    const auto [tid, mode] = choose_target(id, false, 0, threat, seen);
    f = figure(id);
    const FigureRecord* t = figure(tid);
    if (mode == 2 || f == nullptr || t == nullptr) {
        return_to_post(id);
        return;
    }
    if (mode == 1 && target_in_ranged_band(*f, *t)) {
        start_shot_at(*this, id, tid);
        mark_fight(*this, id);
        return;
    }
    if (mode == 0) {
        const auto [lo, hi] = stance_band(*f);
        if (figure::in_band(figure::distance_sq(f->cell, t->cell), lo, hi)) {
            start_attack(id, tid);
            mark_fight(*this, id);
            return;
        }
    }
    const std::uint16_t extra = mode == 1 && has_ranged_band(*f) ? std::max(f->ranged_reach.min, f->ranged_reach.max) : 1;
    const bool pursue = may_chase(id, tid);
    if (pursue || (ready_to_fight(id, threat) && within_chase(id, t->cell.x, t->cell.y, extra))) {
        close_in(*this, id, tid, mode);
        mark_fight(*this, id);
        if (pursue && !chase_anchor) chase_anchor = figure(id)->cell;
        return;
    }
    return_to_post(id);
}

}  // namespace ks::game
