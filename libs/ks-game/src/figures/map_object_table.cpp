// The map object table: adding under fresh or given ids, placing and removing at cells, kind
// changes, the build from a map's lists, and the read-only queries and dialog marks.
//
// Fresh ids continue after `last_id` and wrap from 16383 to 1, so an id freed by a removal comes
// back only after the search has gone round. Kind rules are ranges, kept as small tables.
#include "ks/game/figures/map_object_table.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "ks/game/world/map_placements.hpp"

namespace ks::game {

namespace {

struct KindSpan {
    std::uint16_t first;
    std::uint16_t last;
};

template <std::size_t N>
bool in_spans(const std::array<KindSpan, N>& spans, std::uint16_t kind) {
    return std::any_of(spans.begin(), spans.end(), [&](const KindSpan& s) { return kind >= s.first && kind <= s.last; });
}

constexpr std::array<KindSpan, 3> kPlaceable = {{{768, 1023}, {1920, 2175}, {2432, 4095}}};
constexpr std::array<KindSpan, 3> kNeverPlaced = {{{769, 769}, {771, 778}, {2859, 2859}}};
constexpr std::array<KindSpan, 4> kFixed = {{{4096, 4351}, {769, 769}, {771, 778}, {1024, 1279}}};
// Object-list kinds taken into the table.
constexpr std::array<KindSpan, 6> kListed = {
    {{128, 768}, {770, 770}, {779, 1023}, {1280, 2175}, {2432, 2858}, {2860, 4095}}};
// Special-list kinds taken into the table.
constexpr std::array<KindSpan, 4> kSpecial = {{{4096, 4351}, {1024, 1279}, {769, 769}, {771, 777}}};

constexpr std::uint16_t kValueKind = 778;

std::uint16_t next_id(std::uint16_t id) {
    return id >= MapObjectTable::kLastId ? 1 : static_cast<std::uint16_t>(id + 1);
}

MapObject plain_object(Cell cell, std::uint16_t kind, std::uint16_t angle) {
    MapObject o;
    o.cell = cell;
    o.kind = kind;
    o.angle = angle;
    return o;
}

}  // namespace

bool objects::placeable_kind(std::uint16_t kind) {
    return in_spans(kPlaceable, kind) && !in_spans(kNeverPlaced, kind);
}

bool objects::fixed_kind(std::uint16_t kind) { return in_spans(kFixed, kind); }

bool MapObjectTable::add(MapObject object) {
    if (at.contains(object.cell)) return false;
    std::uint16_t candidate = next_id(last_id);
    std::uint16_t tries = 0;
    while (used.contains(candidate)) {
        if (++tries >= kLastId) return false;
        candidate = next_id(candidate);
    }
    object.id = candidate;
    used.insert(candidate);
    last_id = candidate;
    at.insert_or_assign(object.cell, candidate);
    by_id.insert_or_assign(candidate, std::move(object));
    return true;
}

bool MapObjectTable::insert_with_id(std::uint16_t id, MapObject object) {
    if (by_id.contains(id) || at.contains(object.cell)) return false;
    used.insert(id);
    last_id = std::max(last_id, id);
    at.insert_or_assign(object.cell, id);
    object.id = id;
    by_id.insert_or_assign(id, std::move(object));
    return true;
}

bool MapObjectTable::place_at(std::uint16_t x, std::uint16_t y, std::uint16_t kind, std::uint16_t angle,
                              bool remove_it, bool kill) {
    const Cell cell{x, y};
    if (remove_it) {
        const MapObject* o = at_cell(x, y);
        if (o == nullptr || objects::fixed_kind(o->kind)) return false;
        if (kind != 0 && kind != o->kind) return false;
        (void)remove(o->id);
        return true;
    }
    if (!objects::placeable_kind(kind) || cell == Cell{0, 0}) return false;
    if (at.contains(cell)) return false;
    const bool added = add(plain_object(cell, kind, objects::object_angle(angle)));
    if (kill && added) pending_kill = cell;
    return added;
}

bool MapObjectTable::set_kind_at(std::uint16_t x, std::uint16_t y, std::uint16_t kind, bool set_angle,
                                 std::uint16_t angle) {
    if (!objects::placeable_kind(kind)) return false;
    const auto cell = at.find(Cell{x, y});
    if (cell == at.end()) return false;
    const auto it = by_id.find(cell->second);
    if (it == by_id.end() || !objects::placeable_kind(it->second.kind)) return false;
    it->second.kind = kind;
    if (set_angle) it->second.angle = objects::object_angle(angle);
    return true;
}

std::optional<MapObject> MapObjectTable::remove(std::uint16_t id) {
    const auto it = by_id.find(id);
    if (it == by_id.end()) return std::nullopt;
    MapObject out = std::move(it->second);
    by_id.erase(it);
    if (const auto c = at.find(out.cell); c != at.end() && c->second == id) at.erase(c);
    used.erase(id);
    return out;
}

MapObjectTable MapObjectTable::from_map(const MapPlacements& placements) {
    MapObjectTable t;
    for (const PlacedEntity& e : placements.entities) {
        if (!in_spans(kListed, e.kind)) continue;
        MapObject o = plain_object(e.cell, e.kind, e.angle);
        if (e.has_script) o.script_id = e.script_id;
        (void)t.add(std::move(o));
    }
    for (const PlacedMarker& m : placements.markers) {
        MapObject o = plain_object(m.cell, kValueKind, m.angle);
        if (m.value != 0) o.xdata.emplace(kValueKey, m.value);
        (void)t.add(std::move(o));
    }
    for (const PlacedSpecial& s : placements.specials) {
        if (!in_spans(kSpecial, s.kind)) continue;
        (void)t.add(plain_object(s.cell, s.kind, s.angle));
    }
    return t;
}

const MapObject* MapObjectTable::get(std::uint16_t id) const {
    const auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : &it->second;
}

const MapObject* MapObjectTable::at_cell(std::uint16_t x, std::uint16_t y) const {
    const auto it = at.find(Cell{x, y});
    return it == at.end() ? nullptr : get(it->second);
}

bool MapObjectTable::kind_at(std::uint16_t x, std::uint16_t y, std::uint16_t kind) const {
    const MapObject* o = at_cell(x, y);
    return o != nullptr && o->kind == kind;
}

const MapObject* MapObjectTable::find_exact(std::uint16_t x, std::uint16_t y, std::uint16_t kind) const {
    for (const auto& [id, o] : by_id)
        if (o.cell == Cell{x, y} && o.kind == kind) return &o;
    return nullptr;
}

bool MapObjectTable::set_script_id(std::uint16_t id, std::uint32_t script_id) {
    const auto it = by_id.find(id);
    if (it == by_id.end()) return false;
    it->second.script_id = script_id;
    return true;
}

std::optional<MapObject> MapObjectTable::set_dialog_by_script(std::uint32_t script_id, bool on) {
    if (script_id == 0) return std::nullopt;
    std::optional<MapObject> last;
    for (auto& [id, o] : by_id) {
        if (o.script_id != script_id) continue;
        o.dialog = on;
        last = o;
    }
    return last;
}

std::uint64_t MapObjectTable::mark_dialogs(bool marks_off, const std::set<std::uint32_t>& script_ids) {
    if (marks_off) return 0;
    std::uint64_t count = 0;
    for (auto& [id, o] : by_id) {
        if (o.script_id == 0 || o.dialog || !script_ids.contains(o.script_id)) continue;
        o.dialog = true;
        ++count;
    }
    return count;
}

std::optional<Cell> MapObjectTable::take_pending_kill() { return std::exchange(pending_kill, std::nullopt); }

}  // namespace ks::game
