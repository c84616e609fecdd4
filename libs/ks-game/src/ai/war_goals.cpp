// The war-like goals of the clan goal engine and the services they use: an Agressive clan scouts
// the four quadrants of its area and, once alarmed, sends attack waves; a Defensive clan staffs
// lookout posts and strikes when a lookout raised the alarm or its first-attack wait has passed.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ks/game/ai/goals.hpp"
#include "ks/game/data/engine_ids.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

constexpr std::uint8_t kScoutKind = 5;
constexpr std::uint8_t kAttackKind = 8;
constexpr std::uint8_t kLookoutKind = 9;
constexpr std::uint8_t kAlarmedMark = 0x01;
constexpr std::uint8_t kObserverMark = 0x40;

std::uint64_t war_since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

std::uint32_t war_octile(Cell a, Cell b) { return grid::octile_distance(a, b); }

// The main group's leader when it is active, else 0.
std::uint16_t main_leader(const World& w, const ClanAi& clan) {
    auto it = clan.groups.find(clan.main_group);
    if (it == clan.groups.end() || it->second.leader == 0) return 0;
    return goals::active(w.figure(it->second.leader)) ? it->second.leader : 0;
}

bool main_alarm(const World& w, const ClanAi& clan) {
    const std::uint16_t l = main_leader(w, clan);
    return l != 0 && (w.figure(l)->sight_marks & kAlarmedMark) != 0;
}

std::size_t war_main_count(const ClanAi& clan) {
    auto it = clan.groups.find(clan.main_group);
    return it == clan.groups.end() ? 0 : it->second.members.size();
}

bool team_owns_monument(const World& w, std::uint8_t enemy) {
    for (std::uint16_t p : clan_ai::team_parties(w, static_cast<std::uint8_t>(enemy - 28)))
        if (clan_ai::party_has_monument(w, p)) return true;
    return false;
}

void attack_wave(World& w, ClanAi& clan, Agressive& a) {
    const std::uint64_t c = war_main_count(clan);
    const std::uint64_t spare = c > a.min_crew ? c - a.min_crew : 0;
    if (a.last_wave != 0) {
        const std::uint64_t score = spare * 100 / std::max<std::uint32_t>(a.max_crew, 1) +
                                    war_since(w.tick, a.last_wave) * 100 / std::max<std::uint32_t>(a.attack_frequency, 1);
        if (score < 101) return;
    }
    std::uint64_t size = 0;
    if (a.attack_size != 0) {
        if (spare < a.attack_size) return;
        size = a.attack_size;
    } else {
        if (c <= a.min_crew) return;
        size = spare;
    }
    const auto limit = static_cast<std::uint8_t>(std::min<std::uint64_t>(size, 255));
    ai_activity::Attack attack;
    attack.enemy = clan.enemy;
    attack.area = a.area;
    attack.word_b = 256;
    const std::uint8_t key = clan.new_group(attack, kAttackKind, limit);
    w.draw_from_home(clan, key, limit);
    clan_ai::form_attack_group(w, clan, key);
    a.last_wave = w.tick;
}

