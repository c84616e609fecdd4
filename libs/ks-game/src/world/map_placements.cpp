// Reader of a map's placement lists: each list walks the chunks of its id in file order and
// cuts every payload into whole records of the list's size; bytes after the last whole record
// are ignored. Fields are little-endian u16 at fixed offsets, so a record is read by offset
// only after its whole size has been checked against the payload.
#include "ks/game/world/map_placements.hpp"

#include "ks/game/world/map_file.hpp"

namespace ks::game {

namespace {

std::uint16_t u16_at(const std::uint8_t* p, std::size_t off) {
    return static_cast<std::uint16_t>(p[off] | (p[off + 1] << 8));
}

template <class F>
void for_each_record(const MapFile& map, std::optional<std::uint16_t> id, std::size_t size, F&& f) {
    if (!id) return;
    for (const MapChunk* c : map.chunks_of_kind(*id)) {
        const std::size_t whole = c->payload.size() / size;
        for (std::size_t i = 0; i < whole; ++i) f(c->payload.data() + i * size);
    }
}

}  // namespace

MapPlacements MapPlacements::read(const MapFile& map, const MapPlacementChunks& chunks) {
    MapPlacements out;
    for_each_record(map, chunks.entities, kEntitySize, [&](const std::uint8_t* r) {
        out.entities.push_back({{u16_at(r, 16), u16_at(r, 18)}, u16_at(r, 20), u16_at(r, 22)});
    });
    for_each_record(map, chunks.markers, kMarkerSize, [&](const std::uint8_t* r) {
        out.markers.push_back({{u16_at(r, 0), u16_at(r, 2)}, u16_at(r, 4), u16_at(r, 6)});
    });
    for_each_record(map, chunks.specials, kSpecialSize, [&](const std::uint8_t* r) {
        out.specials.push_back({{u16_at(r, 0), u16_at(r, 2)}, u16_at(r, 4), u16_at(r, 6), r[8]});
    });
    for_each_record(map, chunks.regrowth, kRegrowthSize, [&](const std::uint8_t* r) {
        out.regrowth.push_back({{u16_at(r, 0), u16_at(r, 2)}, u16_at(r, 4), u16_at(r, 6)});
    });
    return out;
}

}  // namespace ks::game
