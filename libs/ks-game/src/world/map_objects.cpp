// Map objects: building them from a map's placement lists, and the small operations the
// economy runs on them.
//
// The builder hands out ids in the order it meets objects — placed entities, then markers, then
// special objects, then the regrowth records of chunk 20 — and every object it keeps occupies
// its cell, so a later object on the same cell is dropped whole. What happens to a placed
// entity depends only on its kind's range (the table below).
#include "ks/game/world/map_objects.hpp"
#include "ks/game/data/building_kinds.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "ks/game/world/map_file.hpp"

namespace ks::game {

namespace {

enum class KindUse : std::uint8_t {
    Ignored,          // nothing; special-object kinds come through the special list
    RegrowingSource,  // a resource that regrows, size 0
    FixedSource,      // a resource that does not regrow, size 100
    IdOnly,           // an id and an occupied cell, no record
};

struct KindRange {
    std::uint16_t first;
    std::uint16_t last;
    KindUse use;
};

// Placed-entity kinds by range; kinds not listed (2859 and 4096 and above) are ignored.
constexpr std::array<KindRange, 12> kKindRanges = {{
    {0, 127, KindUse::Ignored},
    {128, 511, KindUse::RegrowingSource},
    {512, 767, KindUse::FixedSource},
    {768, 768, KindUse::IdOnly},
    {769, 769, KindUse::Ignored},
    {770, 770, KindUse::IdOnly},
    {771, 777, KindUse::Ignored},
    {778, 1023, KindUse::IdOnly},
    {1024, 1279, KindUse::Ignored},
    {1280, 1919, KindUse::RegrowingSource},
    {1920, 2175, KindUse::IdOnly},
    {2432, 4095, KindUse::IdOnly},
}};
constexpr std::uint16_t kUnplacedKind = 2859;

KindUse kind_use(std::uint16_t kind) {
    if (kind == kUnplacedKind) return KindUse::Ignored;
    for (const KindRange& r : kKindRanges)
        if (kind >= r.first && kind <= r.last) return r.use;
    return KindUse::Ignored;
}

bool regrowing_kind(std::uint16_t kind) {
    return (kind >= 128 && kind <= 511) || (kind >= 1280 && kind <= 1919);
}

class Builder {
  public:
    explicit Builder(const std::map<std::uint16_t, std::uint16_t>& amounts) : amounts_(amounts) {}

    // Occupies the cell and hands out an id; none when the cell is taken already.
    std::optional<std::uint16_t> claim(Cell cell) {
        if (!occupied_.insert(cell).second) return std::nullopt;
        const std::uint16_t id = next_;
        out.used.insert(id);
        out.last_id = id;
        if (next_ != 65535) ++next_;
        return id;
    }

    void add_resource(std::uint16_t id, const PlacedEntity& e) {
        auto it = amounts_.find(e.kind);
        const std::uint16_t amount = it == amounts_.end() ? 0 : it->second;
        out.resources[id] = ResourceObject::make(e.kind, e.cell.x, e.cell.y, e.angle, amount);
    }

    MapObjects out;