void send_scouts(World& w, std::uint8_t number, ClanAi& clan, Agressive& a, std::uint32_t n) {
    std::array<bool, 4> has{};
    for (const auto& [key, g] : clan.groups) {
        if (g.kind != kScoutKind) continue;
        const auto* scout = std::get_if<ai_activity::Scout>(&g.activity);
        if (scout == nullptr) continue;
        const std::uint8_t q = scout->state.quadrant % 4;
        if (g.status == goals::kDone) a.done[q] = true;
        has[q] = true;
    }
    if (n == a.max_scouts) return;
    const std::uint32_t attempts = a.max_scouts > n ? a.max_scouts - n : 0;
    for (std::uint32_t attempt = 0; attempt < attempts; ++attempt) {
        std::optional<std::uint8_t> q;
        if (n <= 3) {
            for (std::uint8_t i = 0; i < 4 && !q; ++i)
                if (!a.done[i] && !has[i]) q = i;
        } else {
            q = static_cast<std::uint8_t>((a.max_scouts - n) % 4);
        }
        if (!q) continue;
        const std::uint64_t crew = std::min<std::uint64_t>(
            std::uint64_t{a.min_crew} + a.scout_size + (n >= 3 ? a.standby_crew : 0), 255);
        if (!clan.groups.contains(clan.main_group) || war_main_count(clan) < crew) continue;
        const ScoutState state =
            clan_ai::scout_state(*q, a.quadrants[*q], a.alarmed_wait, a.seed, number, a.random != 0);
        const auto s = static_cast<std::uint8_t>(std::min<std::uint32_t>(a.scout_size, 255));
        const std::uint8_t key = clan.new_group(ai_activity::Scout{state}, kScoutKind, s);
        if (!clan.groups.contains(clan.main_group)) return;  // the new group took the main group's key
        // The s fastest main members by walking speed, ties to the lower id.
        std::vector<std::pair<std::uint16_t, std::uint16_t>> kept;  // (speed, id)
        for (std::uint16_t id : clan.groups.at(clan.main_group).members) {
            const FigureRecord* f = w.figure(id);
            if (!goals::active(f)) continue;
            const std::uint16_t speed = f->stat(StatKind::WalkSpeed).effective();
            if (kept.size() < s) {
                kept.emplace_back(speed, id);
            } else if (!kept.empty()) {
                auto slowest = std::min_element(kept.begin(), kept.end());
                if (speed > slowest->first) *slowest = {speed, id};
            }
            std::sort(kept.begin(), kept.end());
        }
        for (const auto& [speed, id] : kept) {
            if (!w.join_group(clan, key, id)) continue;
            clan.groups.at(clan.main_group).members.erase(id);
            FigureRecord* f = w.figure(id);
            f->master = 0;
            f->state_flags &= ~figure_flags::kServed;
            f->sight_marks |= kObserverMark;
        }
        has[*q] = true;
        if (a.scouts_since == 0) a.scouts_since = w.tick;
    }
}

}  // namespace

namespace goals {

void agressive_step(World& w, std::uint8_t number, ClanAi& clan) {
    Agressive* a = std::get_if<Agressive>(&clan.goal_state);
    if (a == nullptr) return;
    if (!a->ready) {
        a->ready = clan.enemy >= 28 ? team_owns_monument(w, clan.enemy) : true;
        if (!a->ready) return;
    }
    std::uint32_t scouts = 0;
    for (const auto& [key, g] : clan.groups)
        if (g.kind == kScoutKind) ++scouts;
    if (main_alarm(w, clan)) {
        attack_wave(w, clan, *a);
        return;
    }
    if (a->scout_size == 0) {
        if (a->scouts_since == 0) a->scouts_since = w.tick;
    } else {
        send_scouts(w, number, clan, *a, scouts);
    }
    if (a->scouts_since != 0 && war_since(w.tick, a->scouts_since) > a->attack_wait) {
        if (const std::uint16_t l = main_leader(w, clan)) w.figure(l)->sight_marks |= kAlarmedMark;
    }
}

void defensive_step(World& w, std::uint8_t number, ClanAi& clan) {
    Defensive* d = std::get_if<Defensive>(&clan.goal_state);
    if (d == nullptr) return;
    (void)number;
    const bool alarm = main_alarm(w, clan);
    bool strike_due = false;
    if (d->ready_since != 0) {
        strike_due = war_since(w.tick, d->ready_since) > d->first_attack_wait;
    } else if (clan.enemy < 28 || team_owns_monument(w, clan.enemy)) {
        d->ready_since = w.tick;
    }
    std::set<std::uint8_t> used;
    for (const auto& [key, g] : clan.groups) {
        const auto* look = std::get_if<ai_activity::Lookout>(&g.activity);
        if (look == nullptr) continue;
        used.insert(look->state.post_index);
        if (look->state.sighted.x != 0 || look->state.sighted.y != 0) d->alarm_at = look->state.sighted;
    }
    if (d->last_staffing != 0 && !alarm && war_since(w.tick, d->last_staffing) > d->update_wait) {
        const std::vector<LookoutPost> posts = d->posts;
        for (std::size_t i = 0; i < posts.size() && i < 256; ++i) {
            if (posts[i].unit == 0 || used.contains(static_cast<std::uint8_t>(i))) continue;
            if (!clan_ai::staff_post(w, clan, d->alarmed_wait, posts[i], static_cast<std::uint8_t>(i), true)) break;
            d->last_staffing = w.tick;
        }
    }
    if (alarm) {
        clan_ai::defend(w, clan.enemy, clan, *d, d->alarm_at);
        d->alarm_at = Cell{};
    } else if (strike_due) {
        clan_ai::defend(w, clan.enemy, clan, *d, Cell{});
    }
}

void staff_posts_first(World& w, ClanAi& clan) {
    Defensive* d = std::get_if<Defensive>(&clan.goal_state);
    if (d == nullptr) return;
    const std::vector<LookoutPost> posts = d->posts;
    for (std::size_t i = 0; i < posts.size() && i < 256; ++i) {
        if (posts[i].unit == 0) break;
        if (!clan_ai::staff_post(w, clan, d->alarmed_wait, posts[i], static_cast<std::uint8_t>(i), false)) break;
    }
    d->last_staffing = w.tick;
}

}  // namespace goals

