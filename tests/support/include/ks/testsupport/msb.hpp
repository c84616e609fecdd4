// Writers of retail static meshes (.msb) and skin index files (.bsi) for tests, seeds, benchmarks.
#pragma once

#include <cstdint>
#include <string_view>

#include "ks/assets/formats/bsi.hpp"
#include "ks/assets/formats/msb.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

// The file bytes of a mesh: every field as the mesh holds it (material blocks as they are,
// whatever their length), the submesh count taken from the list.
ByteVec write_msb(const ks::msb::Mesh& mesh);

// A 206-byte material block with a texture name at 18 and tiling at 14, and optionally a second
// texture name at 98 and tiling at 94.
ByteVec msb_material(std::string_view texture, float tiling = 1.0f, std::string_view second = {},
                     float second_tiling = 1.0f);

// A well-formed mesh: `submeshes` submeshes of a vertices x vertices grid each (two triangles
// per grid square), all inside a bounding box that is stored with it.
ks::msb::Mesh grid_mesh(std::size_t submeshes, std::size_t side);

// The file bytes of a skin index; the submesh count written is `submesh_count` as held.
ByteVec write_bsi(const ks::bsi::SkinIndex& skin);

}  // namespace ks::testsupport
