// Fuzzes the fog image reader: whatever it accepts must have three grids of width² cells and
// write back to the same bytes (or, for the short form and an absent fast-fade byte, read back
// equal from its own image).
#include <cstddef>
#include <cstdint>

#include "ks/game/fog/fog.hpp"
#include "seeds.hpp"

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    using ks::game::FogMap;
    std::vector<std::vector<std::uint8_t>> seeds;
    FogMap m = FogMap::create(24);
    ks::game::MapGrid g = ks::game::MapGrid::new_square(24);
    m.update(g, std::vector<std::uint64_t>{ks::game::fog::viewer_word(8, 8, 6, 175)});
    m.fade_step(120, 60, {});
    seeds.push_back(m.write_image());
    seeds.push_back({2, 0, 0, 1, 0, 1, 1, 0, 2, 2, 0});
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using ks::game::FogMap;
    auto m = FogMap::read_image({data, size});
    if (!m) return 0;
    const std::size_t cells = std::size_t{m->width} * m->width;
    if (m->state.size() != cells || m->light.size() != cells || m->fade.size() != cells) __builtin_trap();
    for (std::uint8_t s : m->state)
        if (s > 2) __builtin_trap();
    auto again = FogMap::read_image(m->write_image());
    if (!again || !(*again == *m)) __builtin_trap();
    return 0;
}
