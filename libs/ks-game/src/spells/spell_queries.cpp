// Small questions about figures that the spell kinds share, the cast sight and the siege aura's
// pulse on the nearest building.
#include <algorithm>
#include <limits>

#include "ks/game/orders/sight.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

std::uint32_t octagonal(std::uint32_t dx, std::uint32_t dy) {
    return std::max(dx, dy) + (std::min(dx, dy) * 13) / 32;
}

std::uint32_t abs_diff(std::uint16_t a, std::uint16_t b) {
    return a > b ? std::uint32_t{a} - b : std::uint32_t{b} - a;
}

}  // namespace

bool World::figure_has_animal_race(std::uint16_t fig) const {
    const FigureRecord* f = figure(fig);
    const std::uint8_t race = f ? figure_race(*f) : std::uint8_t{0};
    return (spell_tables.race_flags(race) & 0x08) != 0;
}

std::uint16_t World::figure_mana_left(std::uint16_t fig) const {
    const FigureRecord* f = figure(fig);
    return f ? f->stat(StatKind::Mana).current() : std::uint16_t{0};
}

std::int16_t World::flight_ticks_between(std::uint16_t a, std::uint16_t b) {
    const FigureRecord* fa = figure(a);
    const FigureRecord* fb = figure(b);
    if (fa == nullptr || fb == nullptr) return 1;
    const std::uint32_t d = octagonal(abs_diff(fa->cell.x, fb->cell.x), abs_diff(fa->cell.y, fb->cell.y));
    const std::uint32_t ticks = std::max<std::uint32_t>(d * 1400 / 5000, 1);
    trace_spell(0, 0, 0, "flight ticks", ticks, "distance * 1400 / 5000");
    return static_cast<std::int16_t>(std::min<std::uint32_t>(ticks, 32767));
}

void World::interrupt_figure(std::uint16_t fig) {
    const FigureRecord* f = figure(fig);
    if (f == nullptr || f->unit == 1925) return;
    switch (f->job) {
        case 7:
        case 14:
        case 42:
        case 68:
        case 69:
        case 74:
        case 81:
        case 138:
            return;
        default:
            set_idle_job(fig, false);
    }
}

std::optional<std::uint8_t> World::figure_race_byte(std::uint16_t fig) const {
    const FigureRecord* f = figure(fig);
    if (f == nullptr || f->removed()) return std::nullopt;
    return f->race;
}

std::uint8_t World::cast_sight(std::uint16_t caster, std::uint16_t target, const SpellRecord& spell) const {
    const FigureRecord* c = figure(caster);
    const FigureRecord* t = figure(target);
    if (c == nullptr || t == nullptr) return 0;
    const auto field = sight::trace(*this, t->cell.x, t->cell.y, spell.range_max, spell.range_min, sight::kEyeHeight);
    if (!field) return 0;
    if (c->cell == field->centre) return 1;
    return field->visible(c->cell.x, c->cell.y) ? 1 : 0;
}

void World::siege_aura_pulse(std::uint16_t reach, std::uint16_t damage, std::uint16_t effect_spell,
                             std::uint16_t aura_line, std::uint16_t carrier, std::uint32_t mode) {
    const FigureRecord* c = figure(carrier);
    if (c == nullptr || rts.building_records.empty()) return;
    const std::uint32_t limit = reach >= 65526 ? 65535 : std::uint32_t{reach} + 10;
    const Cell centre = c->cell;
    const std::uint8_t carrier_race = figure_race(*c);
    std::optional<std::pair<std::uint32_t, std::uint16_t>> best;  // (distance, building)
    for (const auto& [id, b] : rts.building_records) {
        if (b.health == 0) continue;
        bool qualifies = mode == 3;
        if (!qualifies) {
            const bool own_side = c->owner != 0 && (c->owner == b.owner ||
                                                    (b.owner != 0 && owner_team(c->owner) == owner_team(b.owner)));
            if (own_side) {
                qualifies = mode == 1;
            } else if (battle_rules) {
                const std::int8_t aggression = battle_rules->aggression(carrier_race, b.race);
                qualifies = mode == 1 ? aggression >= 0 : aggression < 0;
            } else {
                qualifies = mode == 1;
            }
        }
        if (!qualifies) continue;
        std::optional<std::uint32_t> nearest;
        for (const FootprintOffset& o : engines->building_footprint(*this, b.kind, b.angle)) {
            const std::int64_t x = std::int64_t{b.cell.x} + o.dx;
            const std::int64_t y = std::int64_t{b.cell.y} + o.dy;
            if (x < 0 || y < 0 || x > 0xFFFF || y > 0xFFFF) continue;
            const std::uint32_t d = octagonal(abs_diff(static_cast<std::uint16_t>(x), centre.x),
                                              abs_diff(static_cast<std::uint16_t>(y), centre.y));
            nearest = std::min(nearest.value_or(std::numeric_limits<std::uint32_t>::max()), d);
        }
        if (!nearest || *nearest > limit) continue;
        if (!best || *nearest < best->first) best = std::make_pair(*nearest, id);
    }
    if (!best) return;
    const std::uint16_t building = best->second;
    spell_table.building_hits.push_back(PendingBuildingHit{tick + 20, carrier, building, damage});
    VisualEffect e;
    e.kind = 3;
    const SpellRecord* rec = spell_tables.spell(effect_spell);
    e.line = rec ? rec->line : std::uint16_t{0};
    e.spell = effect_spell;
    e.source = effect_target::Figure{carrier};
    e.target = effect_target::AtCell{rts.building_records.at(building).cell};
    e.start = tick;
    e.length = 20;
    visual_effects.add(e);
    trace_spell(effect_spell, aura_line, carrier, "siege aura building", building,
                "nearest with life in Params[2] + 10, damage Params[7]");
}

}  // namespace ks::game