  private:
    const std::map<std::uint16_t, std::uint16_t>& amounts_;
    std::set<Cell> occupied_;
    std::uint16_t next_ = 1;
};

// The ids that are not plain objects, as inclusive ranges.
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 6> kNotPlain = {{
    {0x0000, 0x007F},
    {0x0301, 0x0301},
    {0x0303, 0x030A},
    {0x0400, 0x04FF},
    {0x0880, 0x097F},
    {0x0B2B, 0x0B2B},
}};

}  // namespace

bool objects::is_plain_kind(std::uint16_t id) {
    if (id >= 0x1000) return false;
    return std::none_of(kNotPlain.begin(), kNotPlain.end(),
                        [&](const auto& r) { return id >= r.first && id <= r.second; });
}

ResourceObject ResourceObject::make(std::uint16_t kind, std::uint16_t x, std::uint16_t y, std::uint16_t angle,
                                    std::uint16_t amount) {
    ResourceObject r;
    r.kind = kind;
    r.cell = {x, y};
    r.angle = angle;
    r.amount = amount;
    r.max = amount;
    r.size = kind >= 0x200 && kind <= 0x2FF ? 100 : 0;
    if (regrowing_kind(kind)) r.regrowth = 0;
    return r;
}

MapObjects MapObjects::from_map(const MapFile& map, const std::map<std::uint16_t, std::uint16_t>& amounts,
                                const MapPlacementChunks& chunks) {
    return from_placements(MapPlacements::read(map, chunks), amounts);
}

MapObjects MapObjects::from_placements(const MapPlacements& placements,
                                       const std::map<std::uint16_t, std::uint16_t>& amounts) {
    Builder b(amounts);
    for (const PlacedEntity& e : placements.entities) {
        const KindUse use = kind_use(e.kind);
        if (use == KindUse::Ignored) continue;
        const auto id = b.claim(e.cell);
        if (id && use != KindUse::IdOnly) b.add_resource(*id, e);
    }
    for (const PlacedMarker& m : placements.markers) (void)b.claim(m.cell);
    for (const PlacedSpecial& s : placements.specials) {
        if (!objects::is_special_kind(s.kind)) continue;
        if (const auto id = b.claim(s.cell))
            b.out.specials.push_back({*id, s.kind, s.cell, s.angle, s.capacity});
    }
    for (const PlacedEntity& r : placements.regrowth) {
        if (r.kind < 0x500 || r.kind > 0x5FF) continue;
        if (const auto id = b.claim(r.cell)) b.add_resource(*id, r);
    }
    return std::move(b.out);
}

std::optional<std::pair<std::uint16_t, const ResourceObject*>> MapObjects::resource_at(
    std::uint16_t x, std::uint16_t y) const {
    for (const auto& [id, r] : resources)
        if (r.cell == Cell{x, y}) return std::pair{id, &r};
    return std::nullopt;
}

bool MapObjects::regrow() {
    const std::uint16_t before = regrowth_countdown;
    regrowth_countdown = static_cast<std::uint16_t>(before - 1);
    if (before != 1) return false;
    for (auto& [id, r] : resources) {
        if (!r.regrowth) continue;
        const std::uint32_t f = *r.regrowth + (std::uint32_t{r.max} * 65536u) / 100u;
        r.amount = static_cast<std::uint16_t>(std::min<std::uint32_t>(r.amount + f / 65536u, r.max));
        r.regrowth = static_cast<std::uint16_t>(f % 65536u);
    }
    regrowth_countdown = kRegrowthPeriod;
    return true;
}

void MapObjects::top_up_resources() {
    for (auto& [id, r] : resources) {
        if (r.max == 0) continue;
        if (std::uint32_t{r.amount} * 100u / r.max < 75u)
            r.amount = static_cast<std::uint16_t>(std::uint32_t{r.max} * 75u / 100u);
    }
}

std::optional<std::uint16_t> MapObjects::next_free_id() {
    std::uint16_t candidate = last_id >= kLastFreeId ? 1 : static_cast<std::uint16_t>(last_id + 1);
    for (std::uint16_t tries = 0; tries < kLastFreeId; ++tries) {
        if (used.insert(candidate).second) {
            last_id = candidate;
            return candidate;
        }
        candidate = candidate >= kLastFreeId ? 1 : static_cast<std::uint16_t>(candidate + 1);
    }
    return std::nullopt;
}

}  // namespace ks::game

namespace ks::game::map_objects {

std::optional<Cell> first_of_kind(const std::vector<PlacedSpecial>& specials) {
    for (const auto& s : specials)
        if (s.kind == kEntryKind) return s.cell;
    return std::nullopt;
}

}  // namespace ks::game::map_objects
