// MapObjects: the map's placed objects as the RTS economy keeps them — harvestable resources,
// the special objects that become monuments, the object ids handed out and the regrowth clock.
//
// Built once from a retail map (`MapObjects::from_map`) when the world is built, then changed by
// the economy and figure code through the operations below. An object's kind is a 16-bit number
// from the map; only kind ranges matter here (see map_objects.cpp for the table). Ids handed out
// by the builder count up from 1; later ids come from `next_free_id` and stay within 1..16383.
//
// Part of the world's RTS state: owned by the world, used on the world's thread only. The
// record names and field orders are part of the world digest.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ks/game/grid/grid.hpp"
#include "ks/game/world/map_placements.hpp"
#include "ks/game/world/text_form.hpp"

namespace ks::game {

struct MapFile;

namespace objects {
// The object-id test of the world's plain objects: false exactly for 0x0000..0x007F, 0x0301 and
// 0x0303..0x030A (the monument ids among them), 0x0400..0x04FF, 0x0880..0x097F, 0x0B2B and
// 0x1000 and above; the object drawing, the save writer and the fresh-state builder skip the
// map objects it refuses.
bool is_plain_kind(std::uint16_t id);
}  // namespace objects

namespace map_objects {
// The kind of the map object that marks where a platform's map is entered.
inline constexpr std::uint16_t kEntryKind = 769;
// The cell of the first special object of kind 769 in list order, or none.
std::optional<Cell> first_of_kind(const std::vector<PlacedSpecial>& specials);
}  // namespace map_objects

struct ResourceObject {
    std::uint16_t kind = 0;
    Cell cell;
    std::uint16_t angle = 0;
    std::uint16_t amount = 0;
    std::uint16_t max = 0;
    std::uint8_t size = 0;                  // 100 for kinds 0x200..0x2FF
    std::optional<std::uint16_t> regrowth;  // regrowing kinds: the fraction of the next unit, /65536
    std::uint8_t flags = 0;

    // A resource as the map builder makes it: amount = max = `amount`.
    static ResourceObject make(std::uint16_t kind, std::uint16_t x, std::uint16_t y, std::uint16_t angle,
                               std::uint16_t amount);

    KS_RECORD(ResourceObject, kind, cell, angle, amount, max, size, regrowth, flags)
    friend bool operator==(const ResourceObject&, const ResourceObject&) = default;
};

struct SpecialObject {
    std::uint16_t id = 0;
    std::uint16_t kind = 0;
    Cell cell;
    std::uint16_t angle = 0;
    std::uint8_t capacity = 0;
    KS_RECORD(SpecialObject, id, kind, cell, angle, capacity)
    friend bool operator==(const SpecialObject&, const SpecialObject&) = default;
};

struct TreeRegrowth {
    std::uint16_t object = 0;
    std::uint16_t kind = 0;
    Cell cell;
    std::uint32_t countdown = 0;  // ticks
    KS_RECORD(TreeRegrowth, object, kind, cell, countdown)
    friend bool operator==(const TreeRegrowth&, const TreeRegrowth&) = default;
};

struct MapObjects {
    static constexpr std::uint16_t kRegrowthPeriod = 600;  // ticks: one minute of game time
    static constexpr std::uint16_t kLastFreeId = 16383;

    std::map<std::uint16_t, ResourceObject> resources;
    std::vector<SpecialObject> specials;  // in map order
    std::set<std::uint16_t> used;         // every id handed out
    std::uint16_t last_id = 0;
    std::uint16_t regrowth_countdown = kRegrowthPeriod;
    std::vector<TreeRegrowth> trees;  // the economy's pending tree regrowth
    std::vector<std::uint16_t> field_plots;  // the planted fields' ids in planting order ("fields")

    // Builds the objects of a map. `amounts` is the object-amount table (kind -> amount).
    static MapObjects from_map(const MapFile& map, const std::map<std::uint16_t, std::uint16_t>& amounts,
                               const MapPlacementChunks& chunks = {});
    static MapObjects from_placements(const MapPlacements& placements,
                                      const std::map<std::uint16_t, std::uint16_t>& amounts);

    // The first resource in id order standing on the cell.
    std::optional<std::pair<std::uint16_t, const ResourceObject*>> resource_at(std::uint16_t x,
                                                                               std::uint16_t y) const;
    // One tick of the regrowth clock; true when a regrowth pass ran this tick.
    bool regrow();
    // Raises every resource below 75 % of its maximum to 75 %.
    void top_up_resources();
    // A fresh id in 1..16383 (recorded as used), or none when all are used.
    std::optional<std::uint16_t> next_free_id();

    static constexpr std::string_view kTextName = "MapObjects";
    template <class V>
    void fields(V& v) const {
        v("resources", resources);
        v("specials", specials);
        v("used", used);
        v("last_id", last_id);
        v("regrowth_countdown", regrowth_countdown);
        v("trees", trees);
        v("fields", field_plots);
    }
    friend bool operator==(const MapObjects&, const MapObjects&) = default;
};

}  // namespace ks::game
