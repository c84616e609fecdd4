// Static mesh files (.msb): the retail game's meshes, from interface panels to figure bodies.
//
// Layout (little-endian, no padding): u16 tag 0x0200, u32 submesh count, the submeshes, then a
// 24-byte bounding box (min x, y, z, max x, y, z as f32); nothing may follow. A submesh: u16 tag
// 0x0200, u32 vertexCount (at most 65535), u32 triangleCount, 40-byte vertices, 8-byte
// triangles (three vertex indices and a fourth u16 kept as read), a 206-byte material block.
//
// `parse` is strict about structure and sizes but checks no values; `validate` audits values
// (finite floats, positions inside the box, indices inside the submesh) into a capped list.
// Everything here is a pure function over plain values owned by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ks::msb {

inline constexpr std::uint16_t kTag = 0x0200;
inline constexpr std::uint64_t kVertexSize = 40;
inline constexpr std::uint64_t kTriangleSize = 8;
inline constexpr std::uint64_t kMaterialSize = 206;
inline constexpr std::uint64_t kSmallestSubmesh = 216;
inline constexpr std::uint32_t kMaxVertices = 65535;
inline constexpr std::size_t kAuditCap = 64;

struct MsbVertex {
    std::array<float, 2> uv{};
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
    std::array<std::uint8_t, 4> bone_weights{};  // each read as byte / 255 by the skinning code
    std::array<std::uint8_t, 4> bone_indices{};  // local indices into the submesh's skin palette

    // All eight floats (position, normal, u, v) are finite.
    bool is_finite() const;
    friend bool operator==(const MsbVertex&, const MsbVertex&) = default;
};

// The raw material block; the reads below check the length they need.
struct MsbMaterial {
    ByteBuf bytes;

    // The first run of at least three printable bytes (0x20-0x7e) in the block.
    std::optional<std::string> name() const;
    // The printable run from offset 18: 1 to 128 characters, else none.
    std::optional<std::string> texture_name() const;
    // The f32 at offset 14 when the block holds it and it is finite.
    std::optional<float> tiling() const;
    // Blocks of at least 162 bytes: the printable run from offset 98, cut after 64 characters.
    std::optional<std::string> second_texture_name() const;
    // The f32 at offset 94 when the block holds it and it is finite.
    std::optional<float> second_tiling() const;
    friend bool operator==(const MsbMaterial&, const MsbMaterial&) = default;
};

using Triangle = std::array<std::uint16_t, 4>;

struct MsbSubmesh {
    std::vector<MsbVertex> vertices;
    std::vector<Triangle> triangles;
    MsbMaterial material;
    friend bool operator==(const MsbSubmesh&, const MsbSubmesh&) = default;
};

struct Mesh {
    std::vector<MsbSubmesh> submeshes;
    std::array<float, 3> bounds_min{};
    std::array<float, 3> bounds_max{};

    std::uint64_t total_count() const;   // triangles over all submeshes
    std::uint64_t vertex_total() const;  // vertices over all submeshes
    std::optional<std::string> texture_name(std::size_t index) const;
    friend bool operator==(const Mesh&, const Mesh&) = default;
};

Result<Mesh> parse(Bytes bytes);
// Reads the whole file from the file system; an unreadable file is an io error.
Result<Mesh> load(const std::filesystem::path& path);
// None when the audit finds nothing; otherwise at most 64 failure texts and one suppression line.
std::optional<std::vector<std::string>> validate(const Mesh& mesh);

}  // namespace ks::msb
