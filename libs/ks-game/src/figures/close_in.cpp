// Close-in walks, the reset to idle, the idle pause of job 106 and the timing of one step.
//
// A step's time is 16.16 ticks: the job's length scaled by the terrain cost of the two cells,
// by 115/100 for a 45-degree turn or else 141/100 for a diagonal, by 110/100 when tired (below
// a third of the stamina) and again when wounded (below half of the life), divided by the
// walking speed and the figure's slowdown, and halved when running while fresh (more than 25 %
// of the stamina left). Every product is taken in 64 bits.
#include <algorithm>
#include <cstdlib>

#include "ks/game/figures/figure_jobs.hpp"
#include "ks/game/orders/combat.hpp"
#include "ks/game/orders/job_starts.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

// A stat's effective value, 0 when base + bonus is not positive, without the 16-bit cut.
std::uint64_t full_value(const FigureStat& s) {
    const std::int64_t sum = std::int64_t{s.base} + s.bonus;
    const std::int64_t factor = 100 + std::int64_t{s.percent};
    if (sum <= 0 || factor <= 0) return 0;
    return static_cast<std::uint64_t>(sum * factor / 100);
}

std::uint8_t walk_cost(const MapGrid& g, std::uint16_t x, std::uint16_t y) {
    if (!g.inside(x, y)) return 0;
    return g.step_cost(g.tile_index(x, y));
}

}  // namespace

void World::send_figure_to(std::uint16_t id, std::uint16_t target, std::uint16_t x, std::uint16_t y) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    f->job = 39;
    if (f->stance == figure::kStanceBand) f->stance = figure::kStanceMelee;
    f->ranged_band = figure::band_bytes(f->stance == figure::kStanceRanged ? f->ranged_reach : f->melee_reach);
    f->pathing_mode = 2;
    f->move_mode = 0;
    f->walk_to = Cell{x, y};
    f->job_flags = static_cast<std::uint16_t>((f->job_flags & ~0x3800u) | 0xE0);
    f->move_progress = 0;
    f->job_carry = 0;
    f->state_flags = (f->state_flags & ~figure_flags::kNoWay) | figure_flags::kRestart;
    f->job_target = JobTarget{target, 0, 0, 1, 0};
    f->state_flags |= figure_flags::kHasAggro;
    figure::note_aggro(*f, target, 0, 1, true);
}

void World::reset_to_idle(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    figure_lists.erase(id);
    f->job_flags = static_cast<std::uint16_t>(f->job_flags & ~figure::kRouteMark);
    if (f->kind == 9 || f->kind == 10 || f->kind == 11 || f->kind == 17) {
        set_idle_job(id, false);
        return;
    }
    const std::uint16_t idle = f->kind == 12 ? 106 : f->kind == 28 ? 142 : 1;
    f->job = idle;
    f->pathing_mode = 1;
    f->move_mode = 0;
    f->job_target = JobTarget{};
    f->job_flags = static_cast<std::uint16_t>(f->job_flags & ~0x031Cu);
    figure::set_job_bits(*f, idle);
    f->state_flags &= ~(figure_flags::kSwapping | 0x4000000u);
    f->job_timer = jobs.ticks(idle);
    f->job_length = f->job_timer;
    f->job_rate = 0;
    f->move_progress = 0;
    f->kept_order.reset();
}

Cell World::free_cell_near_for(std::uint16_t id, std::uint16_t x, std::uint16_t y, std::uint16_t radius) const {
    const FigureRecord* f = figure(id);
    if (f == nullptr || !grid.inside(f->cell.x, f->cell.y)) return Cell{0, 0};
    const std::uint16_t sector = grid.sector(f->cell.x, f->cell.y);
    if (sector == 0) return Cell{0, 0};
    return free_cell_in_sector(x, y, 0, radius, sector).value_or(Cell{0, 0});
}

