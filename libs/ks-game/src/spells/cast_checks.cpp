// Cast checks and cast orders. The checks only read the world.
#include "ks/game/spells/spell_lines.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

// A cast order goes through the figures' order code like any other: replacing the current
// orders (the caster walks into range, job 125, then turns to cast) or joining the queue.
void give_cast_order(World& w, std::uint16_t caster, std::uint64_t word, bool queued) {
    w.give_order(caster, word, queued);
}

std::uint64_t cast_word(std::uint16_t kind, std::uint16_t a, std::uint16_t b, std::uint16_t spell) {
    return std::uint64_t{kind} | std::uint64_t{a} << 16 | std::uint64_t{b} << 32 | std::uint64_t{spell} << 48;
}

}  // namespace

std::optional<std::uint8_t> World::caster_check(std::uint16_t caster, const SpellRecord& record) const {
    if (!SpellJob::implemented(job_for_line(record.line))) return 1;
    const FigureRecord* c = figure(caster);
    if (c == nullptr || !spells::living(*c)) return 2;
    for (std::uint16_t line : {std::uint16_t{72}, std::uint16_t{216}})
        if (figure_has_spell_of_line(caster, line)) return 7;
    if (spell_flags[1] == 0) {
        const FigureStat& mana = c->stat(StatKind::Mana);
        const std::int32_t available = std::int32_t{mana.effective()} - std::int32_t{static_cast<std::int16_t>(mana.spent)};
        const auto cost = static_cast<std::uint16_t>(spell_tables.cost_for(*c, record));
        if (available < std::int32_t{cost}) return 5;
    }
    if (auto it = recast_stamps.find(caster); it != recast_stamps.end()) {
        auto ready = it->second.spells.find(record.spell_id);
        const std::uint64_t at = ready == it->second.spells.end() ? 0 : ready->second;
        if (at > tick || it->second.global > tick) return 6;
    }
    return std::nullopt;
}

std::uint8_t World::check_cast(std::uint16_t caster, std::uint16_t spell, std::uint16_t target) const {
    const SpellRecord* rec = spell_tables.spell(spell);
    if (rec == nullptr) return 0;
    if (auto refusal = caster_check(caster, *rec)) return *refusal;
    const FigureRecord* t = figure(target);
    if (t == nullptr || !spells::living(*t) || !figure::affectable(t->kind, t->job)) return 3;
    if (rec->target_type == 4 || rec->target_type == 5) return 255;
    const FigureRecord* c = figure(caster);
    switch (rec->faction) {
        case 1:
            if (target == caster) return 4;
            return figures_hostile(*c, *t) ? 255 : 4;
        case 2:
            if (target == caster) return 255;
            return figures_hostile(*c, *t) ? 4 : 255;
        default:
            return 255;
    }
}

std::uint8_t World::caster_refusal(std::uint16_t caster, std::uint16_t spell) const {
    const SpellRecord* rec = spell_tables.spell(spell);
    if (rec == nullptr) return 0;
    return caster_check(caster, *rec).value_or(255);
}

std::uint64_t World::recharge_left(std::uint16_t fig, std::uint16_t spell) const {
    auto it = recast_stamps.find(fig);
    if (it == recast_stamps.end()) return 0;
    const std::uint64_t global = it->second.global > tick ? it->second.global - tick : 0;
    return std::max(global, spell_recharge_left(fig, spell));
}

std::uint64_t World::spell_recharge_left(std::uint16_t fig, std::uint16_t spell) const {
    auto it = recast_stamps.find(fig);
    if (it == recast_stamps.end()) return 0;
    auto ready = it->second.spells.find(spell);
    if (ready == it->second.spells.end()) return 0;
    return ready->second > tick ? ready->second - tick : 0;
}

std::uint8_t World::order_cast(std::uint16_t caster, std::uint16_t spell, std::uint16_t target, bool queued) {
    const std::uint8_t code = check_cast(caster, spell, target);
    if (code != 255) return code;
    replace_running_aura(caster, spell);
    const SpellRecord* rec = spell_tables.spell(spell);
    const FigureRecord* t = figure(target);
    std::uint64_t word = cast_word(0, target, 0, spell);
    if (rec != nullptr && (rec->target_type == 4 || rec->target_type == 5) && t != nullptr)
        word = cast_word(1, t->cell.x, t->cell.y, spell);
    give_cast_order(*this, caster, word, queued);
    return 255;
}

std::uint8_t World::order_cast_at_cell(std::uint16_t caster, std::uint16_t spell, std::uint16_t x, std::uint16_t y,
                                       bool queued) {
    const SpellRecord* rec = spell_tables.spell(spell);
    if (rec == nullptr) return 0;
    if (auto refusal = caster_check(caster, *rec)) return *refusal;
    replace_running_aura(caster, spell);
    give_cast_order(*this, caster, cast_word(1, x, y, spell), queued);
    return 255;
}

void World::order_cast_at_cell_unchecked(std::uint16_t caster, std::uint16_t spell, std::uint16_t x, std::uint16_t y) {
    give_cast_order(*this, caster, cast_word(1, x, y, spell), false);
}

}  // namespace ks::game
