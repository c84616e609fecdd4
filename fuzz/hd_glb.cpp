// Fuzz target of the HD model container reader.
#include <cstdint>
#include <vector>

#include "ks/assets/formats/hd_glb.hpp"
#include "ks/testsupport/glb.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)ks::hdglb::parse(ks::Bytes(data, size));
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    namespace ts = ks::testsupport;
    ts::GlbModel m;
    ts::GlbPrimitive p;
    p.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    p.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    p.uvs = {{0, 0}, {1, 0}, {0, 1}};
    p.indices = {0, 1, 2};
    p.joints = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
    p.weights = {{1, 0, 0, 0}, {1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}};
    p.material = 0;
    m.primitives = {p};
    m.node_names = {"a", "b"};
    m.skin_joints = {0, 1, 9};
    m.material_names = {"mat"};
    m.source_bounds_json = "[[0,0,0],[1,1,1]]";
    return {ts::write_hd_glb(m)};
}
