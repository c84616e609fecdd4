// Writers of binary glTF (GLB) containers for tests and fuzz seeds: raw chunk lists (any
// order, any type, a chosen declared length) and HD model containers built from primitives,
// laid out the way the setup program's writer does (one buffer view per accessor).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

struct GlbChunk {
    std::uint32_t type = 0x4E4F534A;  // "JSON"; 0x004E4942 is "BIN\0"
    ByteVec data;
};
inline constexpr std::uint32_t kGlbJson = 0x4E4F534A;
inline constexpr std::uint32_t kGlbBin = 0x004E4942;

// "glTF", version, declared length (the whole size when absent), then the chunks.
ByteVec write_glb(const std::vector<GlbChunk>& chunks, std::uint32_t version = 2,
                  std::optional<std::uint32_t> declared = std::nullopt);

struct GlbPrimitive {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::uint32_t> indices;
    std::vector<std::array<std::uint8_t, 4>> joints;  // empty: no skin
    std::vector<std::array<float, 4>> weights;
    std::optional<std::uint32_t> material;
};

struct GlbModel {
    std::vector<GlbPrimitive> primitives;  // one mesh holding them all
    std::vector<std::string> node_names;
    std::vector<std::int64_t> skin_joints;  // empty: no skin entry
    std::vector<std::string> material_names;
    std::vector<std::string> material_textures;  // extras.ks_texture per material ("" for none)
    std::string schema = "halvendor.hdmesh.v1";
    std::string source_bounds_json;  // raw JSON for asset.extras.ks_source_bounds, "" for none
};

// The JSON text and the binary chunk of an HD model.
std::string hd_glb_json(const GlbModel& model, ByteVec& bin);
ByteVec write_hd_glb(const GlbModel& model);

}  // namespace ks::testsupport
