// Retreat when hurt, with its two queries (the friends a figure sees, the cell it would retreat
// to), the targetable test and the walk order they use.
//
// Health is read as a percent of the figure's life maximum; damage beyond the maximum reads as
// 0 % (not as the large percent a wrapped difference would give). Every draw comes from the
// world's generator in a fixed order: one for a badly hurt figure, up to `follow_chances` for a
// hurt one that saw friends retreat.
#include <algorithm>

#include "../orders/running_lines.hpp"
#include "ks/game/figures/sight_pass.hpp"
#include "ks/game/orders/job_starts.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

namespace ff = figure_flags;

constexpr std::uint16_t kLineAmok = 79;
constexpr std::uint16_t kLineDemoralization = 128;
constexpr std::uint32_t kCarriesEffects = 0x40;
constexpr std::uint16_t kFriendsAggro = 10000;
constexpr std::uint16_t kWalkJob = 38;

bool in_play(const FigureRecord& f) {
    return !f.removed() && (f.state_flags & (ff::kInactive | ff::kDead)) == 0;
}

bool fights_for_a_party(const FigureRecord& f) {
    return f.kind >= 9 && f.kind <= 12;
}

// The health percent, or none for a figure without life.
std::optional<std::uint32_t> health_percent(const FigureRecord& f) {
    const std::uint32_t max = f.stat(StatKind::Life).effective();
    if (max == 0) return std::nullopt;
    const std::uint32_t spent = f.stat(StatKind::Life).spent;
    return spent >= max ? 0 : (max - spent) * 100 / max;
}

bool remembers(const FigureRecord& f, std::uint16_t other) {
    return std::any_of(f.aggro.begin(), f.aggro.end(),
                       [&](const AggroEntry& e) { return e.figure == other && e.memory != 0; });
}

}  // namespace

bool World::figure_targetable(std::uint16_t id) const {
    const FigureRecord* f = figure(id);
    if (f == nullptr || !in_play(*f) || (f->state_flags & ff::kLeftAlone) != 0) return false;
    return !orders_detail::runs_line(*this, id, sight::kLineInvisibility) &&
           !orders_detail::runs_line(*this, id, sight::kLineFeignDeath);
}

bool World::order_walk(std::uint16_t id, std::uint16_t x, std::uint16_t y, std::uint8_t move_mode) {
    FigureRecord* f = figure(id);
    if (f == nullptr || !in_play(*f) || (f->state_flags & ff::kInBuilding) != 0) return false;
    if (x >= grid.width() || y >= grid.width() || grid.sector(x, y) != grid.sector(f->cell.x, f->cell.y))
        return false;
    figure_lists.erase(id);
    f->job = kWalkJob;
    figure::set_job_bits(*f, kWalkJob);
    f->job_flags = static_cast<std::uint16_t>(f->job_flags & ~0x0400u);
    f->pathing_mode = 1;
    f->move_mode = move_mode;
    f->walk_to = Cell{x, y};
    f->job_target = JobTarget{};
    f->move_progress = 0;
    f->job_carry = 0;
    f->state_flags = (f->state_flags & ~ff::kNoWay) | ff::kRestart;
    return true;
}

std::vector<std::uint16_t> World::visible_friends(std::uint16_t id) const {
    std::vector<std::uint16_t> out;
    const FigureRecord* self = figure(id);
    auto list = ai.sight_lists.seen.find(id);
    if (list != ai.sight_lists.seen.end()) {
        for (std::uint16_t g : list->second) {
            if (std::find(out.begin(), out.end(), g) != out.end()) continue;
            if (const FigureRecord* gf = figure(g)) {
                if ((gf->state_flags & ff::kLeftAlone) != 0 ||
                    orders_detail::runs_line(*this, g, sight::kLineInvisibility) ||
                    orders_detail::runs_line(*this, g, sight::kLineFeignDeath))
                    continue;
            }
            if (self != nullptr && remembers(*self, g)) continue;
            out.push_back(g);
        }
    }
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    return out;
}

