// Healing sums, monument codes, order markers and the computer spell choice's small tests.
#include "ks/game/orders/markers.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/data/game_tables.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace orders {

std::uint32_t healing_sum(const World& world, std::span<const std::uint16_t> keys) {
    std::uint64_t sum = 0;
    for (std::uint16_t key : keys) {
        auto slot = world.spell_table.slots.find(key);
        if (slot == world.spell_table.slots.end()) continue;
        const SpellRecord* rec = world.spell_tables.spell(slot->second.spell);
        if (rec == nullptr) continue;
        if (rec->line == 2 || rec->line == 144 || rec->line == 166) sum += rec->param(0);
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xFFFFFFFFu));
}

std::pair<bool, std::uint8_t> monument_code(const World& world, std::uint16_t object) {
    const std::uint16_t id = world.engine_ids ? world.engine_ids->engine_monument(object) : object;
    const RaceBase r = race_base_of_unit(id);
    return {r.is_race, static_cast<std::uint8_t>(r.base)};
}

OrderMarker order_marker(const World& world, const OrderWord& order) {
    std::uint8_t kind = 255;
    switch (order.kind) {
        case 17:
            kind = 4;
            break;
        case 38:
            return OrderMarker{order.stored.x, order.stored.y, 38, 0};
        case 110:
            kind = 3;
            break;
        case 125:
            kind = order.extra == 10000 ? 1 : 2;
            break;
        case 141:
            kind = 1;
            break;
        default:
            return OrderMarker{};
    }
    Cell at = order.stored;
    if (order.tag == 3 || order.tag == 4) {
        at = order.target_cell;
    } else if (order.tag == 2) {
        if (const MapObject* o = world.map_objects.get(order.target)) at = o->cell;
    } else if (order.tag == 1) {
        if (const FigureRecord* f = world.figure(order.target)) at = f->cell;
    }
    return OrderMarker{at.x, at.y, kind, 0};
}

std::pair<OrderMarker, std::vector<OrderMarker>> figure_order_markers(const World& world, std::uint16_t id) {
    const FigureRecord* f = world.figure(id);
    if (f == nullptr) return {OrderMarker{}, {}};
    auto word = [](const JobTarget& t, Cell stored, std::uint16_t kind, std::uint16_t extra) {
        return OrderWord{t.index, Cell{t.x, t.y}, t.kind, stored, kind, extra};
    };
    const OrderMarker current = order_marker(world, word(f->job_target, f->walk_to, f->job, f->stance));
    std::vector<OrderMarker> queued;
    for (const QueuedJob& q : f->queued_jobs) {
        const OrderMarker m = order_marker(world, word(q.job_target, q.walk_to, q.job, 0));
        if (m.kind != 255) queued.push_back(m);
    }
    if (auto visits = world.visit_queues.find(id); visits != world.visit_queues.end()) {
        for (std::uint16_t object : visits->second) {
            if (const MapObject* o = world.map_objects.get(object))
                queued.push_back(OrderMarker{o->cell.x, o->cell.y, 4, 0});
        }
    }
    return {current, queued};
}

}  // namespace orders

namespace spells::ai {

std::optional<SiegeEntry> least_entry(std::vector<SiegeEntry> entries) {
    if (entries.empty()) return std::nullopt;
    const auto key = [](const SiegeEntry& e) { return std::tie(e.score, e.distance, e.building, e.x, e.y); };
    return *std::min_element(entries.begin(), entries.end(),
                             [&](const SiegeEntry& a, const SiegeEntry& b) { return key(a) < key(b); });
}

bool weak_enemy_near(const World& world, std::uint16_t caster) {
    const FigureRecord* c = world.figure(caster);
    if (c == nullptr) return false;
    for (const auto& [id, f] : world.figures) {
        if (id == caster || f.removed() || f.hidden() || f.dead()) continue;
        if (!world.figures_hostile(*c, f)) continue;
        if (grid::octile_distance(c->cell, f.cell) > 2) continue;
        const FigureStat& life = f.stat(StatKind::Life);
        const std::uint32_t max = life.effective();
        if (max == 0) return true;
        const std::int64_t left = std::int64_t{max} - life.spent;
        if (left * 100 / std::int64_t{max} < 50) return true;
    }
    return false;
}

}  // namespace spells::ai

namespace ai {

std::string trailer_group_error(std::uint16_t group, std::uint16_t clan) {
    return fmt::format("\nAI chunk: the trailer names group {} of clan {}, the image does not", group, clan);
}

std::string trailer_clan_error(std::uint16_t clan) {
    return fmt::format("\nAI chunk: the trailer names clan {}, the image does not", clan);
}

bool inside_range_band(std::uint16_t x1, std::uint16_t y1, std::uint16_t x2, std::uint16_t y2,
                       std::uint16_t near, std::uint16_t far) {
    const std::int64_t dx = std::int64_t{x1} - x2;
    const std::int64_t dy = std::int64_t{y1} - y2;
    const std::int64_t d2 = dx * dx + dy * dy;
    return std::int64_t{near} * near - 1 <= d2 && d2 <= std::int64_t{far} * far + 1;
}

bool outside_range_band(std::uint16_t x1, std::uint16_t y1, std::uint16_t x2, std::uint16_t y2,
                        std::uint16_t near, std::uint16_t far) {
    return !inside_range_band(x1, y1, x2, y2, near, far);
}

}  // namespace ai

}  // namespace ks::game