namespace clan_ai {

std::vector<std::uint16_t> team_parties(const World& world, std::uint8_t team) {
    std::vector<std::uint16_t> parties;
    for (const auto& [party, t] : world.party_teams)
        if (t == team && party != 0) parties.push_back(party);
    return parties;
}

bool party_has_monument(const World& world, std::uint16_t party) {
    return std::any_of(world.rts.monuments.begin(), world.rts.monuments.end(), [&](const auto& entry) {
        return entry.second.owner == party && entry.second.kind != 769 && entry.second.kind != 777;
    });
}

std::optional<std::uint16_t> attack_party(const World& world, std::uint8_t enemy) {
    if (enemy <= 27) return std::nullopt;
    const std::vector<std::uint16_t> parties = team_parties(world, static_cast<std::uint8_t>(enemy - 28));
    for (std::uint16_t p : parties)
        if (party_has_monument(world, p)) return p;
    for (std::uint16_t p : parties)
        if (auto leader = world.owner_leader(p); leader && goals::active(world.figure(*leader))) return p;
    return std::nullopt;
}

std::uint32_t defence_near(const World& world, std::uint16_t x, std::uint16_t y) {
    std::uint32_t n = 0;
    for (const auto& [id, b] : world.rts.building_records) {
        if (b.health == 0) continue;
        const std::uint8_t type = world.engine_ids ? world.engine_ids->engine_id_u8(b.kind) : b.kind;
        // The guard building types are the ones whose weight grows by 2000 a defender.
        if (building_weight(type, 1) != 2100) continue;
        if (std::abs(std::int32_t{b.cell.x} - x) <= 24 && std::abs(std::int32_t{b.cell.y} - y) <= 24) ++n;
    }
    return n;
}

std::pair<std::uint8_t, std::uint8_t> block_counts(const Area& area) {
    auto count = [](std::int32_t diff) -> std::uint8_t {
        if (diff < -63) return 0;
        return static_cast<std::uint8_t>(std::min<std::int32_t>(diff / 32 + 1, 16));
    };
    return {count(std::int32_t{area.max.x} - area.min.x), count(std::int32_t{area.max.y} - area.min.y)};
}

ScoutState scout_state(std::uint8_t quadrant, const Area& area, std::uint32_t wait, std::uint16_t seed,
                       std::uint8_t clan, bool world_rng) {
    ScoutState s;
    s.visits.fill(255);
    const auto [rows, columns] = block_counts(area);
    for (std::uint8_t r = 0; r < rows; ++r)
        for (std::uint8_t c = 0; c < columns; ++c) s.visits[r * 16u + c] = 0;
    s.area = area;
    s.wait = wait;
    s.rng = std::uint32_t{seed} + quadrant + clan;
    s.quadrant = quadrant;
    s.world_rng = world_rng;
    return s;
}

void fill_stroll_group(World& world, ClanAi& clan, std::uint8_t key, std::uint8_t size) {
    auto main = clan.groups.find(clan.main_group);
    if (main == clan.groups.end()) return;
    const std::set<std::uint16_t> pool = main->second.members;
    for (std::uint16_t id : pool) {
        auto g = clan.groups.find(key);
        if (g == clan.groups.end() || g->second.members.size() >= size) return;
        const FigureRecord* f = world.figure(id);
        if (f == nullptr) continue;
        if (!g->second.members.empty()) {
            const std::int64_t dx = std::int64_t{f->cell.x} - g->second.leader_cell.x;
            const std::int64_t dy = std::int64_t{f->cell.y} - g->second.leader_cell.y;
            const std::int32_t speed = f->stat(StatKind::WalkSpeed).effective();
            if (dx * dx + dy * dy > 4 && std::abs(speed - std::int32_t{g->second.leader_speed}) > 9) continue;
        }
        world.move_to_group(clan, id, clan.main_group, key);
    }
}

void form_attack_group(World& world, ClanAi& clan, std::uint8_t key) {
    auto it = clan.groups.find(key);
    if (it == clan.groups.end() || it->second.members.empty()) return;
    const auto [made, id] = world.formations.create(1);
    if (!made) return;
    std::optional<Cell> first;
    for (std::uint16_t m : it->second.members) {
        if (m < 1 || m > 1999) continue;
        FigureRecord* f = world.figure(m);
        if (!goals::active(f) || f->formation == id) continue;
        if (f->formation != 0) world.leave_formation(m);
        f = world.figure(m);
        f->master = 0;
        f->state_flags &= ~figure_flags::kServed;
        FigureOrder walk;
        walk.walk_to = f->cell;
        walk.job = 38;
        walk.job_flags = 1;
        walk.pathing_mode = 1;
        walk.move_mode = 1;
        f->order = walk;
        f->formation = id;
        world.formations.map.at(id).members.emplace(m, FormationMember{});
        if (!first) first = f->cell;
    }
    it->second.formation = id;
    Formation& fm = world.formations.map.at(id);
    if (first) fm.target = {first->x, first->y};
    fm.path = FormationPathCode{};
    fm.mode = 0;
}

bool staff_post(World& world, ClanAi& clan, std::uint32_t wait, const LookoutPost& post, std::uint8_t index,
                bool restaffed) {
    auto main = clan.groups.find(clan.main_group);
    if (main == clan.groups.end() || main->second.members.size() < post.group_size) return false;
    std::vector<std::uint16_t> chosen;
    for (std::uint16_t id : main->second.members) {
        if (chosen.size() >= post.group_size) break;
        const FigureRecord* f = world.figure(id);
        if (f != nullptr && f->unit == post.unit) chosen.push_back(id);
    }
    if (chosen.empty()) return false;
    LookoutState state;
    state.post = post.cell;
    state.wait = wait;
    state.fight = post.fight;
    state.spread = post.spread;
    state.post_index = index;
    state.restaffed = restaffed;
    const std::uint8_t key = clan.new_group(ai_activity::Lookout{state}, kLookoutKind, post.group_size);
    if (!clan.groups.contains(clan.main_group)) return true;  // the new group took the main group's key
    for (std::uint16_t id : chosen) world.move_to_group(clan, id, clan.main_group, key);
    ClanGroup& group = clan.groups.at(key);
    const FigureRecord* l = world.figure(group.leader);
    if (group.leader == 0 || l == nullptr || l->owner != 0 || !group.members.contains(group.leader))
        goals::elect_leader(world, clan, key);
    for (std::uint16_t id : group.members)
        if (FigureRecord* f = world.figure(id); goals::active(f)) f->leader_link = group.leader;
    for (std::uint16_t id : group.members) {
        FigureRecord* f = world.figure(id);
        if (!goals::active(f)) continue;
        if (post.fight == 0) f->sight_marks |= kObserverMark;
        else f->sight_marks &= ~kObserverMark;
        const std::uint32_t d = war_octile(f->cell, post.cell);
        if (!restaffed) {
            if (d > post.spread)
                if (auto c = goals::free_cell_near(world, id, post.cell.x, post.cell.y, false, post.spread, false))
                    goals::place_figure(world, id, c->x, c->y);
            continue;
        }
        f->sight_marks |= kObserverMark;
        if (f->leader_link == id) {
            if (d > post.spread)
                if (auto c = goals::free_cell_near(world, id, post.cell.x, post.cell.y, false, post.spread, false))
                    goals::walk_figure_to(world, id, c->x, c->y, 2, true);
        } else if (f->master != 0) {
            goals::follow_figure(world, id, f->leader_link);
        }
    }
    return true;
}

void defend(World& world, std::uint8_t enemy, ClanAi& clan, Defensive& state, Cell alarm) {
    world.launch_defensive_attack(clan, state, enemy, alarm.x, alarm.y);
}

std::optional<Cell> spot_enemy(const World& world, std::uint8_t enemy, std::uint16_t figure) {
    return world.sighted_clan(figure, enemy);
}

}  // namespace clan_ai
}  // namespace ks::game
