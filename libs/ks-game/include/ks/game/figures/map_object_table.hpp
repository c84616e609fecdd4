// The figures area: what the figure side of the world keeps beside the figure table and changes
// while figures act — the map object table, the resource objects with their footprints and
// regrowth, the cell refresh after grid changes, the workers' job steps (gathering, farming,
// producing, carrying, shrine work), builders and residents, portals and bindstones.
//
// MapObjectTable: every object placed on the map, each on one anchor cell, by id and by cell.
//
// Built from a map's object lists (`from_map`) when a world is made, then changed by scripts,
// scenario actions and the resource objects of the economy. Nothing here touches the grid: the
// world's footprint operations (figures/map_footprints.hpp) keep the grid in step.
//
// Invariants kept by every operation: an id is in `used` exactly when it is a key of `by_id`;
// `at` maps each object's anchor to its id; no two objects share an anchor; ids handed out by
// `add` lie in 1..16383. Refusals answer false (or none) and leave the table unchanged.
//
// Owned by the world; used on the world's thread only. The text form (record names, field names
// and order) is hashed by the world digest's "buildings" section.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "ks/game/grid/grid.hpp"
#include "ks/game/world/text_form.hpp"

namespace ks::game {

struct MapPlacements;

struct MapObject {
    std::map<std::uint8_t, std::uint32_t> xdata;  // key 31: the value of a value-list object
    Cell cell;
    std::uint32_t script_id = 0;
    std::uint16_t id = 0;
    std::uint16_t kind = 0;
    std::uint16_t angle = 0;  // degrees
    bool dialog = false;
    KS_RECORD(MapObject, id, kind, cell, angle, script_id, xdata, dialog)
    friend bool operator==(const MapObject&, const MapObject&) = default;
};

// What stands on an anchor cell as far as footprints care: the kind and the angle.
struct ObjectLook {
    std::uint16_t kind = 0;
    std::uint16_t angle = 0;
    friend bool operator==(const ObjectLook&, const ObjectLook&) = default;
};

// An object of an earlier table: its anchor and look.
struct PlacedLook {
    Cell cell;
    ObjectLook look;
    friend bool operator==(const PlacedLook&, const PlacedLook&) = default;
};

namespace objects {
// Kinds that scripts may place or change: 768..1023, 1920..2175 and 2432..4095, except 769,
// 771..777, 778 and 2859.
bool placeable_kind(std::uint16_t kind);
// Kinds that placing and kind changes never remove or change: 4096..4351, 769, 771..778 and
// 1024..1279.
bool fixed_kind(std::uint16_t kind);
// A map angle as objects keep it: below 359 kept, else 0.
inline std::uint16_t object_angle(std::uint16_t angle) { return angle < 359 ? angle : 0; }
}  // namespace objects

struct MapObjectTable {
    static constexpr std::uint16_t kLastId = 16383;
    static constexpr std::uint8_t kValueKey = 31;

    std::map<std::uint16_t, MapObject> by_id;
    std::map<Cell, std::uint16_t> at;
    std::set<std::uint16_t> used;
    std::uint16_t last_id = 0;
    std::optional<Cell> pending_kill;
    KS_RECORD(MapObjectTable, by_id, at, used, last_id, pending_kill)

    // Inserts under a fresh id after `last_id` (16383 wraps to 1); false when the anchor is
    // taken or every id is used.
    bool add(MapObject object);
    // Inserts under the given id; false when the id or the anchor is taken.
    bool insert_with_id(std::uint16_t id, MapObject object);
    // Removing mode: removes the removable object at the cell (of `kind` unless 0). Placing mode:
    // adds a placeable kind at a free cell other than (0, 0); with `kill`, notes the cell in
    // `pending_kill` for the script pump.
    bool place_at(std::uint16_t x, std::uint16_t y, std::uint16_t kind, std::uint16_t angle, bool remove, bool kill);
    // Changes the kind (and with `set_angle` the angle) of the placeable object at the cell.
    bool set_kind_at(std::uint16_t x, std::uint16_t y, std::uint16_t kind, bool set_angle, std::uint16_t angle);
    std::optional<MapObject> remove(std::uint16_t id);
    // The map's objects: the object list (kinds 128..768, 770, 779..1023, 1280..2175,
    // 2432..2858, 2860..4095), the value list (kind 778, the value under key 31 when not 0),
    // the special list (4096..4351, 1024..1279, 769, 771..777); a taken anchor drops the entry.
    static MapObjectTable from_map(const MapPlacements& placements);

    // ---- queries
    const MapObject* get(std::uint16_t id) const;
    const MapObject* at_cell(std::uint16_t x, std::uint16_t y) const;
    bool kind_at(std::uint16_t x, std::uint16_t y, std::uint16_t kind) const;
    // The first object in id order anchored at the cell with that kind (not through `at`).
    const MapObject* find_exact(std::uint16_t x, std::uint16_t y, std::uint16_t kind) const;
    bool set_script_id(std::uint16_t id, std::uint32_t script_id);
    // Sets `dialog` on every object of the script id (0 does nothing); the last one changed.
    std::optional<MapObject> set_dialog_by_script(std::uint32_t script_id, bool on);
    // Marks the not yet marked objects whose script id is in the set; the count (0 while
    // `marks_off`).
    std::uint64_t mark_dialogs(bool marks_off, const std::set<std::uint32_t>& script_ids);
    // Takes the pending kill cell (the script pump, once per tick).
    std::optional<Cell> take_pending_kill();

    friend bool operator==(const MapObjectTable&, const MapObjectTable&) = default;
};

}  // namespace ks::game
