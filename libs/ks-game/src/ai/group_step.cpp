// The group step: one clan group for one periodic pass. It checks the group's leader, lets every
// member act out the group's activity (idle near home, stroll, attack, scout, walk to a point,
// keep a lookout), spreads alarms from members to their leaders and answers a step code (5
// running, 6 done) that the clan goal step keeps as the group's status.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ks/game/ai/goals.hpp"
#include "ks/game/data/engine_ids.hpp"
#include "ks/game/figures/figure_jobs.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game::goals {

namespace {

constexpr std::uint8_t kAlarmed = 0x01;
constexpr std::uint8_t kOnAssignment = 0x40;
constexpr std::uint32_t kGroupMarch = 0x4;
constexpr std::uint64_t kArrivedSq = 27;

constexpr std::array<std::pair<std::int32_t, std::int32_t>, 8> kDirections{
    {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}}};

std::uint64_t group_dist_sq(Cell a, Cell b) { return figure::distance_sq(a, b); }

std::uint32_t group_octile(Cell a, Cell b) { return grid::octile_distance(a, b); }

std::uint16_t sector_at(const World& w, Cell c) { return w.grid.inside(c.x, c.y) ? w.grid.sector(c.x, c.y) : 0; }

struct MemberStep {
    World& w;
    const StepParams& params;
    const ClanAi& clan;
    std::uint16_t m;
    std::uint8_t code = kRunning;
};

void idle_member(MemberStep& s, ai_activity::Idle& idle) {
    World& w = s.w;
    const FigureRecord* f = w.figure(s.m);
    if ((f->state_flags & figure_flags::kEngaged) != 0) return;
    std::uint8_t chance = 0;
    if (w.battle_rules)
        if (auto row = w.battle_rules->race(f->race)) chance = row->group_chance;
    const auto d = static_cast<std::uint8_t>(w.rng.roll(chance) + 1);
    const Cell home = s.params.home;
    const std::uint64_t range = s.params.range;
    if ((home.x != 0 || home.y != 0) && group_dist_sq(f->cell, home) > range * range + 1) {
        if (auto c = free_cell_near(w, s.m, home.x, home.y, false, s.params.range, true)) {
            walk_figure_to(w, s.m, c->x, c->y, 0, false);
            return;
        }
    }
    if (idle.counter != 0) {
        const std::uint16_t wrap = static_cast<std::uint16_t>(w.rng.roll(49) + 1);
        idle.counter = static_cast<std::uint8_t>((idle.counter + 1) % wrap);
        return;
    }
    const auto [dx, dy] = kDirections[w.rng.roll(7) & 7];
    idle.counter = 1;
    f = w.figure(s.m);
    const std::int32_t tx = std::int32_t{f->cell.x} + dx * d;
    const std::int32_t ty = std::int32_t{f->cell.y} + dy * d;
    const std::int32_t top = std::int32_t{w.grid.width()} - 2;
    if (tx < 1 || ty < 1 || tx > top || ty > top) return;
    if (auto c = free_cell_near(w, s.m, static_cast<std::uint16_t>(tx), static_cast<std::uint16_t>(ty), false, 2, true))
        walk_figure_to(w, s.m, c->x, c->y, 0, false);
}