std::optional<Cell> World::retreat_cell(std::uint16_t id) const {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return std::nullopt;
    std::vector<std::uint16_t> enemies;
    auto add = [&](std::uint16_t e) {
        if (std::find(enemies.begin(), enemies.end(), e) == enemies.end()) enemies.push_back(e);
    };
    const bool party = fights_for_a_party(*f);
    if ((f->state_flags & ff::kHasAggro) != 0) {
        for (const AggroEntry& e : f->aggro) {
            if (e.figure == 0 || !(e.memory != 0 || (party && e.aggro != 0))) continue;
            if (figure_targetable(e.figure)) add(e.figure);
        }
    }
    if (party && (f->state_flags & ff::kInBuilding) == 0) {
        for (std::uint16_t j : visible_friends(id)) {
            const FigureRecord* jf = figure(j);
            if (jf == nullptr || jf->removed()) continue;
            for (const AggroEntry& e : jf->aggro) {
                if (e.aggro < kFriendsAggro) continue;
                const FigureRecord* m = figure(e.figure);
                if (m == nullptr || figures_allied(*f, *m) || !figure_targetable(e.figure) ||
                    (m->state_flags & ff::kInBuilding) != 0)
                    continue;
                add(e.figure);
            }
        }
    }

    // Away from the enemies' centre (the map origin when none is known), pushed farther the
    // nearer the centre lies.
    const std::int32_t side = grid.width();
    std::int32_t cx = 0, cy = 0;
    if (!enemies.empty()) {
        std::uint32_t sx = 0, sy = 0;
        for (std::uint16_t e : enemies) {
            sx += figure(e)->cell.x;
            sy += figure(e)->cell.y;
        }
        const auto n = static_cast<std::uint32_t>(enemies.size());
        cx = std::min<std::int32_t>(static_cast<std::int32_t>(sx / n), side);
        cy = std::min<std::int32_t>(static_cast<std::int32_t>(sy / n), side);
    }
    const std::int32_t fx = f->cell.x, fy = f->cell.y;
    const std::int32_t m = (cy == fy || cx == fx) ? 1 : 0;
    const std::int32_t ox = fx - (cx + m), oy = fy - (cy + m);
    const std::int64_t q = std::max<std::int64_t>(std::int64_t{ox} * ox + std::int64_t{oy} * oy, 1);
    const std::int32_t k = q <= 15 ? static_cast<std::int32_t>(15 / q) : 0;
    const auto tx = static_cast<std::uint16_t>(std::clamp(ox * k + fx, 0, side));
    const auto ty = static_cast<std::uint16_t>(std::clamp(oy * k + fy, 0, side));
    const auto [found, x, y] = free_cell_near_figure(id, tx, ty, 5, true, false);
    if (!found || grid.sector(x, y) != grid.sector(f->cell.x, f->cell.y)) return std::nullopt;
    return Cell{x, y};
}

bool World::try_retreat(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (!battle_rules || f == nullptr || f->removed() || (f->state_flags & ff::kInBuilding) != 0 ||
        f->kind == 10 || f->kind == 12)
        return false;
    const bool effects = (f->state_flags & kCarriesEffects) != 0;
    if (effects && orders_detail::runs_line(*this, id, kLineAmok)) return false;
    const bool demoralised = effects && orders_detail::runs_line(*this, id, kLineDemoralization);
    if (!demoralised) {
        const auto row = battle_rules->race(f->race);
        if (f->master != 0 || !row || row->retreat_on_damage == 0) return false;
        const auto health = health_percent(*f);
        if (!health) return false;
        const bool retreating = (f->state_flags & ff::kRetreating) != 0;
        bool go = false;
        if (*health <= 14) {
            go = retreating || rng.roll(99) + 1u < row->retreat_on_damage;
        } else if (*health <= 24) {
            if (retreating) {
                go = true;
            } else {
                for (std::uint8_t c = f->follow_chances; c > 0 && !go; --c)
                    go = rng.roll(99) + 1u < row->retreat_follow;
            }
        } else if (*health <= 39) {
            go = retreating;
        }
        if (!go) return false;
    }

    figure(id)->follow_chances = 0;
    for (std::uint16_t g : visible_friends(id))
        if (FigureRecord* gf = figure(g)) ++gf->follow_chances;  // wraps at 256

    if (const auto cell = retreat_cell(id)) {
        figure_lists.erase(id);
        FigureRecord& r = *figure(id);
        r.job_flags = static_cast<std::uint16_t>(r.job_flags & ~0x0400u);
        r.job = kWalkJob;
        r.pathing_mode = 1;
        r.move_mode = 1;
        r.walk_to = *cell;
        r.job_target = JobTarget{};
        r.job_flags = static_cast<std::uint16_t>(r.job_flags & 0xC71F);
        r.move_progress = 0;
        r.job_carry = 0;
        r.state_flags = (r.state_flags & ~ff::kNoWay) | ff::kRestart | ff::kEngaged | ff::kRetreating;
    }
    return true;
}

}  // namespace ks::game
