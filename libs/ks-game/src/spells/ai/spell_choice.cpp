// The computer spell choice, its line rules, the area test and the cast order.
//
// Strategy: a gate on the caster's auto-attack mode, then for each of its first 15 spells
// either the group path (a point in the middle of a crowd) or the figure path (candidates from
// the fight's target and the aggro slots, or the caster and its allies in range), each
// candidate weighed by its line's rule, a protection factor from the spells it carries and its
// distance, times one random draw. Lower scores win; ties keep the earlier pair.
#include <algorithm>
#include <array>
#include <cmath>

#include "ks/game/spells/spell_ai.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game::spells::ai {

namespace {

constexpr std::size_t kSpellLimit = 15;

constexpr std::array<std::uint16_t, 19> kGroupLines = {74,  75,  10,  11,  28,  30,  43,  44,  73, 76,
                                                       186, 187, 191, 195, 200, 207, 210, 215, 216};
constexpr std::array<std::uint16_t, 23> kFriendlyStacking = {2,   45,  144, 20,  29,  31,  33,  92,
                                                             106, 109, 133, 136, 141, 188, 198, 203,
                                                             206, 209, 211, 148, 149, 150, 151};
constexpr std::array<std::uint16_t, 6> kHostileStacking = {1, 13, 14, 145, 159, 58};
// Protection rows in test order: (line, factor in hundredths); the last matching row wins.
constexpr std::array<std::pair<std::uint16_t, std::uint64_t>, 11> kProtection = {{{21, 10000},
                                                                                  {215, 10000},
                                                                                  {161, 10000},
                                                                                  {167, 10000},
                                                                                  {9, 500},
                                                                                  {25, 500},
                                                                                  {6, 250},
                                                                                  {140, 125},
                                                                                  {15, 125},
                                                                                  {47, 125},
                                                                                  {12, 125}}};
// Lines 112 and 96: the dispelled auras (the first 7 entries, the last 10).
constexpr std::array<std::uint16_t, 17> kDispelLines = {98,  95,  91,  94,  97,  89,  88,  102, 104,
                                                        192, 103, 107, 110, 111, 113, 114, 115};

template <std::size_t N>
bool among(const std::array<std::uint16_t, N>& set, std::uint16_t v) {
    return std::find(set.begin(), set.end(), v) != set.end();
}
bool among(std::initializer_list<std::uint16_t> set, std::uint16_t v) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

bool present(const FigureRecord* f) {
    return f != nullptr && !f->removed() && (f->state_flags & 0xAu) == 0;
}

std::int32_t current_of(const FigureStat& s) { return std::int32_t{s.effective()} - std::int32_t{s.spent}; }
std::int32_t percent_of(const FigureStat& s) {
    const std::int32_t max = s.effective();
    return max == 0 ? 0 : current_of(s) * 100 / max;
}

std::uint64_t octagonal(Cell a, Cell b) { return grid::octile_distance(a, b); }
std::uint64_t distance_sq(Cell a, Cell b) {
    const std::int64_t dx = std::int64_t{a.x} - b.x;
    const std::int64_t dy = std::int64_t{a.y} - b.y;
    return static_cast<std::uint64_t>(dx * dx + dy * dy);
}

bool has_line(const World& w, std::uint16_t figure, std::uint16_t line) { return w.figure_has_spell_of_line(figure, line); }

bool carries_spell_id(const World& w, std::uint16_t figure, std::uint16_t spell) {
    for (std::uint16_t key : w.spells_of_figure(figure)) {
        const RunningSpell* r = w.running_spell(key);
        if (r != nullptr && r->spell == spell) return true;
    }
    return false;
}

std::uint64_t protection(const World& w, std::uint16_t figure) {
    std::uint64_t factor = 100;
    for (const auto& [line, f] : kProtection)
        if (has_line(w, figure, line)) factor = f;
    return factor;
}

// A figure whose unit entry is missing counts as a small unit (the unit rows' size byte is not
// read by this build).
bool small_unit(const FigureRecord&) { return true; }

std::vector<std::uint16_t> visible_figures(const World& w, std::uint16_t figure) {
    auto it = w.ai.sight_lists.seen.find(figure);
    return it == w.ai.sight_lists.seen.end() ? std::vector<std::uint16_t>{} : it->second;
}

bool standing_room(const World& w, Cell at) {
    const std::uint16_t sector = w.grid.sector(at.x, at.y);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int x = at.x + dx;
            const int y = at.y + dy;
            if (x < 0 || y < 0 || x >= w.grid.width() || y >= w.grid.width()) continue;
            const auto ux = static_cast<std::uint16_t>(x);
            const auto uy = static_cast<std::uint16_t>(y);
            if (w.grid.exit_mask(ux, uy) != 0 && (w.grid.cell_flags(ux, uy).value_or(4) & 4) == 0 &&
                w.grid.sector(ux, uy) == sector)
                return true;
        }
    return false;
}