void stroll_member(MemberStep& s, ai_activity::Stroll& stroll) {
    World& w = s.w;
    const FigureRecord* f = w.figure(s.m);
    if (!idle_activity(f->job)) return;
    if (f->leader_link != s.m) {
        follow_figure(w, s.m, f->leader_link);
        return;
    }
    const std::uint16_t size = w.grid.width();
    Area area{{0, 0}, {size, size}};
    if (const auto* n = std::get_if<ai_goal::Nomadic>(&s.clan.goal_state)) area = n->range;
    const std::int32_t x = f->cell.x;
    const std::int32_t y = f->cell.y;
    auto mirror = [](std::int32_t v, std::int32_t lo, std::int32_t hi) {
        if (v < lo) return 2 * lo - v;
        if (v > hi) return 2 * hi - v;
        return v;
    };
    for (int i = 0; i < 10; ++i) {
        std::int32_t tx = 0;
        std::int32_t ty = 0;
        if (stroll.momentum.first == 0 && stroll.momentum.second == 0) {
            tx = x - 10 + 2 * w.rng.roll(10);
            ty = y - 10 + 2 * w.rng.roll(10);
        } else {
            const std::int32_t jx = w.rng.roll(4);
            const std::int32_t jy = w.rng.roll(4);
            const std::int32_t sign = i % 2 == 0 ? 1 : -1;
            tx = x - 2 + jx - sign * stroll.momentum.first;
            ty = y - 2 + jy - sign * stroll.momentum.second;
        }
        tx = mirror(tx, area.min.x, area.max.x);
        ty = mirror(ty, area.min.y, area.max.y);
        if (tx < 0 || ty < 0 || tx > 65535 || ty > 65535) continue;
        auto c = free_cell_near(w, s.m, static_cast<std::uint16_t>(tx), static_cast<std::uint16_t>(ty), false, 10, false);
        if (!c) continue;
        walk_figure_to(w, s.m, c->x, c->y, 0, false);
        stroll.target = *c;
        stroll.momentum = {x - c->x, y - c->y};
        return;
    }
}

void goto_member(MemberStep& s, const ai_activity::Goto& go) {
    World& w = s.w;
    FigureRecord* f = w.figure(s.m);
    if (!idle_activity(f->job)) return;
    f->sight_marks &= ~kOnAssignment;
    f->state_flags |= kGroupMarch;
    const std::int32_t dx = std::abs(std::int32_t{f->cell.x} - go.target.x);
    const std::int32_t dy = std::abs(std::int32_t{f->cell.y} - go.target.y);
    if (dx >= 2 || dy >= 2) {
        if (auto c = free_cell_near(w, s.m, go.target.x, go.target.y, false, 2, false)) walk_figure_to(w, s.m, c->x, c->y, 2, true);
    } else {
        s.code = kDone;
    }
}

// ---- attack waves

bool belongs_to_enemy(const World& w, const FigureRecord& f, std::uint8_t enemy) {
    if (f.owner != 0) {
        auto it = w.party_teams.find(f.owner);
        if (it != w.party_teams.end()) return it->second == static_cast<std::uint8_t>(enemy - 28);
        return enemy == 28;
    }
    return f.clan == enemy;
}

std::optional<Cell> choose_wave_target(World& w, std::uint8_t enemy, Cell at) {
    const std::optional<std::uint16_t> party = clan_ai::attack_party(w, enemy);
    if (!party) return std::nullopt;
    const std::uint16_t sector = sector_at(w, at);
    std::map<std::uint32_t, Cell> candidates;
    for (const auto& [id, m] : w.rts.monuments) {
        if (m.owner != *party || (m.cell.x == 0 && m.cell.y == 0) || sector_at(w, m.cell) != sector) continue;
        const std::uint64_t k = m.kind == 769 ? 2 : m.kind == 777 ? 3 : 1;
        const std::uint64_t weight = k * (std::uint64_t{clan_ai::defence_near(w, m.cell.x, m.cell.y)} * 10 + 1);
        candidates.insert_or_assign(static_cast<std::uint32_t>(std::min<std::uint64_t>(weight, 0xFFFFFFFF)), m.cell);
    }
    for (const auto& [id, b] : w.rts.building_records) {
        if (b.owner != *party || sector_at(w, b.cell) != sector) continue;
        const std::uint8_t type = w.engine_ids ? w.engine_ids->engine_id_u8(b.kind) : b.kind;
        candidates.insert_or_assign(clan_ai::building_weight(type, clan_ai::defence_near(w, b.cell.x, b.cell.y)), b.cell);
    }
    const std::size_t n = w.grid.width() / 8;
    std::vector<std::uint8_t> counts(n * n, 0);
    for (const auto& [id, f] : w.figures) {
        if (f.removed() || f.hidden() || !belongs_to_enemy(w, f, enemy)) continue;
        const std::size_t bx = f.cell.x / 8;
        const std::size_t by = f.cell.y / 8;
        if (bx >= n || by >= n) continue;
        std::uint8_t& c = counts[bx * n + by];
        if (c < 255) ++c;
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < counts.size(); ++i)
        if (counts[i] > counts[best]) best = i;
    const Cell crowd = n == 0 ? Cell{} : Cell{static_cast<std::uint16_t>(8 * (best / n)), static_cast<std::uint16_t>(8 * (best % n))};
    if (sector_at(w, crowd) == sector) candidates.insert_or_assign(5000, crowd);
    if (candidates.empty()) return std::nullopt;
    const std::uint16_t i = w.rng.roll(static_cast<std::uint16_t>(std::min<std::size_t>(candidates.size() / 2, 65534)));
    auto it = candidates.begin();
    std::advance(it, std::min<std::size_t>(i, candidates.size() - 1));
    return it->second;
}

