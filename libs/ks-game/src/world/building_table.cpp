// The building table: the chunk-11 record reader of maps, the building chunk of saves, and the
// range query. The save reader walks the chunk with explicit offsets so that every shortage can
// name the bytes wanted, the offset and what is left, and nothing partial is returned.
#include "ks/game/world/building_table.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include <fmt/format.h>

#include "ks/game/world/map_file.hpp"

namespace ks::game {

std::uint64_t MapBuildingRecord::packed() const {
    return static_cast<std::uint64_t>(x) | (static_cast<std::uint64_t>(y) << 16) |
           (static_cast<std::uint64_t>(angle) << 32) | (static_cast<std::uint64_t>(kind) << 48) |
           (static_cast<std::uint64_t>(extra) << 56);
}

MapBuildingRecord MapBuildingRecord::unpack(std::uint64_t w) {
    return {static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(w >> 16),
            static_cast<std::uint16_t>(w >> 32), static_cast<std::uint8_t>(w >> 48),
            static_cast<std::uint8_t>(w >> 56)};
}

MapBuildings MapBuildings::read(const MapFile& map) {
    std::vector<const MapChunk*> chunks = map.chunks_of_kind(11);
    MapBuildings out;
    const MapChunk* chosen = nullptr;
    for (std::uint16_t v : {3, 2, 1}) {
        auto it =
            std::find_if(chunks.begin(), chunks.end(), [v](const MapChunk* c) { return c->version == v; });
        if (it != chunks.end()) {
            chosen = *it;
            break;
        }
    }
    if (!chosen) {
        out.unknown_version = chunks.empty() ? 0 : chunks.front()->version;
        return out;
    }
    const std::uint64_t size = 8u + chosen->version;
    const ByteBuf& p = chosen->payload;
    out.version = chosen->version;
    out.record_size = size;
    out.trailing = p.size() % size;
    const std::uint64_t count = p.size() / size;
    out.records.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* r = p.data() + i * size;
        out.records.push_back({le16(r), le16(r + 2), le16(r + 4), r[8], size >= 10 ? r[9] : std::uint8_t{1}});
    }
    return out;
}

Buildings Buildings::from_map(const MapFile& map) {
    return from_records(MapBuildings::read(map).records);
}

Buildings Buildings::from_records(const std::vector<MapBuildingRecord>& records) {
    Buildings out;
    const std::size_t n = std::min<std::size_t>(records.size(), 65535);
    for (std::size_t i = 0; i < n; ++i) {
        const MapBuildingRecord& r = records[i];
        out.by_index.emplace(static_cast<std::uint16_t>(i + 1), Building{Cell{r.x, r.y}, 0, r.kind});
    }
    return out;
}

namespace {

class SaveCursor {
  public:
    explicit SaveCursor(Bytes b) : b_(b) {}
    std::uint64_t remaining() const { return pos_ <= b_.size() ? b_.size() - pos_ : 0; }

    tl::expected<void, BuildingChunkError> need(std::uint64_t n) const {
        if (n <= remaining()) return {};
        return tl::unexpected(
            BuildingChunkError{fmt::format("{} bytes wanted at offset {}, {} left", n, pos_, remaining())});
    }
    tl::expected<std::uint16_t, BuildingChunkError> u16() {
        if (auto ok = need(2); !ok) return tl::unexpected(ok.error());
        std::uint16_t v = le16(b_.data() + pos_);
        pos_ += 2;
        return v;
    }
    tl::expected<std::uint8_t, BuildingChunkError> u8() {
        if (auto ok = need(1); !ok) return tl::unexpected(ok.error());
        return b_[pos_++];
    }
    tl::expected<void, BuildingChunkError> skip(std::uint64_t n) {
        if (auto ok = need(n); !ok) return ok;
        pos_ += n;
        return {};
    }

  private:
    Bytes b_;
    std::uint64_t pos_ = 0;
};

}  // namespace

tl::expected<Buildings, BuildingChunkError> Buildings::from_save_chunk(Bytes bytes) {
#define KS_TRY(var, expr)  \
    auto var##_r = (expr); \
    if (!var##_r) return tl::unexpected(var##_r.error());
    SaveCursor c(bytes);
    Buildings out;
    KS_TRY(head, c.skip(2));
    KS_TRY(count, c.u16());
    const std::uint16_t count = *count_r;
    for (std::uint16_t i = 0; i < count; ++i) {
        KS_TRY(index, c.u16());
        KS_TRY(x, c.u16());
        KS_TRY(y, c.u16());
        KS_TRY(owner, c.u16());
        KS_TRY(kind, c.u8());
        KS_TRY(gap, c.skip(18));
        KS_TRY(n, c.u16());
        KS_TRY(list, c.skip(7ull * *n_r));
        KS_TRY(tail, c.skip(15));
        out.insert(*index_r, Building{Cell{*x_r, *y_r}, *owner_r, *kind_r});
    }
#undef KS_TRY
    if (c.remaining() != 0) {
        return tl::unexpected(
            BuildingChunkError{fmt::format("{} bytes left after {} buildings", c.remaining(), count)});
    }
    return out;
}

std::optional<Building> Buildings::get(std::uint16_t index) const {
    auto it = by_index.find(index);
    if (it == by_index.end()) return std::nullopt;
    return it->second;
}

bool Buildings::any_in_range(std::uint16_t x, std::uint16_t y, std::uint16_t range, std::uint8_t owners,
                             std::uint8_t kind) const {
    for (const auto& [index, b] : by_index) {
        if (b.owner == 0xFFFF) continue;
        if (owners == 0 && b.owner != 0) continue;
        if (owners == 1 && b.owner == 0) continue;
        if (kind != 0 && b.kind != kind) continue;
        auto dx = static_cast<std::uint16_t>(b.cell.x > x ? b.cell.x - x : x - b.cell.x);
        auto dy = static_cast<std::uint16_t>(b.cell.y > y ? b.cell.y - y : y - b.cell.y);
        // Octagonal distance. Within any real map the 16-bit sum never overflows; computing it
        // wider keeps a far building from wrapping round to a near distance.
        std::uint32_t lo = std::min(dx, dy);
        std::uint32_t hi = std::max(dx, dy);
        std::uint32_t dist = hi + 13 * lo / 32;
        if (dist <= range) return true;
    }
    return false;
}

std::string building_text(const Building& b) {
    std::string out;
    write_building_text(std::back_inserter(out), b);
    return out;
}

std::string buildings_text(const Buildings& b) {
    std::string out;
    write_buildings_text(std::back_inserter(out), b);
    return out;
}

}  // namespace ks::game