void keep(AiSpellChoice& choice, std::uint64_t score, std::uint16_t kind, Cell at, std::uint16_t spell,
          std::uint16_t target) {
    if (choice.kind != 2 && score >= choice.score) return;
    choice = AiSpellChoice{score, kind, at.x, at.y, spell, target};
}

std::optional<std::uint64_t> friendly_weight(World& w, const FigureRecord& c, std::uint16_t caster,
                                             const SpellRecord& s, std::uint16_t cand) {
    const FigureRecord* t = w.figure(cand);
    if (t == nullptr) return std::nullopt;
    const std::uint16_t line = s.line;
    const bool self = cand == caster;
    const bool mana_ok = 2 * current_of(c.stat(StatKind::Mana)) >= 3 * std::int32_t{s.mana_usage};
    auto enemies = [&] { return !enemies_in_reach(w, caster).empty(); };
    const std::int32_t life_pct = percent_of(c.stat(StatKind::Life));
    if (among({66, 164, 241}, line)) return std::nullopt;
    if (among({2, 45, 144}, line)) {
        const FigureStat& life = t->stat(StatKind::Life);
        const std::int64_t current = current_of(life);
        if (current < 1) return std::nullopt;
        std::int64_t casting = 0;
        for (const auto& [id, g] : w.figures)
            if (present(&g) && (g.job == 7 || g.job == 43) && g.job_target.kind == 1 && g.job_target.index == cand)
                ++casting;
        const std::int64_t expected = current + casting * std::int64_t{s.param(0)};
        const std::int64_t max = life.effective();
        if (expected >= max) return std::nullopt;
        return expected >= max / 10 && expected <= 9 * max / 10 ? 1 : 2;
    }
    if (among({20, 29, 31, 33, 88, 89, 91, 92, 94, 95, 97, 98, 102, 104, 106, 109, 110, 111, 113, 115, 127, 129,
               131, 133, 136, 141, 188, 198, 203, 206, 209, 211},
              line))
        return self && mana_ok && enemies() ? std::optional<std::uint64_t>(1) : std::nullopt;
    if (among({154, 156, 157, 158, 171}, line)) return self && enemies() ? std::optional<std::uint64_t>(1) : std::nullopt;
    if (among({119, 126, 134, 137, 142}, line)) {
        if (!self) return std::nullopt;
        int near = 0;
        for (std::uint16_t e : enemies_in_reach(w, caster))
            if (const FigureRecord* g = w.figure(e); g != nullptr && octagonal(g->cell, c.cell) < 10) ++near;
        return near >= 2 ? std::optional<std::uint64_t>(1) : std::nullopt;
    }
    if (among({103, 107}, line))
        return self && mana_ok && enemies() && first_wounded_seen(w, caster) ? std::optional<std::uint64_t>(1)
                                                                               : std::nullopt;
    if (line == 114)
        return mana_ok && self && (c.state_flags & 1) != 0 && enemies() ? std::optional<std::uint64_t>(1) : std::nullopt;
    if (among({155, 221}, line)) return self && enemies() && life_pct < 81 ? std::optional<std::uint64_t>(1) : std::nullopt;
    if (line == 220) return self && enemies() && life_pct < 26 ? std::optional<std::uint64_t>(1) : std::nullopt;
    if (line == 152)
        return self && enemies() && (s.skill_req[0].level < 101 || life_pct < 26) ? std::optional<std::uint64_t>(1)
                                                                                 : std::nullopt;
    if (line == 153)
        return self && enemies() && life_pct <= 100 - static_cast<std::int64_t>(s.param(0))
                   ? std::optional<std::uint64_t>(1)
                   : std::nullopt;
    if (line == 81) {
        if (!self) return std::nullopt;
        for (std::uint16_t e : enemies_in_reach(w, caster)) {
            const FigureRecord* g = w.figure(e);
            if (g != nullptr && current_of(g->stat(StatKind::Life)) <= static_cast<std::int64_t>(s.param(0)) &&
                octagonal(g->cell, c.cell) < 10)
                return 1;
        }
        return std::nullopt;
    }
    if (line == 222) {
        if (!self || !enemies()) return std::nullopt;
        for (const auto& [id, g] : w.figures) {
            if (id == caster || !present(&g) || !w.figures_hostile(c, g) || octagonal(g.cell, c.cell) >= 3) continue;
            const FigureStat& life = g.stat(StatKind::Life);
            if (life.effective() == 0 || percent_of(life) < 50) return 1;
        }
        return std::nullopt;
    }
    if (among({148, 150, 151}, line)) {
        const std::vector<std::uint16_t> seen = visible_figures(w, caster);
        if (!self || seen.size() < 4 || !enemies()) return std::nullopt;
        int fit = 0;
        for (std::uint16_t v : seen) {
            const FigureRecord* g = w.figure(v);
            if (present(g) && g->kind >= 9 && g->kind <= 12 && !has_line(w, v, line)) ++fit;
        }
        return fit >= 3 ? std::optional<std::uint64_t>(1) : std::nullopt;
    }
    if (line == 149) {
        const std::vector<std::uint16_t> seen = visible_figures(w, caster);
        if (!self || seen.size() < 4 || !enemies() || !first_wounded_seen(w, caster)) return std::nullopt;
        int fit = 0;
        for (std::uint16_t v : seen) {
            const FigureRecord* g = w.figure(v);
            if (!present(g)) continue;
            if (has_line(w, v, 149)) return std::nullopt;
            if (g->kind >= 9 && g->kind <= 12 &&
                percent_of(g->stat(StatKind::Life)) < 100 - static_cast<std::int64_t>(s.param(0)) && ++fit >= 3)
                return 1;
        }
        return std::nullopt;
    }
    if (line == 7) return has_line(w, cand, 5) ? std::optional<std::uint64_t>(1) : std::nullopt;
    if (line == 24) return has_line(w, cand, 23) ? std::optional<std::uint64_t>(1) : std::nullopt;
    if (line == 32) {
        const FigureStat& life = t->stat(StatKind::Life);
        if (life.effective() > 0 && percent_of(life) >= 50) return std::nullopt;
        return 10;
    }
    if (among({12, 15, 47, 116, 140}, line)) {
        if (!enemies()) return std::nullopt;
        std::uint64_t weight = small_unit(*t) ? 4 : 2;
        if (c.stat(StatKind::Life).spent > 0) weight *= 2;
        return weight;
    }
    return 2;
}

