// Fuzzes the clock chunk reader, its flag and its patch: a patched chunk keeps its length and
// every byte outside the clock words and tick, and reads back what was patched in.
#include <cstddef>
#include <cstdint>

#include "ks/game/save/world_chunks.hpp"
#include "seeds.hpp"

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    return {std::vector<std::uint8_t>(10, 1), std::vector<std::uint8_t>(15, 7), std::vector<std::uint8_t>(4, 0)};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> stored(data, data + size);
    auto v = ks::game::clock_chunk::read(stored);
    (void)ks::game::clock_chunk::flag(stored);
    auto out = ks::game::clock_chunk::patch(stored, {1, 2, 3}, 77);
    if (!out) return 0;
    if (out->size() != size || !v) __builtin_trap();
    for (std::size_t i = 10; i < size; ++i)
        if ((*out)[i] != data[i]) __builtin_trap();
    auto back = ks::game::clock_chunk::read(*out);
    if (!back || back->tick != 77 || back->words[2] != 3) __builtin_trap();
    std::vector<std::uint8_t> flagged = stored;
    ks::game::clock_chunk::set_flag(flagged, true);
    if (flagged.size() != size || (size >= 15 && !ks::game::clock_chunk::flag(flagged))) __builtin_trap();
    return 0;
}