void attack_member(MemberStep& s, ai_activity::Attack& attack) {
    World& w = s.w;
    FigureRecord* f = w.figure(s.m);
    const std::uint16_t leader = f->leader_link;
    const std::uint16_t formation = f->formation;
    f->sight_marks &= ~kOnAssignment;
    f->state_flags |= kGroupMarch;

    if (const std::optional<std::uint16_t> party = clan_ai::attack_party(w, attack.enemy); party && idle_activity(f->job)) {
        const Cell at = f->cell;
        std::optional<std::pair<std::uint32_t, std::uint16_t>> best;
        for (const auto& [id, m] : w.rts.monuments) {
            if (m.owner != *party || m.power == 0) continue;
            const std::uint32_t d = group_octile(at, m.cell);
            if (d <= 8 && (!best || d < best->first)) best = std::pair{d, id};
        }
        if (best) {
            w.order_attack_monument(s.m, best->second);
        } else {
            for (const auto& [id, b] : w.rts.building_records) {
                if (b.owner != *party || b.health == 0) continue;
                const std::uint32_t d = group_octile(at, b.cell);
                if (d <= 8 && (!best || d < best->first)) best = std::pair{d, id};
            }
            if (best) w.give_order_on(s.m, best->second);
        }
    }
    f = w.figure(s.m);
    if (f == nullptr) return;
    if (leader != s.m) {
        if (formation != 0) return;
        if (idle_activity(f->job) && (attack.target.x != 0 || attack.target.y != 0))
            if (auto c = free_cell_near(w, s.m, attack.target.x, attack.target.y, false, 2, false))
                walk_figure_to(w, s.m, c->x, c->y, 0, true);
        return;
    }
    const Cell at = f->cell;
    if (formation != 0) {
        if (const Formation* fm = w.formations.get(formation)) {
            const Cell target{fm->target.first, fm->target.second};
            const Cell lead{fm->leader.first, fm->leader.second};
            if ((target.x != 0 || target.y != 0) && group_dist_sq(target, lead) >= kArrivedSq) return;
        }
    }
    if ((attack.target.x == 0 && attack.target.y == 0) || group_dist_sq(at, attack.target) < kArrivedSq)
        attack.target = choose_wave_target(w, attack.enemy, at).value_or(Cell{});
    f = w.figure(s.m);
    if (attack.target.x != 0 || attack.target.y != 0) {
        const bool idle = idle_activity(f->job);
        if (!idle && formation == 0) return;
        const auto c = free_cell_near(w, s.m, attack.target.x, attack.target.y, false, 2, false);
        if (!c) return;
        if (formation == 0) {
            walk_figure_to(w, s.m, c->x, c->y, 0, true);
            return;
        }
        auto fm = w.formations.map.find(formation);
        if (fm == w.formations.map.end() || (fm->second.target.first == c->x && fm->second.target.second == c->y)) return;
        fm->second.target = {c->x, c->y};
        fm->second.path = FormationPathCode{};
        fm->second.mode = 0;
        return;
    }
    if (attack.enemy >= 28) return;
    const Cell home = s.params.home;
    if (group_dist_sq(at, home) < kArrivedSq) {
        w.order_stop(s.m);
        s.code = kDone;
    } else if (idle_activity(f->job)) {
        if (auto c = free_cell_near(w, s.m, home.x, home.y, false, 5, false)) walk_figure_to(w, s.m, c->x, c->y, 2, true);
    }
}

// ---- scouts and lookouts