std::optional<std::uint64_t> hostile_weight(World& w, const FigureRecord& c, std::uint16_t caster,
                                            const SpellRecord& s, std::uint16_t cand) {
    const FigureRecord* t = w.figure(cand);
    if (t == nullptr) return std::nullopt;
    const std::uint16_t line = s.line;
    const std::uint32_t level = t->level;
    const auto when = [](bool ok, std::uint64_t weight) {
        return ok ? std::optional<std::uint64_t>(weight) : std::nullopt;
    };
    const bool unmarked = (t->state_flags & 0x1000000u) == 0;
    if (among({1, 5, 13, 14, 23, 145, 159}, line)) return level < 3 ? 4 : 2;
    if (among({3, 18}, line)) return 2 + 2 * (level / 5);
    if (line == 9) return t->stat(StatKind::Life).spent > 0 ? 4 : 2;
    if (line == 19) {
        const FigureStat& cl = c.stat(StatKind::Life);
        const FigureStat& tl = t->stat(StatKind::Life);
        return when(current_of(cl) < 0.95 * static_cast<double>(cl.effective()) && current_of(tl) >= 0.1 * static_cast<double>(tl.effective()), 2);
    }
    if (line == 67) {
        const FigureStat& cm = c.stat(StatKind::Mana);
        const FigureStat& tm = t->stat(StatKind::Mana);
        return when(current_of(cm) <= 0.95 * static_cast<double>(cm.effective()) && current_of(tm) >= 0.1 * static_cast<double>(tm.effective()), 2);
    }
    if (among({21, 161, 167, 215}, line)) return when(s.param(2) >= level, small_unit(*t) ? 4 : 2);
    if (line == 25) return when(s.param(2) >= level, 2);
    if (line == 128) return when(s.param(1) >= level, 2);
    if (among({123, 124}, line)) return when(s.param(0) >= level, 2);
    if (among({108, 120}, line)) return when(unmarked && s.param(2) >= level, 2);
    if (among({46, 122}, line)) return when(unmarked && s.param(6) >= level, 2);
    if (line == 58) return when((t->state_flags & 1) != 0, 2);
    if (among({72, 216}, line)) return when(!small_unit(*t), 2);
    if (line == 79) return when(enemies_in_reach(w, caster).size() >= 2 && s.param(2) >= level, 2);
    if (line == 75) return 2;
    if (line == 96 || line == 112) {
        if (!carries_spell_id(w, cand, 73)) return 2;
        const auto first = line == 112 ? kDispelLines.begin() : kDispelLines.begin() + 7;
        const auto last = line == 112 ? kDispelLines.begin() + 7 : kDispelLines.end();
        for (auto it = first; it != last; ++it)
            if (has_line(w, cand, *it)) return 2;
        return std::nullopt;
    }
    return 4;
}

}  // namespace

