// Percent changes of a figure's stat blocks by spells, and their undoing.
#include <algorithm>

#include "ks/game/data/figure_tables.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

std::int8_t add_percent(std::int8_t percent, std::int32_t delta) {
    return static_cast<std::int8_t>(std::clamp<std::int32_t>(std::int32_t{percent} + delta, -128, 127));
}

std::size_t block_of(std::uint64_t stat) {
    return stat < kStatCount ? static_cast<std::size_t>(stat) : 0;
}

std::int8_t low_byte(std::uint32_t v) {
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(v & 0xFF));
}

}  // namespace

void World::change_stat_percent(std::uint16_t fig, std::uint64_t stat, std::int8_t delta) {
    FigureRecord* f = figure(fig);
    if (f == nullptr) return;
    const std::size_t block = block_of(stat);
    const bool stamina = block == static_cast<std::size_t>(StatKind::Stamina);
    const bool wisdom = block == static_cast<std::size_t>(StatKind::Wisdom);
    const StatKind pool = stamina ? StatKind::Life : StatKind::Mana;
    const std::uint16_t old_max = (stamina || wisdom) ? f->stat(pool).effective() : std::uint16_t{0};
    f->stats[block].percent = add_percent(f->stats[block].percent, delta);
    if (!stamina && !wisdom) return;
    if (figure_tables) figure_tables->update_max_health_mana(*f, f->kind == 9 || f->kind == 10);
    if (old_max == 0) return;
    FigureStat& p = f->stat(pool);
    const std::uint64_t new_max = p.effective();
    // The same share of the pool stays lost: lost' = (M1 * 100 * lost / M0 + 50) / 100.
    const std::uint64_t q = new_max * 100 * p.spent / old_max;
    std::uint64_t lost = q > 6553549 ? 65535 : (q + 50) / 100;
    lost = std::min<std::uint64_t>(lost, new_max);
    if (std::int32_t{p.base} + p.bonus < 1) lost = 0;
    p.spent = static_cast<std::uint16_t>(lost);
}

void World::apply_stat_changes(const std::map<std::uint8_t, std::uint32_t>* vars, const SpellRecord& record,
                               std::uint16_t fig, const std::vector<StatEntry>& list, bool positive) {
    for (const StatEntry& e : list) {
        if (e.variable != 0 && e.charisma_scaled != 0) {
            std::int8_t amount = 0;
            if (vars != nullptr) {
                if (auto it = vars->find(e.variable); it != vars->end()) amount = low_byte(it->second);
            }
            change_stat_percent(fig, e.stat, static_cast<std::int8_t>(std::clamp(-std::int32_t{amount}, -128, 127)));
            continue;
        }
        const std::int32_t amount = low_byte(record.param(e.amount_index));
        change_stat_percent(fig, e.stat, static_cast<std::int8_t>(std::clamp(positive ? amount : -amount, -128, 127)));
    }
}

void World::apply_spell_stat_change(std::uint16_t key, std::uint16_t spell, const std::vector<std::uint64_t>& stats,
                                    std::uint8_t index, bool positive) {
    const SpellRecord* rec = spell_tables.spell(spell);
    if (rec == nullptr) return;
    const std::int32_t amount = low_byte(rec->param(index));
    const auto delta = static_cast<std::int8_t>(std::clamp(positive ? amount : -amount, -128, 127));
    for (std::uint16_t fig : figures_of_spell(key)) {
        if (!unlink_figure_from_spell(fig, key)) continue;
        for (std::uint64_t stat : stats) change_stat_percent(fig, stat, delta);
    }
}

void World::add_agility_fight_speed(std::int8_t agility, std::int8_t fight_speed, std::uint16_t fig) {
    FigureRecord* f = figure(fig);
    if (f == nullptr) return;
    FigureStat& a = f->stat(StatKind::Agility);
    FigureStat& s = f->stats[15];
    a.percent = add_percent(a.percent, agility);
    s.percent = add_percent(s.percent, fight_speed);
}

void World::lower_dexterity_fight_speed(std::int8_t dexterity, std::int8_t fight_speed, std::uint16_t fig) {
    FigureRecord* f = figure(fig);
    if (f == nullptr) return;
    FigureStat& d = f->stat(StatKind::Dexterity);
    FigureStat& s = f->stats[15];
    d.percent = add_percent(d.percent, -std::int32_t{dexterity});
    s.percent = add_percent(s.percent, -std::int32_t{fight_speed});
}

void World::undo_mutation(const std::map<std::uint8_t, std::uint32_t>& vars, std::uint16_t fig) {
    struct Group {
        std::uint8_t var;
        std::array<std::uint8_t, 4> stats;
        std::size_t count;
    };
    static constexpr Group kGroups[] = {
        {10, {10, 15, 5, 7}, 4}, {39, {11, 16, 9, 0}, 3}, {43, {13, 14, 2, 3}, 4}, {44, {12, 8, 1, 0}, 3}};
    for (const Group& g : kGroups) {
        auto it = vars.find(g.var);
        const std::int64_t e = it == vars.end() ? 0 : it->second;
        for (std::size_t i = 0; i < g.count; ++i) {
            const FigureRecord* f = figure(fig);
            const std::int64_t base = f ? static_cast<std::uint16_t>(f->stats[g.stats[i]].base) : 0;
            const auto h = static_cast<std::int8_t>(static_cast<std::uint8_t>((e * base / 100 - base) & 0xFF));
            if (FigureRecord* m = figure(fig)) {
                FigureStat& st = m->stats[g.stats[i]];
                st.percent = add_percent(st.percent, -std::int32_t{h});
            }
        }
    }
}

}  // namespace ks::game