// The scouts' own generator: s = ((s * 1103515245 + 12345678) mod 2^32 >> 16) & 0x7FFF.
std::uint32_t scout_draw(ScoutState& st, std::uint32_t n, World& w) {
    if (st.world_rng) return w.rng.roll(static_cast<std::uint16_t>(std::min<std::uint32_t>(n, 65534)));
    st.rng = ((st.rng * 1103515245u + 12345678u) >> 16) & 0x7FFFu;
    return static_cast<std::uint32_t>(std::uint64_t{n} * st.rng / 32767);
}

void follow_and_alarm(World& w, std::uint16_t m) {
    const FigureRecord* f = w.figure(m);
    const std::uint16_t leader = f->leader_link;
    if (f->master != 0) follow_figure(w, m, leader);
    f = w.figure(m);
    if ((f->sight_marks & kAlarmed) != 0)
        if (FigureRecord* l = w.figure(leader)) l->sight_marks |= kAlarmed;
}

std::uint64_t ticks_since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

void scout_member(MemberStep& s, ai_activity::Scout& scout) {
    World& w = s.w;
    ScoutState& st = scout.state;
    const FigureRecord* f = w.figure(s.m);
    if (f->leader_link != s.m) {
        follow_and_alarm(w, s.m);
        return;
    }
    const Cell home = s.params.home;
    if ((f->sight_marks & kAlarmed) != 0) {
        if (st.phase == 0 && !st.returning) {
            st.alarm_tick = w.tick;
            st.phase = 1;
            stop_figure(w, s.m);
        } else if (st.phase == 1 && !st.returning) {
            if (ticks_since(w.tick, st.alarm_tick) > st.wait) {
                st.phase = 0;
                st.returning = true;
            }
        } else if (st.returning) {
            s.code = static_cast<std::uint8_t>(kRunning + (approach(w, home.x, home.y, s.m) ? 1 : 0));
        }
        return;
    }
    if (!idle_activity(f->job)) return;
    const auto [rows, columns] = clan_ai::block_counts(st.area);
    std::vector<std::pair<std::uint8_t, std::uint8_t>> candidates;
    std::uint8_t least = 255;
    for (std::uint8_t r = 0; r < rows; ++r)
        for (std::uint8_t c = 0; c < columns; ++c) least = std::min(least, st.visits[r * 16u + c]);
    for (std::uint8_t r = 0; r < rows; ++r)
        for (std::uint8_t c = 0; c < columns; ++c)
            if (st.visits[r * 16u + c] == least) candidates.emplace_back(r, c);
    if (least == 255 && candidates.size() == std::size_t{rows} * columns) {
        if (approach(w, home.x, home.y, s.m)) {
            s.code = kDone;
            return;
        }
    }
    if (candidates.empty()) return;
    const std::uint32_t i = scout_draw(st, static_cast<std::uint32_t>(candidates.size() - 1), w);
    const auto [r, c] = candidates[std::min<std::size_t>(i, candidates.size() - 1)];
    std::uint8_t& visits = st.visits[r * 16u + c];
    const std::uint16_t size = w.grid.width();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::uint32_t ox = scout_draw(st, 22, w);
        const std::uint32_t oy = scout_draw(st, 22, w);
        auto place = [](std::uint16_t lo, std::uint16_t hi, std::uint32_t block, std::uint32_t off) {
            const std::uint32_t sum = std::uint32_t{lo} + 32 * block + 5 + off;
            if (sum > 0xFFFF) return lo;
            return static_cast<std::uint16_t>(std::min<std::uint32_t>(sum, std::max(lo, hi)));
        };
        const Cell t{place(st.area.min.x, st.area.max.x, r, ox), place(st.area.min.y, st.area.max.y, c, oy)};
        const FigureRecord* g = w.figure(s.m);
        const std::uint16_t own = sector_at(w, g->cell);
        const bool in_area = t.x >= st.area.min.x && t.x <= st.area.max.x && t.y >= st.area.min.y && t.y <= st.area.max.y;
        if (own == 0 || !in_area || t.x >= size || t.y >= size || sector_at(w, t) != own) continue;
        const auto cell = free_cell_near(w, s.m, t.x, t.y, false, 5, false);
        bool barred = false;
        if (!s.params.no_scout.empty()) {
            const Area& n = s.params.no_scout.back();
            barred = t.x >= n.min.x && t.x <= n.max.x && t.y >= n.min.y && t.y <= n.max.y;
        }
        if (cell && !barred) {
            walk_figure_to(w, s.m, cell->x, cell->y, 0, false);
            visits = 255;
            return;
        }
        visits = static_cast<std::uint8_t>(visits + 1);
    }
}