std::vector<std::uint16_t> enemies_in_reach(World& world, std::uint16_t caster) {
    return world.engines->target_candidates(world, caster);
}

std::optional<std::uint16_t> first_wounded_seen(const World& world, std::uint16_t caster) {
    for (std::uint16_t id : visible_figures(world, caster)) {
        const FigureRecord* f = world.figure(id);
        if (present(f) && f->stat(StatKind::Life).spent >= 1) return id;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> line_weight(World& world, std::uint16_t caster, const SpellRecord& spell,
                                         std::uint16_t candidate) {
    const FigureRecord* c = world.figure(caster);
    if (spell.faction == 2) {
        if (c == nullptr) return std::nullopt;
        return friendly_weight(world, *c, caster, spell, candidate);
    }
    if (c == nullptr) return std::nullopt;
    return hostile_weight(world, *c, caster, spell, candidate);
}

std::optional<Cell> area_spell_target(World& world, std::uint16_t caster, const SpellRecord& spell) {
    const FigureRecord* c = world.figure(caster);
    if (c == nullptr) return std::nullopt;
    const Cell at = c->cell;
    const auto allies = [&](auto&& fn) {
        for (const auto& [id, g] : world.figures)
            if (id != caster && present(&g) && world.figures_allied(*c, g)) fn(id, g);
    };
    if (spell.faction == 2) {
        std::uint64_t max_life = 0;
        std::uint64_t wounds = 0;
        allies([&](std::uint16_t, const FigureRecord& g) {
            max_life += g.stat(StatKind::Life).effective();
            wounds += g.stat(StatKind::Life).spent;
        });
        switch (spell.line) {
            case 43:
            case 44:
                if (max_life == 0 || wounds * 100 / max_life <= 4) return std::nullopt;
                return at;
            case 186: {
                if (max_life == 0 || wounds * 100 / max_life < 5) return std::nullopt;
                int n = 0;
                for (const auto& [id, g] : world.figures)
                    if (g.owner == c->owner && !g.removed() && (g.state_flags & 0x8000000Au) == 0 &&
                        octagonal(g.cell, at) <= spell.param(0))
                        ++n;
                return n >= 5 ? std::optional<Cell>(at) : std::nullopt;
            }
            case 30: {
                std::uint64_t n = 0, sx = 0, sy = 0;
                for (const auto& [id, g] : world.figures)
                    if (present(&g) && g.owner == c->owner && octagonal(g.cell, at) <= spell.param(2)) {
                        ++n;
                        sx += g.cell.x;
                        sy += g.cell.y;
                    }
                if (n < 3) return std::nullopt;
                return Cell{static_cast<std::uint16_t>(sx / n), static_cast<std::uint16_t>(sy / n)};
            }
            default:
                return at;
        }
    }
    const std::uint16_t line = spell.line;
    if (line == 195) {
        int n = 0;
        for (const auto& [id, g] : world.figures)
            if (id != caster && !g.removed() && g.owner != c->owner && (g.state_flags & 0x8000000Au) == 0 &&
                octagonal(g.cell, at) <= spell.param(0))
                ++n;
        return n >= 5 ? std::optional<Cell>(at) : std::nullopt;
    }
    if (among({10, 11, 187, 200, 207, 210, 215, 216}, line)) {
        const std::uint32_t r = among({10, 200, 210}, line) ? spell.param(0)
                                : line == 207                ? spell.param(1)
                                : line == 215                ? spell.param(3)
                                                             : spell.param(2);
        int n = 0;
        for (std::uint16_t e : enemies_in_reach(world, caster)) {
            const FigureRecord* g = world.figure(e);
            if (g != nullptr && octagonal(g->cell, at) <= r && !has_line(world, e, line)) ++n;
        }
        return n >= 3 ? std::optional<Cell>(at) : std::nullopt;
    }
    if (among({73, 74, 75, 76}, line)) {
        std::uint64_t all = 0, near = 0;
        allies([&](std::uint16_t, const FigureRecord& g) {
            ++all;
            if (octagonal(g.cell, at) <= spell.param(2)) ++near;
        });
        return near < (all + 2) / 3 ? std::optional<Cell>(at) : std::nullopt;
    }
    return at;
}

AiSpellChoice choose_spell(World& w, std::uint16_t caster, std::uint16_t current_target) {
    AiSpellChoice choice;
    const FigureRecord* c0 = w.figure(caster);
    if (c0 == nullptr) return choice;
    std::optional<std::uint8_t> mode;
    if (c0->kind == 10) {
        mode = w.auto_attack.avatar;
    } else if (c0->kind == 9) {
        mode = w.auto_attack.hero;
    } else if (c0->owner != 0 && c0->owner != kRemovedOwner && c0->unit == 0 && c0->race == 0) {
        mode = w.auto_attack.avatar;
    } else if (c0->unit == 0) {
        return choice;
    }
    if (mode && *mode != 2) return choice;

    std::vector<std::uint16_t> spells = w.figure_spell_ids(caster);
    if (spells.size() > kSpellLimit) spells.resize(kSpellLimit);
    for (std::uint16_t spell : spells) {
        const SpellRecord* rec = w.spell_tables.spell(spell);
        if (rec == nullptr) continue;
        const SpellRecord s = *rec;
        const FigureRecord* c = w.figure(caster);
        if (c == nullptr) return choice;
        const Cell from = c->cell;
        if (among(kGroupLines, s.line)) {
            if ((c->state_flags & 0x20000u) != 0 || w.ai_mode != 1) continue;
            std::uint64_t n = 0;
            Cell point;
            if (s.faction == 2) {
                std::uint64_t sx = 0, sy = 0;
                for (const auto& [id, g] : w.figures)
                    if (id != caster && present(&g) && w.figures_allied(*c, g)) {
                        ++n;
                        sx += g.cell.x;
                        sy += g.cell.y;
                    }
                if (n < 5) continue;
                point = Cell{static_cast<std::uint16_t>(sx / n), static_cast<std::uint16_t>(sy / n)};
            } else {
                const std::vector<std::uint16_t> list = enemies_in_reach(w, caster);
                if (list.size() < 5) continue;
                std::optional<std::uint64_t> best;
                for (std::uint16_t e : list) {
                    const FigureRecord* g = w.figure(e);
                    if (g == nullptr) continue;
                    const std::uint64_t d = octagonal(g->cell, from);
                    if (!best || d < *best) {
                        best = d;
                        point = g->cell;
                    }
                }
                n = list.size();
            }
            const std::optional<Cell> area = area_spell_target(w, caster, s);
            if (!area) continue;
            if (s.line == 30) point = *area;
            std::uint64_t sq = distance_sq(from, point);
            if (sq < 3) sq = 1;
            const std::uint64_t k = s.faction == 2 ? 5 : 10;
            std::uint64_t base = sq * k * (octagonal(from, point) / 5 + 1);
            const std::uint64_t cap = std::min<std::uint64_t>(n, 65535);
            base = base >= cap ? base / cap : 1;
            const std::uint64_t r6 = w.rng.roll(5);
            keep(choice, base * (r6 + 10) / 10, 1, point, spell, caster);
            continue;
        }
        const std::optional<Cell> reference = area_spell_target(w, caster, s);
        if (!reference) continue;
        std::vector<std::uint16_t> candidates;
        if (s.faction == 1) {
            candidates.push_back(current_target);
            for (const AggroEntry& e : c->aggro) {
                if (e.figure == 0 || e.memory == 0 || e.figure == caster) continue;
                const FigureRecord* g = w.figure(e.figure);
                if (!present(g) || !w.figures_hostile(*c, *g)) continue;
                if (std::find(candidates.begin(), candidates.end(), e.figure) == candidates.end())
                    candidates.push_back(e.figure);
            }
        } else {
            candidates.push_back(caster);
            const std::uint64_t r = s.range_max == 0 ? 1 : s.range_max;
            for (const auto& [id, g] : w.figures) {
                if (id == caster || !present(&g) || !w.figures_allied(*c, g)) continue;
                if (among({6, 7, 30, 22, 23, 24}, g.kind)) continue;
                if (g.kind == 15 && among({68, 69, 134, 135}, g.job)) continue;
                if (distance_sq(g.cell, from) <= r * r) candidates.push_back(id);
            }
        }
        const bool friendly = s.faction == 2;
        const std::uint16_t sector = w.grid.sector(reference->x, reference->y);
        for (std::uint16_t cand : candidates) {
            if (w.check_cast(caster, spell, cand) != 255) continue;
            const FigureRecord* t = w.figure(cand);
            if (t == nullptr) continue;
            const std::optional<std::uint64_t> weight = line_weight(w, caster, s, cand);
            if (!weight) continue;
            const bool stacks = friendly ? among(kFriendlyStacking, s.line) : among(kHostileStacking, s.line);
            t = w.figure(cand);
            if (t == nullptr || (!stacks && has_line(w, cand, s.line))) continue;
            if (w.grid.sector(t->cell.x, t->cell.y) != sector) continue;
            if (distance_sq(*reference, t->cell) >= 3 && !standing_room(w, t->cell)) continue;
            const std::uint64_t range_sq = std::uint64_t{s.range_max} * s.range_max;
            const std::uint64_t sq = distance_sq(from, t->cell);
            const std::uint64_t e = sq > range_sq ? sq - range_sq : 0;
            const std::uint64_t d = octagonal(from, t->cell);
            const std::uint64_t f = protection(w, cand) / 100;
            const std::uint64_t r6 = w.rng.roll(5);
            keep(choice, (e + 1) * *weight * f * (d / 5 + 1) * (r6 + 10) / 10, 0, Cell{}, spell, cand);
        }
    }
    return choice;
}

bool cast_chosen_spell(World& w, std::uint16_t caster, std::uint16_t current_target) {
    const AiSpellChoice choice = choose_spell(w, caster, current_target);
    if (choice.kind == 2) return false;
    const SpellRecord* rec = w.spell_tables.spell(choice.spell);
    if (rec == nullptr) return false;
    const SpellRecord s = *rec;
    std::optional<Cell> cell;
    if (choice.kind == 1) {
        cell = Cell{choice.x, choice.y};
    } else if (s.target_type == 4 || s.target_type == 5) {
        cell = area_spell_target(w, caster, s);
        if (!cell) {
            const FigureRecord* t = w.figure(choice.target);
            if (t == nullptr) return false;
            cell = t->cell;
        }
    } else if (w.order_cast(caster, choice.spell, choice.target) != 255) {
        return false;
    }
    if (cell) {
        if (w.caster_check(caster, s)) return false;
        w.replace_running_aura(caster, choice.spell);
        const std::uint64_t word = 1 | std::uint64_t{cell->x} << 16 | std::uint64_t{cell->y} << 32 |
                                   std::uint64_t{choice.spell} << 48;
        w.give_order(caster, word, false);
    }
    const std::uint16_t value = choice.kind == 1 ? caster : choice.target;
    w.trace_spell(choice.spell, s.line, caster, "ai cast at", value, "the lowest scored pair of the choice.");
    return true;
}

}  // namespace ks::game::spells::ai

namespace ks::game {

bool World::ai_cast_at(std::uint16_t caster, std::uint16_t current_target) {
    return spells::ai::cast_chosen_spell(*this, caster, current_target);
}

}  // namespace ks::game