void World::return_to_post(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    f->state_flags &= ~(figure_flags::kEngaged | figure_flags::kRetreating);
    const Cell post = f->second_cell;
    if ((f->state_flags & figure_flags::kInBuilding) != 0) {
        reset_to_idle(id);
    } else if (f->kind != 10 && post != Cell{0, 0} && (f->job_flags & figure::kRepeatAttack) == 0) {
        if (f->formation != 0 || f->master != 0) {
            f->second_cell = Cell{0, 0};
            reset_to_idle(id);
        } else {
            const std::uint16_t r = rng.roll(15);
            if (f->cell != post) {
                const Cell c = free_cell_near_for(id, post.x, post.y, r);
                if (c != Cell{0, 0}) {
                    drop_route(id, true);
                    f = figure(id);
                    f->job = 6;
                    f->job_flags = static_cast<std::uint16_t>(f->job_flags | 0x20);
                    f->pathing_mode = 1;
                    f->move_mode = 1;
                    f->walk_to = c;
                    f->job_target = JobTarget{};
                    f->move_progress = 0;
                    f->job_carry = 0;
                }
            }
        }
    } else if (f->job == 40 || f->job == 74 || f->job == 140) {
        f->second_cell = Cell{0, 0};
        reset_to_idle(id);
    }
    if ((f = figure(id)) != nullptr) f->job_flags = static_cast<std::uint16_t>(f->job_flags & ~figure::kRepeatAttack);
}

void World::idle_pause(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return;
    if (f->master != 0 && (f->hold_position & 1) == 0) {
        follow_master_step(id);
        return;
    }
    const std::uint16_t r = rng.next_random();
    f = figure(id);
    if (f == nullptr) return;
    f->job_timer = static_cast<std::uint16_t>(jobs.ticks(106) + (r & 1));
    f->job_length = f->job_timer;
    f->job_carry = 0;
    f->job_rate = 0;
}

std::pair<std::uint32_t, std::uint32_t> World::step_timing(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return {0, 0};
    // The next cell lies in the facing's direction, by the grid's direction codes.
    const std::uint8_t facing = f->facing & 7;
    const std::int32_t nx = std::int32_t{f->cell.x} + kDirDx[facing];
    const std::int32_t ny = std::int32_t{f->cell.y} + kDirDy[facing];
    std::uint64_t g = walk_cost(grid, f->cell.x, f->cell.y);
    if (nx >= 0 && ny >= 0 && nx <= 0xFFFF && ny <= 0xFFFF)
        g += walk_cost(grid, static_cast<std::uint16_t>(nx), static_cast<std::uint16_t>(ny));
    const std::uint64_t length = f->job < kJobRows ? jobs.rows[f->job] : 0;
    std::uint64_t p = length * g * 5 / 100;
    const int turn = std::abs(int{f->facing & 7} - int{f->previous_facing & 7});
    if (turn == 1 || turn == 7) {
        p = p * 115 / 100;
    } else if ((facing & 1) != 0) {
        p = p * 141 / 100;
    }
    const FigureStat& stamina = f->stat(StatKind::Stamina);
    const std::uint64_t s = full_value(stamina);
    const std::uint64_t left = s > stamina.spent ? s - stamina.spent : 0;
    const bool fresh = s != 0 && left * 100 / s > 25;
    if (left * 3 < s) p = p * 110 / 100;
    std::uint64_t v = full_value(f->stat(StatKind::WalkSpeed));
    if (v == 0) v = 1;
    const FigureStat& life = f->stat(StatKind::Life);
    const std::uint64_t l = full_value(life);
    if (2 * l < 2 * std::uint64_t{life.spent} + l) p = p * 110 / 100;
    const std::uint64_t q = p * 100 / v;
    const std::int64_t slow = std::max<std::int64_t>(100 - std::int64_t{f->speed_bias}, 0);
    std::uint64_t r = static_cast<std::uint64_t>(slow) * (std::uint64_t{f->job_carry} + q) / 100 * 120 / 100;
    if (fresh && (f->job_flags & 0x20) != 0) r >>= 1;
    std::uint64_t t = std::max<std::uint64_t>(r >> 16, 1);
    if ((f->state_flags & figure_flags::kFastFormation) != 0) t = std::max<std::uint64_t>(t >> 1, 1);
    const auto ticks = static_cast<std::uint16_t>(std::min<std::uint64_t>(t, 0xFFFF));
    const auto cost = static_cast<std::uint32_t>(std::min<std::uint64_t>(q, 0xFFFFFFFF));
    const auto time = static_cast<std::uint32_t>(std::min<std::uint64_t>(r, 0xFFFFFFFF));
    f->job_timer = ticks;
    f->job_length = ticks;
    f->job_carry = static_cast<std::uint16_t>(time & 0xFFFF);
    f->job_rate = static_cast<std::uint16_t>(cost & 0xFFFF);
    return {cost, time};
}

}  // namespace ks::game
