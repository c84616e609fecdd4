// Fuzzes the AI chunk reader: a refused chunk leaves the AI state, the party teams and the
// difficulty as they were; an accepted one writes a chunk that reads back and writes the same
// bytes again.
#include <cstddef>
#include <cstdint>

#include "ks/game/save/ai_chunk.hpp"
#include "ks/game/world/world.hpp"
#include "ks/testsupport/ai_chunk.hpp"
#include "seeds.hpp"

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    namespace fixture = ks::testsupport::ai_chunk;
    std::vector<std::uint8_t> economy = {0, 0};
    for (const auto& part : {fixture::empty_trailer(), std::vector<std::uint8_t>{0, 0}, fixture::economy(2, 0)})
        economy.insert(economy.end(), part.begin(), part.end());
    return {fixture::sample(), economy, {}};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ks::game::World world = ks::game::World::create(ks::game::MapGrid::new_square(16), ks::game::JobTable{});
    world.party_teams[3] = 1;
    world.ai_mode = 2;
    const std::vector<std::uint8_t> before = world.ai_save_chunk();
    const auto teams = world.party_teams;
    const std::uint8_t mode = world.ai_mode;
    if (!world.load_ai_chunk({data, size})) {
        if (world.ai_save_chunk() != before || world.party_teams != teams || world.ai_mode != mode) __builtin_trap();
        return 0;
    }
    const std::vector<std::uint8_t> out = world.ai_save_chunk();
    if (!world.load_ai_chunk(out)) __builtin_trap();
    if (world.ai_save_chunk() != out) __builtin_trap();
    return 0;
}
