// Fuzzes what the world builds from a map's placement lists: the lists themselves, the map
// objects with their regrowth records, and the RTS state with its monuments and digest.
#include <cstddef>
#include <cstdint>

#include "ks/game/world/digest.hpp"
#include "ks/game/world/map_file.hpp"
#include "ks/game/world/map_objects.hpp"
#include "ks/game/world/world.hpp"
#include "ks/testsupport/map.hpp"
#include "ks/testsupport/map_objects.hpp"
#include "seeds.hpp"

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    using namespace ks::testsupport;
    std::vector<ByteVec> seeds;
    seeds.push_back(write_map({
        map_entity_chunk({{1, 2, 300, 90}, {1, 2, 600, 0}, {5, 5, 2000, 0}}, {1, 2, 3}),
        map_marker_chunk({{3, 4, 180}}),
        map_special_chunk({{5, 6, 771, 45, 8}, {7, 7, 4100, 0, 1}}),
        map_regrowth_chunk({{7, 8, 0x500, 10}, {9, 10, 0x501, 20}}, ByteVec(5, 0)),
    }));
    ChunkSpec packed = map_special_chunk({{1, 1, 1024, 0, 3}});
    packed.zlib = true;
    seeds.push_back(write_map({packed, map_regrowth_chunk({{1, 1, 0x5FF, 0}})}, 2));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto map = ks::game::MapFile::parse(ks::Bytes(data, size));
    if (!map) return 0;
    const auto placements = ks::game::MapPlacements::read(*map, ks::testsupport::kTestPlacements);
    ks::game::RtsState rts =
        ks::game::RtsState::from_map(*map, nullptr, nullptr, 7, ks::testsupport::kTestPlacements);
    const auto& objects = rts.resources;
    if (objects.used.size() > placements.entities.size() + placements.markers.size() +
                                  placements.specials.size() + placements.regrowth.size())
        __builtin_trap();
    if (rts.monuments.size() != objects.specials.size()) __builtin_trap();
    for (const auto& [id, r] : objects.resources)
        if (objects.used.count(id) == 0 || r.amount > r.max) __builtin_trap();
    ks::game::DigestHasher h;
    rts.digest(h);
    (void)rts.resources.regrow();
    (void)rts.resources.next_free_id();
    return 0;
}
