// Fuzz target of the cooked mesh reader.
#include <cstdint>
#include <vector>

#include "ks/assets/formats/cooked_mesh.hpp"
#include "ks/testsupport/hvm.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)ks::cooked_mesh::parse(ks::Bytes(data, size));
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    using namespace ks::cooked_mesh;
    CookedMesh m;
    m.bones = {"root", "arm"};
    CookedSubmesh s;
    s.name = "body";
    s.vertices = {{{0, 0, 0}, {0, 0, 1}, {0, 0}}, {{1, 2, 3}, {0, 1, 0}, {1, 1}}};
    s.indices = {0, 1, 1};
    s.skin = std::vector<VertexSkin>{{{0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}}, {{1, 0, 0, 0}, {1, 0, 0, 0}}};
    m.submeshes = {s, CookedSubmesh{}};
    return {ks::testsupport::write_hvm(m), ks::testsupport::write_hvm(CookedMesh{})};
}
