// Fuzzes the skin index reader; a file that parses must write back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ks/assets/formats/bsi.hpp"
#include "ks/testsupport/msb.hpp"
#include "seeds.hpp"

using namespace ks::testsupport;

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    ks::bsi::SkinIndex s;
    s.submesh_count = 3;
    s.first_palette = {1, 2, 3};
    s.records.push_back({{4, 5}, 1});
    s.records.push_back({{}, 2});
    ks::bsi::SkinIndex empty;
    return {write_bsi(s), write_bsi(empty)};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto skin = ks::bsi::parse(ks::Bytes(data, size));
    if (!skin) return 0;
    const ByteVec again = write_bsi(*skin);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    return 0;
}
