#include "ks/testsupport/msb.hpp"

#include <algorithm>

namespace ks::testsupport {

ByteVec write_msb(const ks::msb::Mesh& mesh) {
    ByteWriter w;
    w.u16(0x0200).u32(static_cast<std::uint32_t>(mesh.submeshes.size()));
    for (const auto& s : mesh.submeshes) {
        w.u16(0x0200)
            .u32(static_cast<std::uint32_t>(s.vertices.size()))
            .u32(static_cast<std::uint32_t>(s.triangles.size()));
        for (const auto& v : s.vertices) {
            for (float f : v.position) w.f32(f);
            for (float f : v.normal) w.f32(f);
            for (auto b : v.bone_weights) w.u8(b);
            for (float f : v.uv) w.f32(f);
            for (auto b : v.bone_indices) w.u8(b);
        }
        for (const auto& t : s.triangles)
            for (auto i : t) w.u16(i);
        w.bytes(s.material.bytes);
    }
    for (float f : mesh.bounds_min) w.f32(f);
    for (float f : mesh.bounds_max) w.f32(f);
    return w.take();
}

ByteVec msb_material(std::string_view texture, float tiling, std::string_view second, float second_tiling) {
    ByteWriter w;
    w.zeros(206);
    ByteVec block = w.take();
    ByteWriter f;
    f.f32(tiling).f32(second_tiling);
    std::copy(f.vec().begin(), f.vec().begin() + 4, block.begin() + 14);
    std::copy(f.vec().begin() + 4, f.vec().end(), block.begin() + 94);
    std::copy_n(texture.begin(), std::min<std::size_t>(texture.size(), 76), block.begin() + 18);
    std::copy_n(second.begin(), std::min<std::size_t>(second.size(), 64), block.begin() + 98);
    return block;
}

ks::msb::Mesh grid_mesh(std::size_t submeshes, std::size_t side) {
    ks::msb::Mesh mesh;
    side = std::max<std::size_t>(side, 2);
    for (std::size_t s = 0; s < submeshes; ++s) {
        ks::msb::MsbSubmesh sub;
        for (std::size_t y = 0; y < side; ++y)
            for (std::size_t x = 0; x < side; ++x) {
                ks::msb::MsbVertex v;
                v.position = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(s)};
                v.normal = {0, 0, 1};
                v.uv = {static_cast<float>(x) / static_cast<float>(side),
                        static_cast<float>(y) / static_cast<float>(side)};
                v.bone_weights = {255, 0, 0, 0};
                v.bone_indices = {static_cast<std::uint8_t>(x % 4), 0, 0, 0};
                sub.vertices.push_back(v);
            }
        for (std::size_t y = 0; y + 1 < side; ++y)
            for (std::size_t x = 0; x + 1 < side; ++x) {
                const auto i = static_cast<std::uint16_t>(y * side + x);
                const auto r = static_cast<std::uint16_t>(i + 1);
                const auto d = static_cast<std::uint16_t>(i + side);
                const auto dr = static_cast<std::uint16_t>(d + 1);
                sub.triangles.push_back({i, r, d, 0});
                sub.triangles.push_back({r, dr, d, 0});
            }
        sub.material.bytes = msb_material("texture_" + std::to_string(s) + ".dds", 1.0f);
        mesh.submeshes.push_back(std::move(sub));
    }
    mesh.bounds_min = {0, 0, 0};
    mesh.bounds_max = {static_cast<float>(side - 1), static_cast<float>(side - 1),
                       static_cast<float>(submeshes == 0 ? 0 : submeshes - 1)};
    return mesh;
}

ByteVec write_bsi(const ks::bsi::SkinIndex& skin) {
    ByteWriter w;
    w.u32(skin.submesh_count).u32(skin.unknown_1).u32(static_cast<std::uint32_t>(skin.first_palette.size()));
    for (auto e : skin.first_palette) w.u32(e);
    for (const auto& r : skin.records) {
        w.u32(r.prefix).u32(static_cast<std::uint32_t>(r.local_index_map.size()));
        for (auto e : r.local_index_map) w.u32(e);
    }
    return w.take();
}

}  // namespace ks::testsupport
