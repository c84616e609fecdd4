// HD model containers: binary glTF (GLB) files that the setup program writes for the HD model
// parts, stamped with asset.extras.ks_schema "halvendor.hdmesh.v1".
//
// `hdglb::parse` checks the container and the stamp, resolves the accessors it needs (a
// buffer view's byte length must match count x element size exactly and lie inside the binary
// chunk) and yields the triangle lists with their vertices, indices, skin weights and texture
// names, the bone names and the bounds. Everything else in the document is ignored. The result
// is a plain value owned by the caller; any thread may parse.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ks::hdglb {

inline constexpr std::string_view kSchema = "halvendor.hdmesh.v1";

struct HdVertex {
    std::array<float, 2> uv{};
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
};

struct HdSkinWeights {
    std::array<float, 4> weights{};
    std::array<std::uint8_t, 4> joints{};
};

struct HdPrimitive {
    std::vector<HdVertex> vertices;
    std::vector<std::uint32_t> indices;  // as stored, not checked against the vertex count
    std::optional<std::string> texture;
    std::optional<std::vector<HdSkinWeights>> skin;
};

struct HdModel {
    std::vector<HdPrimitive> primitives;
    std::vector<std::string> bones;
    std::array<float, 3> bounds_min{};
    std::array<float, 3> bounds_max{};
};

Result<HdModel> parse(Bytes file);

}  // namespace ks::hdglb
