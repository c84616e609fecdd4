// Melee blows and ranged shots: the roll (did it hit, how strongly), the attack value (how much
// harm that roll does to this target) and the armour routine, then the combat record, the
// provocation of a missed victim or the hit itself. Every random number comes from the world's
// generator through its dice, drawn in a fixed order.
#include <algorithm>
#include <array>
#include <tuple>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/data/figure_tables.hpp"
#include "ks/game/orders/combat.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/game/world/world_step.hpp"
#include "orders/running_lines.hpp"
#include "reach.hpp"

namespace ks::game {

namespace {

constexpr std::uint16_t kStanceRangedBlow = 10001;
constexpr std::uint16_t kAfterShotJob = 74;
constexpr std::uint16_t kKeepJob = 0x8;                 // job_flags: strikes allied buildings too
constexpr std::uint32_t kArmoured = 0x8000000;          // with the units below: blows at 75 %
constexpr std::uint32_t kOutOfFight = figure_flags::kInactive | figure_flags::kDead;
constexpr std::uint32_t kCircle = 0x80000;              // direction angles: 65536 to 45 degrees
constexpr std::uint16_t kExtraShotLine = 158;
constexpr std::uint16_t kFanShooterUnit = 1223;

bool armoured_unit(std::uint16_t unit) {
    return unit == 546 || unit == 547 || unit == 548 || unit == 1239 || unit == 1240 || unit == 1435;
}

bool tenth_damage_unit(std::uint16_t unit) {
    return unit == 2236 || unit == 2238 || unit == 2239 || unit == 2244 || unit == 2245 || unit == 2249;
}

// An 11 percent chance: a percent roll below 11.
bool eleven_percent(GameRng& rng) {
    return rng.roll(100) < 11;
}

figure::HitConditions conditions_of(std::uint64_t light) {
    figure::HitConditions c;
    c.light = static_cast<std::uint16_t>(light & 0xFFFF);
    c.game_mode = static_cast<std::uint8_t>(light >> 16);
    c.fog = ((light >> 24) & 1) != 0;
    c.charmed = ((light >> 32) & 1) != 0;
    return c;
}

// The direction angle from one cell to another: 0x80000 a full circle, 65536 per eighth,
// counter-clockwise from +x, linear in the ratio of the axis differences within each eighth.
std::uint32_t direction_angle(Cell from, Cell to) {
    const std::int64_t dx = std::int64_t{to.x} - from.x;
    const std::int64_t dy = std::int64_t{to.y} - from.y;
    const std::int64_t ax = dx < 0 ? -dx : dx;
    const std::int64_t ay = dy < 0 ? -dy : dy;
    if (ax == 0 && ay == 0) return 0;
    // Within a quarter measured from its first axis (a) toward its second (b).
    auto quarter = [](std::int64_t a, std::int64_t b) -> std::int64_t {
        return a >= b ? 65536 * b / a : 131072 - 65536 * a / b;
    };
    std::int64_t angle = 0;
    if (dx > 0 && dy >= 0) angle = quarter(ax, ay);
    else if (dx <= 0 && dy > 0) angle = 131072 + quarter(ay, ax);
    else if (dx < 0 && dy <= 0) angle = 262144 + quarter(ax, ay);
    else angle = 393216 + quarter(ay, ax);
    return static_cast<std::uint32_t>(angle) % kCircle;
}

// The damage range of a blow: the ranged pair in stance 10001, else the melee pair.
Span16 blow_range(const FigureRecord& f) {
    return f.stance == kStanceRangedBlow ? f.ranged_damage : f.melee_damage;
}

// The attack value of a landed blow with the weapon: strength, level and the target's armour,
// split by the weapon's slash share over the target race's sensitivities (ownerless attackers
// strike harder in game mode 2); three quarters on the armoured units. A removed, hidden or dead
// attacker's blow is the roll itself.
std::uint16_t landed_value(const World& w, const FigureRecord& a, const FigureRecord& t, std::uint16_t roll,
                           std::uint16_t weapon) {
    const auto [blunt, slash] =
        w.battle_rules ? w.battle_rules->sensitivities(t.race) : std::pair<std::uint8_t, std::uint8_t>{100, 100};
    const std::uint8_t share = w.figure_tables ? w.figure_tables->sharpness(weapon) : std::uint8_t{0};
    const bool strong = a.owner == 0 && w.game_mode == 2;
    std::uint32_t value = figure::attack_value(a, t, roll, figure::AttackSplit{share, blunt, slash}, strong);
    if ((t.state_flags & kArmoured) != 0 && armoured_unit(t.unit)) value = value * 75 / 100;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::uint64_t World::light_at_figure(std::uint16_t id) const {
    const FigureRecord* f = figure(id);
    std::uint64_t light = world::daylight(tick);
    if (f != nullptr && orders_detail::runs_line(*this, id, 11)) light = 256;
    std::uint64_t word = light | std::uint64_t{game_mode} << 16;
    if (f != nullptr && (f->state_flags & figure_flags::kExtraShots) != 0) {
        if (orders_detail::runs_line(*this, id, 10)) word |= std::uint64_t{1} << 24;
        if (f->master != 0) {
            for (std::uint16_t line : {122, 237, 46, 120, 197, 108}) {
                if (orders_detail::runs_line(*this, id, line)) {
                    word |= std::uint64_t{1} << 32;
                    break;
                }
            }
        }
    }
    return word;
}

World::AttackVerdict World::record_attack(std::uint16_t attacker, std::uint16_t target, std::uint8_t mode,
                                          std::uint16_t chance, std::uint16_t roll, bool hit) {
    AttackVerdict v{false, roll, 2};
    if (const auto reply = events.ask(HookQuestion{HookQuestion::kAttack, mode, attacker, target, roll, chance});
        reply && reply->flag) {
        v = AttackVerdict{true, reply->value, std::min<std::uint8_t>(reply->hit, 2)};
    }
    const bool landed = v.hit == 2 ? hit : v.hit == 1;
    push_event(event::Attack{attacker, target, mode, chance, dice->last_roll(), landed, v.roll});
    dice->set_last_roll(0);
    return v;
}

std::uint16_t World::record_melee_hit(std::uint16_t attacker, std::uint16_t target, std::uint16_t damage,
                                      bool countered) {
    const auto reply = events.ask(HookQuestion{HookQuestion::kMeleeHit, 0, attacker, target, damage,
                                               static_cast<std::uint16_t>(countered ? 1 : 0)});
    if (reply && reply->flag) damage = reply->value;
    push_event(event::MeleeHit{attacker, target, damage, countered});
    return damage;
}

bool World::building_allied(std::uint16_t id, std::uint16_t building) const {
    const FigureRecord* f = figure(id);
    auto b = rts.building_records.find(building);
    if (f == nullptr || b == rts.building_records.end()) return false;
    const std::uint16_t owner = b->second.owner;
    if (f->owner == 0 || owner == 0) return false;
    return owner == f->owner || team_of(owner) == team_of(f->owner);
}

void World::melee_hit(std::uint16_t id) {
    const FigureRecord* fp = figure(id);
    if (fp == nullptr) return;
    const FigureRecord a = *fp;
    const JobTarget target = a.job_target;

    if (target.kind == 2) {
        if ((a.job_flags & kKeepJob) == 0 && building_allied(id, target.index)) return;
        auto b = rts.building_records.find(target.index);
        if (b == rts.building_records.end() || b->second.health == 0) return;
        const Span16 range = blow_range(a);
        std::uint64_t d = dice->roll_value(rng, range.min, range.max);
        if (const AttackVerdict v = record_attack(id, target.index, 2, 100, static_cast<std::uint16_t>(d), true);
            v.replaced)
            d = v.roll;
        d = std::max<std::uint64_t>(d * (std::uint64_t{a.level} + 9) * a.stat(StatKind::Strength).effective() / 1000, 1);
        b = rts.building_records.find(target.index);
        if (b == rts.building_records.end()) return;
        const BuildingRecord& rec = b->second;
        if (rec.owner != 0) {
            const std::uint8_t race = engine_ids ? engine_ids->race_byte(rec.race) : rec.race;
            const std::uint16_t upgrade = engine_ids ? engine_ids->race_lookup(rec.race, 18) : std::uint16_t{18};
            auto held = rts.party_upgrades.find(rec.owner);
            if (race == 2 && held != rts.party_upgrades.end() && held->second.contains(upgrade))
                d = (d * 100 / 3 + 50) / 100;
        }
        if (a.unit == 571 || a.unit == 580 || a.unit == 1286) d *= 4;
        if (a.unit == 2239) d *= 10;
        const auto damage = static_cast<std::uint16_t>(std::min<std::uint64_t>(d, 0xFFFF));
        combat_events.push_back(combat::BuildingHit{id, target.index, damage});
        player_stats.building_attacker = a.owner;
        BuildingRecord& hit = b->second;
        hit.health = static_cast<std::uint16_t>(hit.health - std::min(damage, hit.health));
        if (hit.health == 0) destroy_building(target.index);
        player_stats.building_attacker = 0;
        return;
    }

    if (target.kind == 3) {
        if (map_objects.get(target.index) == nullptr) return;
        const Span16 range = blow_range(a);
        const std::uint16_t d = dice->roll_value(rng, range.min, range.max);
        engines->damage_object(*this, target.index, d);
        return;
    }

    if (target.kind != 1) return;
    const FigureRecord* tp = figure(target.index);
    if (tp == nullptr) return;
    const std::uint16_t victim = target.index;
    const FigureRecord t = *tp;
    if (t.removed() || (t.state_flags & kOutOfFight) != 0) {
        set_idle_job(id, false);
        return;
    }

    const std::uint16_t chance = figure::hit_chance(a, t, conditions_of(light_at_figure(id)));
    const Span16 range = blow_range(a);
    auto [roll, hit] = dice->roll_in_range(rng, chance, range.min, range.max);
    if (const AttackVerdict v = record_attack(id, victim, 0, chance, roll, hit); v.replaced) {
        roll = v.roll;
        if (v.hit != 2) hit = v.hit == 1;
    }

    std::uint16_t damage = 0;
    bool reflected = false;
    if (hit) {
        reflected = t.combat_trait == 3 && eleven_percent(rng);
        if (const std::uint16_t value = landed_value(*this, a, t, roll, a.melee_weapon); value != 0) {
            std::uint32_t d = engines->damage_after_rolls(*this, id, victim, value, true);
            // Tripled, but never past the largest 16-bit damage.
            if (d >= 1 && d <= 32766 && a.combat_trait == 4 && eleven_percent(rng)) d = std::min<std::uint32_t>(d * 3, 0xFFFF);
            if (d != 0) d = record_melee_hit(id, victim, static_cast<std::uint16_t>(d), reflected);
            damage = static_cast<std::uint16_t>(d);
        }
    }
    combat_events.push_back(combat::Swing{id, victim, chance, hit, roll, damage});

    if (damage == 0) {
        hit_reaction(id, victim, 0, true);
    } else if (reflected) {
        apply_hit(0, id, damage);
    } else {
        apply_hit(id, victim, damage);
    }
    const FigureRecord* after = figure(victim);
    if (after == nullptr || after->removed() || after->dead()) set_idle_job(id, false);
}

void World::ranged_shot(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f == nullptr || f->job_timer != 0) return;
    const JobTarget target = f->job_target;
    const FigureRecord* t = target.kind == 1 ? figure(target.index) : nullptr;
    if (t == nullptr || t->removed() || (t->state_flags & kOutOfFight) != 0) {
        set_idle_job(id, false);
        return;
    }
    fire_projectile(id, target.index);

    // Extra arrows: the fan shooter always, others from a spell of their unit.
    f = figure(id);
    t = figure(target.index);
    if (f == nullptr) return;
    std::uint32_t extra = 0;
    std::uint32_t half_degrees = 0;
    if (f->unit == kFanShooterUnit) {
        extra = 1;
        half_degrees = 45;
    } else if ((f->state_flags & figure_flags::kExtraShots) != 0) {
        if (auto spells = spell_tables.unit_spells.find(f->unit); spells != spell_tables.unit_spells.end()) {
            for (std::uint16_t s : spells->second) {
                const SpellRecord* rec = spell_tables.spell(s);
                if (rec == nullptr || rec->line != kExtraShotLine) continue;
                if (rec->param(0) >= 2) {
                    extra = rec->param(0) - 1;
                    half_degrees = rec->param(1);
                }
                break;
            }
        }
    }
    const bool can_shoot = f->ranged_weapon == 1 && f->ranged_reach.min != 0 && f->ranged_reach.max != 0;
    if (extra != 0 && can_shoot && t != nullptr) {
        const Cell from = f->cell;
        const std::uint32_t near = f->ranged_reach.min;
        const std::uint32_t far = std::max(f->ranged_reach.min, f->ranged_reach.max);
        const std::uint32_t aim = direction_angle(from, t->cell);
        const std::uint64_t half = std::uint64_t{half_degrees} * 65536 / 45;
        std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>> picks;  // (y / 8, x / 8, id)
        for (const auto& [cid, c] : figures) {
            if (cid == target.index || cid == id || c.removed() || (c.state_flags & kOutOfFight) != 0) continue;
            if (!figures_hostile(*f, c)) continue;
            const std::uint32_t d = figures_detail::octagonal(from, c.cell);
            if (d < near || d > far) continue;
            const std::uint32_t off = (direction_angle(from, c.cell) - aim) % kCircle;
            if (half < kCircle / 2 && off > half && off < kCircle - half) continue;
            picks.emplace_back(static_cast<std::uint16_t>(c.cell.y / 8), static_cast<std::uint16_t>(c.cell.x / 8), cid);
        }
        std::sort(picks.begin(), picks.end());
        if (picks.size() > extra) picks.resize(extra);
        for (const auto& pick : picks) fire_projectile(id, std::get<2>(pick));
    }

    FigureRecord* s = figure(id);
    if (s == nullptr) return;
    s->job = kAfterShotJob;
    s->state_flags &= ~figure_flags::kNoWay;
    s->job_flags &= static_cast<std::uint16_t>(~(0x40u | 0x80u | 0x800u | 0x1000u | 0x2000u));
    s->job_timer = jobs.ticks(kAfterShotJob);
    s->job_length = s->job_timer;
}

std::uint16_t World::fire_projectile(std::uint16_t attacker, std::uint16_t target) {
    const FigureRecord* ap = figure(attacker);
    const FigureRecord* tp = figure(target);
    if (ap == nullptr) return 0;
    if (tp == nullptr) return ap->unit;
    const FigureRecord a = *ap;
    const FigureRecord t = *tp;

    const std::uint16_t chance = figure::hit_chance(a, t, conditions_of(light_at_figure(attacker)));
    auto [roll, hit] = dice->roll_in_range(rng, chance, a.ranged_damage.min, a.ranged_damage.max);
    if (const AttackVerdict v = record_attack(attacker, target, 1, chance, roll, hit); v.replaced) {
        roll = v.roll;
        if (v.hit != 2) hit = v.hit == 1;
    }

    std::uint16_t damage = 0;
    if (hit) {
        const std::uint16_t weapon = a.ranged_damage.max != 0 ? a.ranged_weapon_item : a.melee_weapon;
        if (const std::uint16_t value = landed_value(*this, a, t, roll, weapon); value != 0) {
            std::uint32_t d = engines->damage_after_rolls(*this, attacker, target, value, false);
            // Quadrupled, but never past the largest 16-bit damage.
            if (d != 0 && !a.removed() && a.combat_trait == 5 && eleven_percent(rng))
                d = std::min<std::uint32_t>(d * 4, 0xFFFF);
            if (d >= 1 && d <= 32766 && tenth_damage_unit(a.unit)) d = (d * 100 + 48) / 1000;
            damage = static_cast<std::uint16_t>(d);
        }
    }

    const std::uint64_t denominator = std::max<std::uint32_t>(tuning.missile_flight_denominator, 1);
    const std::uint64_t flight64 =
        std::uint64_t{figures_detail::octagonal(a.cell, t.cell)} * tuning.missile_flight_numerator / denominator;
    const auto flight = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(flight64, 1, 0xFFFFFFFFu));
    ++shot_counter;
    combat_events.push_back(combat::Shot{attacker, target, chance, hit, damage, flight});

    if (damage == 0) {
        hit_reaction(attacker, target, 0, true);
        return a.unit;
    }
    VisualEffect arrow;
    arrow.kind = 24;
    if (const SpellRecord* spell = spell_tables.spell(0)) arrow.line = spell->line;
    arrow.source = effect_target::Figure{attacker};
    arrow.target = effect_target::Figure{target};
    arrow.start = tick;
    arrow.length = flight;
    visual_effects.add(arrow);
    pending_hits.push_back(PendingHit{tick + flight, 1, damage, 0, t.cell, attacker, target, 0x10000});
    return a.unit;
}

}  // namespace ks::game
