// Fuzzes the weather chunk reader and patch: what reads patches back to the same bytes.
#include <cstddef>
#include <cstdint>

#include "ks/game/save/world_chunks.hpp"
#include "seeds.hpp"

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    return {std::vector<std::uint8_t>(17, 3), std::vector<std::uint8_t>(16, 0), std::vector<std::uint8_t>(30, 9)};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> stored(data, data + size);
    auto v = ks::game::weather_chunk::read(stored);
    if (!v) return 0;
    auto out = ks::game::weather_chunk::patch(stored, v->scheduler, v->roll);
    if (!out || *out != stored) __builtin_trap();
    return 0;
}
