// Cooked meshes (.hvm): the system's own compact mesh format, written by the HD model
// conversion and read by the HD model loading.
//
// Layout (little-endian): "HVM1", u16 version 1, u16 reserved, bounds min and max (3 f32
// each), u16 bone count (at most 256) and that many u8-length-prefixed UTF-8 names, u16
// submesh count (at most 1024), then the submeshes: flags (0x01 skinned, 0x02 named, 0x04
// 32-bit indices), optional name, u32 vertex and index counts, the quantisation origin and
// extent (3 f32 each), 18-byte vertices (u16 x3 position, i16 x2 octahedral normal, f32 x2
// uv), 8-byte skins (4 joints, 4 weights of 255ths) when skinned, then the indices.
//
// `parse` validates every joint against the bone list, every index against the vertex count
// and every count against the bytes that remain before it allocates, and refuses trailing
// bytes. The result is a plain value owned by the caller; any thread may parse.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ks::cooked_mesh {

inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::uint32_t kMaxBones = 256;
inline constexpr std::uint32_t kMaxSubmeshes = 1024;
inline constexpr std::uint32_t kMaxElements = 16'777'216;
inline constexpr std::uint8_t kSkinned = 0x01;
inline constexpr std::uint8_t kNamed = 0x02;
inline constexpr std::uint8_t kWideIndices = 0x04;

struct CookedVertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
    std::array<float, 2> uv{};
};

struct VertexSkin {
    std::array<std::uint8_t, 4> joints{};
    std::array<float, 4> weights{};
};

struct CookedSubmesh {
    std::vector<CookedVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::optional<std::string> name;
    std::optional<std::vector<VertexSkin>> skin;
};

struct CookedMesh {
    std::vector<CookedSubmesh> submeshes;
    std::vector<std::string> bones;
    std::array<float, 3> bounds_min{};
    std::array<float, 3> bounds_max{};
};

Result<CookedMesh> parse(Bytes bytes);

}  // namespace ks::cooked_mesh
