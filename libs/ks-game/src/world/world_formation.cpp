// Phase 2: the formation step. Each formation, in ascending id, drops members that are gone,
// sets its shape up once, then walks its lead cell one cell at a time toward its target at the
// pace of its slowest marching member, turning the shape with the direction of travel.
#include <algorithm>
#include <array>
#include <vector>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/figures/figure_jobs.hpp"
#include "ks/game/grid/path.hpp"
#include "ks/game/grid/rotation.hpp"
#include "ks/game/grid/route.hpp"
#include "ks/game/grid/shapes.hpp"

#include "ks/game/world/world.hpp"
#include "world_phases.hpp"

namespace ks::game {

const Formation* Formations::get(std::uint16_t id) const {
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

std::pair<bool, std::uint16_t> Formations::create(std::uint8_t kind) {
    const std::uint16_t start = last_id;
    auto after = [](std::uint16_t id) {
        return id == 0xFFFF ? std::uint16_t{1} : static_cast<std::uint16_t>(id + 1);
    };
    std::uint16_t candidate = after(start);
    while (map.count(candidate) != 0) {
        const std::uint16_t next = after(candidate);
        if (next == start) return {false, candidate};
        candidate = next;
    }
    last_id = candidate;
    table = 6;
    Formation f;
    f.id = candidate;
    f.last_step = 6;
    f.heading = 6;
    f.kind = kind;
    f.history.assign(10, 6);
    map.emplace(candidate, std::move(f));
    return {true, candidate};
}

Formations Formations::from_saved(const std::vector<Formation>& records, std::uint32_t word) {
    Formations t;
    for (const Formation& f : records) t.map.insert_or_assign(f.id, f);
    t.last_id = static_cast<std::uint16_t>(word & 0xFFFF);
    t.pace = static_cast<std::uint8_t>((word >> 16) & 0xFF);
    t.table = static_cast<std::uint8_t>(word >> 24);
    return t;
}

void World::leave_formation(std::uint16_t figure_id) {
    FigureRecord* f = figure(figure_id);
    if (f == nullptr || f->formation == 0) return;
    auto it = formations.map.find(f->formation);
    if (it != formations.map.end()) it->second.members.erase(figure_id);
    f->formation = 0;
}

namespace {

// Drops the members that are absent, removed, dead or in another formation; false when the
// formation is gone or has no members left.
bool prune(World& w, std::uint16_t id) {
    auto it = w.formations.map.find(id);
    if (it == w.formations.map.end()) return false;
    std::vector<std::uint16_t> gone;
    for (const auto& [fid, member] : it->second.members) {
        const FigureRecord* f = w.figure(fid);
        if (f == nullptr || f->removed() || f->dead() || f->formation != id) gone.push_back(fid);
    }
    for (std::uint16_t fid : gone) {
        // Only a figure that still names this formation leaves it. One that moved on to another
        // formation keeps that one (leaving would take it out of its new formation); only the
        // stale entry here goes.
        const FigureRecord* f = w.figure(fid);
        if (f != nullptr && f->formation == id) w.leave_formation(fid);
        if (auto again = w.formations.map.find(id); again != w.formations.map.end())
            again->second.members.erase(fid);
    }
    auto again = w.formations.map.find(id);
    return again != w.formations.map.end() && !again->second.members.empty();
}

// The jobs during which a member follows its formation (the per-figure step's list).
bool marching(std::uint16_t job) {
    return figure::listed(figure::kFormationJobs, job);
}

// A cell that a formation may step on: on the map and with an exit mask.
bool enterable(const MapGrid& grid, std::uint16_t x, std::uint16_t y) {
    return grid.inside(x, y) && grid.exit_mask(x, y) != 0;
}

void dissolve(World& w, std::uint16_t id) {
    auto it = w.formations.map.find(id);
    if (it == w.formations.map.end()) return;
    for (const auto& [fid, member] : it->second.members) {
        if (FigureRecord* f = w.figure(fid)) {
            f->formation = 0;
            f->job_flags |= 0x20;
        }
    }
    w.formations.map.erase(it);
}

// The lead cell for a formation without one: the members' centre, or the nearest cell of the
// wanted sector on square rings of radius 1..20 around it.
std::optional<Cell> find_leader(const World& w, const Formation& f) {
    std::uint64_t sx = 0, sy = 0;
    std::uint16_t last = 0;
    for (const auto& [fid, member] : f.members) {
        const FigureRecord* fig = w.figure(fid);
        if (fig == nullptr) continue;
        sx += fig->cell.x;
        sy += fig->cell.y;
        last = fid;
    }
    const std::uint64_t n = f.members.size();
    const auto cx = static_cast<std::int32_t>(sx / n);
    const auto cy = static_cast<std::int32_t>(sy / n);
    const FigureRecord* lf = w.figure(last);
    const std::uint16_t wanted = lf != nullptr ? w.grid.sector(lf->cell.x, lf->cell.y) : 0;
    auto try_cell = [&](std::int32_t x, std::int32_t y) -> std::optional<Cell> {
        if (x < 0 || y < 0 || x >= w.grid.width() || y >= w.grid.width()) return std::nullopt;
        const Cell c{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)};
        if (w.grid.sector(c.x, c.y) == wanted) return c;
        return std::nullopt;
    };
    if (auto c = try_cell(cx, cy)) return c;
    for (std::int32_t r = 1; r <= 20; ++r) {
        for (std::int32_t y = cy + r - 1; y >= cy - r; --y)
            if (auto c = try_cell(cx + r, y)) return c;
        for (std::int32_t x = cx + r - 1; x >= cx - r; --x)
            if (auto c = try_cell(x, cy - r)) return c;
        for (std::int32_t y = cy - r + 1; y <= cy + r; ++y)
            if (auto c = try_cell(cx - r, y)) return c;
        for (std::int32_t x = cx - r + 1; x <= cx + r; ++x)
            if (auto c = try_cell(x, cy + r)) return c;
    }
    return std::nullopt;
}

// The order of a member in its shape: the Type of its unit row (near-range below 51), 0 for a
// unit without a row or a world without the unit table.
std::uint8_t order_key(const World& w, std::uint16_t figure) {
    const FigureRecord* f = w.figure(figure);
    if (f == nullptr || !w.engine_ids) return 0;
    auto it = w.engine_ids->unit_types.find(f->unit);
    return it == w.engine_ids->unit_types.end() ? std::uint8_t{0} : it->second;
}

std::uint8_t mean_facing(const World& w, const Formation& f) {
    std::uint64_t sum = 0;
    for (const auto& [fid, member] : f.members) {
        if (const FigureRecord* fig = w.figure(fid)) sum += fig->facing;
    }
    return f.members.empty() ? std::uint8_t{0} : static_cast<std::uint8_t>(sum / f.members.size());
}

// Sets the formation up; false when it was dissolved (the phase then ends for this tick).
bool set_up(World& w, std::uint16_t id) {
    Formation f = w.formations.map.at(id);
    bool need_leader = false;
    if ((f.flags & 2) != 0 || f.leader != std::pair<std::uint16_t, std::uint16_t>{0, 0}) {
        f.heading = mean_facing(w, f);
    } else {
        f.heading = 6;
        need_leader = true;
    }
    if (f.kind < 1 || f.kind > 5) {
        dissolve(w, id);
        return false;
    }
    if (f.kind != 1 && f.members.size() == 1) {
        w.formations.table = f.heading;
    } else {
        if (f.kind != 1) w.formations.table = 6;
        if (need_leader && f.leader == std::pair<std::uint16_t, std::uint16_t>{0, 0}) {
            auto lead = find_leader(w, f);
            if (!lead) {
                dissolve(w, id);
                return false;
            }
            f.leader = {lead->x, lead->y};
        }
        std::int32_t a = ((w.formations.table & 7) - ((f.heading + 2) & 7)) * 45 + 90;
        a %= 360;
        if (a < 0) a += 360;
        const auto angle = static_cast<std::uint16_t>(a);
        if (f.kind == 1) {
            for (auto& [fid, member] : f.members) {
                const FigureRecord* fig = w.figure(fid);
                if (fig == nullptr) continue;
                const std::int32_t dx = std::int32_t{fig->cell.x} - f.leader.first;
                const std::int32_t dy = std::int32_t{fig->cell.y} - f.leader.second;
                const auto slot = formation::rotate(angle, wrap::shl(dx, 16), wrap::shl(dy, 16));
                member.offset = slot;
                member.slot = slot;
            }
        } else {
            formation::MemberSet set;
            for (const auto& entry : f.members) set.insert({order_key(w, entry.first), entry.first});
            const auto n = static_cast<std::uint32_t>(f.members.size());
            formation::SlotList slots;
            if (f.kind == 2) {
                slots = formation::shapes::circle(set, angle);
            } else if (f.kind == 4) {
                slots = formation::shapes::crescent(set, angle);
            } else {
                const auto [per_row, rows] = formation::shapes::row_parameters(f.kind, n);
                slots = formation::shapes::rows(set, per_row, rows, angle);
            }
            for (const formation::Slot& s : slots) {
                auto m = f.members.find(s.figure);
                if (m == f.members.end()) continue;
                m->second.offset = {s.x, s.y};
                m->second.slot = {s.x, s.y};
            }
        }
        w.formations.table = f.heading;
    }
    if (f.target == std::pair<std::uint16_t, std::uint16_t>{0, 0}) f.target = f.leader;
    f.flags |= 1;
    w.formations.map[id] = std::move(f);
    return true;
}

// The next turn of a packed turn code; the code is advanced past it.
std::int32_t next_turn(std::uint32_t& code) {
    const std::uint32_t top = code >> 30;
    std::int32_t turn = 0;
    unsigned used = 2;
    if (top == 0) {
        turn = -1;
    } else if (top == 2) {
        turn = 0;
    } else if (top == 3) {
        turn = 1;
    } else {
        static constexpr std::int32_t kLong[] = {-2, -3, 2, 3};
        turn = kLong[(code >> 28) & 3];
        used = 4;
    }
    code <<= used;
    if (code == 0x80000000u) code = 0;
    return turn;
}

// The interval of the slowest marching member, at least 4.
std::uint32_t pace_of(const World& w, const Formation& f) {
    std::uint32_t pace = 4;
    for (const auto& [fid, member] : f.members) {
        const FigureRecord* fig = w.figure(fid);
        if (fig == nullptr || !marching(fig->job)) continue;
        std::uint32_t base = fig->job > 142 ? 0u : w.jobs.rows[fig->job] * 100u / 100u;
        const std::uint32_t moving = fig->step_word & 0xFF;
        const std::uint32_t diff =
            moving > (f.heading & 7u) ? moving - (f.heading & 7u) : (f.heading & 7u) - moving;
        if (diff == 1 || diff == 7) {
            base = base * 115 / 100;
        } else if (f.heading & 1) {
            base = base * 141 / 100;
        }
        const FigureStat& stamina = fig->stat(StatKind::Stamina);
        const FigureStat& life = fig->stat(StatKind::Life);
        if (3u * stamina.current() < stamina.effective()) base = base * 110 / 100;
        if (2u * life.current() < life.effective()) base = base * 110 / 100;
        std::uint32_t speed = fig->stat(StatKind::WalkSpeed).effective();
        if (speed < 2) speed = 1;
        const std::uint32_t t = (base * 100 / speed) * 100 / 100 * 120 / 100;
        const bool rested = stamina.effective() != 0 && stamina.current() * 100u / stamina.effective() >= 26;
        const unsigned shift = ((fig->job_flags & 0x20) != 0 && rested) ? 1 : 0;
        std::uint32_t v = (t >> shift) >> 16;
        if (v == 0) v = 1;
        if (fig->state_flags & figure_flags::kFastFormation) {
            v /= 2;
            if (v == 0) v = 1;
        }
        pace = std::max(pace, v);
    }
    return pace;
}

void stop(World& w, std::uint16_t id) {
    Formation& f = w.formations.map.at(id);
    f.target = f.leader;
}

// Countdown, waypoint, next direction and one step of the lead cell.
void march(World& w, std::uint16_t id) {
    Formation& f = w.formations.map.at(id);
    const std::uint16_t before = f.countdown;
    if (f.countdown > 0) --f.countdown;
    if (before >= 2) return;
    if (f.target.first == 0 || f.target == f.leader) return;
    const Cell lead{f.leader.first, f.leader.second};
    const Cell target{f.target.first, f.target.second};
    Cell waypoint = target;
    if (grid::octile_distance(lead, target) >= 19) {
        const FormationWaypoint next = formation_route_waypoint(w, id);
        if (next.kind == FormationWaypoint::Stop) return stop(w, id);
        if (next.kind == FormationWaypoint::Go) waypoint = next.cell;
    } else if (f.flags & 8) {
        f.route.clear();
        f.path.value = 0;
        f.flags &= static_cast<std::uint8_t>(~8u);
    }
    std::uint8_t dir = 0;
    std::uint32_t code = f.path.value;
    if (code == 0) {
        if (!enterable(w.grid, waypoint.x, waypoint.y)) return stop(w, id);
        PathScratchLease lease(w.grid);
        PathContext ctx{lease.get(), w.grid, nullptr};
        const RouteStep rs = path::step_search(ctx, lead.x, lead.y, waypoint.x, waypoint.y);
        if (rs.kind != RouteKind::Step) return stop(w, id);
        dir = rs.first;
        code = rs.code;
    } else {
        dir = static_cast<std::uint8_t>((f.last_step + next_turn(code)) & 7);
    }
    const auto next = grid::neighbour(lead.x, lead.y, dir);
    if (!next || !enterable(w.grid, next->x, next->y)) return stop(w, id);
    f.path.value = code;
    if (!f.history.empty()) f.history.pop_front();
    f.history.push_back(dir);
    const std::vector<std::uint8_t> history(f.history.begin(), f.history.end());
    const auto turn =
        static_cast<std::uint16_t>(formation::shapes::mean_heading(history, w.formations.table));
    for (auto& [fid, member] : f.members)
        member.offset = formation::rotate(turn, member.slot.first, member.slot.second);
    f.heading = dir;
    if (dir != f.last_step) {
        f.last_step = dir;
        if (!f.members.empty()) f.heading = mean_facing(w, f);
    }
    f.leader = {next->x, next->y};
    const std::uint32_t pace = pace_of(w, f);
    const std::uint64_t q = (std::uint64_t{pace} * 65536 + f.fraction) * 110 / 100;
    f.fraction = static_cast<std::uint16_t>(q % 65536);
    f.countdown = static_cast<std::uint8_t>(q / 65536);
    w.formations.pace = static_cast<std::uint8_t>(q / 65536);
}

}  // namespace

void formation_step(World& w) {
    std::vector<std::uint16_t> ids;
    for (const auto& entry : w.formations.map) ids.push_back(entry.first);
    for (std::uint16_t id : ids) {
        if (!prune(w, id)) continue;
        if ((w.formations.map.at(id).flags & 1) == 0 && !set_up(w, id)) return;
        march(w, id);
    }
}

}  // namespace ks::game
