// Fuzzes the static mesh reader, the material reads and the audit.
#include <cstddef>
#include <cstdint>

#include "ks/assets/formats/msb.hpp"
#include "ks/testsupport/msb.hpp"
#include "seeds.hpp"

using namespace ks::testsupport;

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    ks::msb::Mesh odd = grid_mesh(1, 3);
    odd.submeshes[0].material.bytes = msb_material("a.dds", 2.0f, "second.tga", 4.0f);
    odd.submeshes[0].triangles.push_back({9, 9, 9, 9});
    return {write_msb(grid_mesh(2, 3)), write_msb(grid_mesh(0, 0)), write_msb(odd)};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto mesh = ks::msb::parse(ks::Bytes(data, size));
    if (!mesh) return 0;
    (void)ks::msb::validate(*mesh);
    for (const auto& s : mesh->submeshes) {
        (void)s.material.name();
        (void)s.material.texture_name();
        (void)s.material.second_texture_name();
        (void)s.material.tiling();
        (void)s.material.second_tiling();
    }
    return 0;
}
