// Fuzzes the map readers: the container's chunk entries, then the content reader; and the
// whole input once more as the payload of each decoded chunk kind (lightmap included).
#include <cstddef>
#include <cstdint>

#include "ks/assets/formats/map_content.hpp"
#include "ks/testsupport/map.hpp"
#include "seeds.hpp"

using namespace ks::testsupport;

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    ks::map::LightmapEntry e{{1, 2, 3}, "ab", "c"};
    return {
        sample_map(3, 4),
        sample_map(2, 3),
        write_map({plain_chunk(53, 4, lightmap_payload(2, 2, {{e}, {}, {e}, {}, {}, {}}, true))}),
        write_map({plain_chunk(60, 1, {2, 0, 0, 0, 1, 2, 0, 3, 0, 4, 5, 0, 6, 0})}),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ks::Bytes bytes(data, size);
    if (auto entries = ks::map_chunk::load_entries(bytes)) {
        const auto [content, notes] = ks::map::MapContent::read(*entries);
        if (content.lightmap && content.lightmap->groups) (void)content.lightmap->groups->label_entries();
    }
    static const std::uint16_t kinds[] = {2,  6,  11, 12, 29, 30, 31, 32, 35,
                                          40, 42, 44, 46, 53, 55, 56, 60, 8000};
    std::vector<ks::map::MapChunkEntry> one;
    for (std::uint16_t kind : kinds)
        for (std::uint16_t version : {std::uint16_t{2}, std::uint16_t{4}, std::uint16_t{6}})
            one.push_back(map_entry(kind, version, ByteVec(data, data + size)));
    const auto [content, notes] = ks::map::MapContent::read(one);
    if (content.lightmap && content.lightmap->groups) {
        (void)content.lightmap->groups->levels();
        (void)content.lightmap->groups->label_entries();
    }
    return 0;
}
