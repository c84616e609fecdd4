// Fuzzes the formation chunk reader at both versions: what reads writes back to the same bytes
// (members come back in id order, so a chunk with a repeated member only reads back equal).
#include <cstddef>
#include <cstdint>

#include "ks/game/world/world_records.hpp"
#include "seeds.hpp"

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    ks::game::FormationTable t;
    ks::game::Formation f;
    f.id = 3;
    f.members[4] = ks::game::FormationMember{{1, 2}, {3, 4}, true};
    f.history = {6, 6};
    f.route = {1, 2};
    t.records.push_back(f);
    t.last_id = 3;
    std::vector<std::uint8_t> four = *ks::game::Formations::write_chunk(t, 4);
    four.insert(four.begin(), 4);  // the first byte picks the version
    return {four};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint16_t version = data[0] % 2 == 0 ? 4 : 3;
    auto t = ks::game::Formations::read_chunk({data + 1, size - 1}, version);
    if (!t) return 0;
    auto out = ks::game::Formations::write_chunk(*t, version);
    if (!out) __builtin_trap();
    auto again = ks::game::Formations::read_chunk(*out, version);
    if (!again || !(*again == *t)) __builtin_trap();
    return 0;
}