void lookout_member(MemberStep& s, ai_activity::Lookout& lookout) {
    World& w = s.w;
    LookoutState& st = lookout.state;
    FigureRecord* f = w.figure(s.m);
    if (group_octile(f->cell, st.post) < 5) {
        if (st.fight == 0) f->sight_marks |= kOnAssignment;
        else f->sight_marks &= ~kOnAssignment;
    }
    if (f->leader_link != s.m) {
        follow_and_alarm(w, s.m);
        return;
    }
    if ((f->sight_marks & kAlarmed) == 0 || st.fight != 0) return;
    if (st.phase == 0 && !st.returning) {
        st.alarm_tick = w.tick;
        st.phase = 1;
        stop_figure(w, s.m);
        if (auto seen = clan_ai::spot_enemy(w, s.params.enemy, s.m)) st.sighted = *seen;
    } else if (st.phase == 1 && !st.returning) {
        if (ticks_since(w.tick, st.alarm_tick) > st.wait) {
            st.phase = 0;
            st.returning = true;
        }
    } else if (st.returning) {
        s.code = static_cast<std::uint8_t>(kRunning + (approach(w, s.params.home.x, s.params.home.y, s.m) ? 1 : 0));
    }
}

void member_step(MemberStep& s, GroupActivity& activity) {
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, ai_activity::Idle>) {
                idle_member(s, a);
            } else if constexpr (std::is_same_v<A, ai_activity::Stroll>) {
                stroll_member(s, a);
            } else if constexpr (std::is_same_v<A, ai_activity::Goto>) {
                goto_member(s, a);
            } else if constexpr (std::is_same_v<A, ai_activity::Attack>) {
                attack_member(s, a);
            } else if constexpr (std::is_same_v<A, ai_activity::Scout>) {
                scout_member(s, a);
            } else if constexpr (std::is_same_v<A, ai_activity::Lookout>) {
                lookout_member(s, a);
            }
        },
        activity);
}

}  // namespace

std::uint8_t step_group(World& world, const StepParams& params, ClanAi& clan, std::uint8_t key) {
    auto it = clan.groups.find(key);
    if (it == clan.groups.end() || it->second.members.empty()) return kDone;
    bool refresh = false;
    {
        ClanGroup& g = it->second;
        const FigureRecord* l = world.figure(g.leader);
        const bool keep = g.leader != 0 && l != nullptr && l->owner == 0 && !l->hidden() && !l->dead() &&
                          g.members.contains(g.leader);
        if (!keep) {
            elect_leader(world, clan, key);
            refresh = true;
        }
    }
    const std::set<std::uint16_t> members = clan.groups.at(key).members;
    for (std::uint16_t m : members) {
        auto group = clan.groups.find(key);
        if (group == clan.groups.end()) break;
        FigureRecord* f = world.figure(m);
        if (!active(f)) {
            group->second.members.erase(m);
            continue;
        }
        if (refresh) f->leader_link = group->second.leader;
        GroupActivity activity = std::exchange(group->second.activity, GroupActivity{});
        MemberStep step{world, params, clan, m};
        if (active(world.figure(m))) member_step(step, activity);
        group = clan.groups.find(key);
        if (group == clan.groups.end()) break;
        if (std::holds_alternative<ai_activity::NoActivity>(group->second.activity)) group->second.activity = std::move(activity);
        f = world.figure(m);
        if (f != nullptr && (f->sight_marks & kAlarmed) != 0) {
            if (FigureRecord* l = world.figure(f->leader_link)) l->sight_marks |= kAlarmed;
            group->second.alarmed = true;
        }
        if (m == group->second.leader) group->second.result = step.code;
    }
    auto group = clan.groups.find(key);
    if (group == clan.groups.end() || group->second.members.empty()) return kDone;
    return group->second.result;
}

}  // namespace ks::game::goals
