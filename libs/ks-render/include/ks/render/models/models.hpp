// Model caches and renderer helpers: the values of an animated model computed once on first use
// (skinning table, cloth state, bounds), the object and building tables built once per shared
// object, the ground class list of a map cell, and small search and partition helpers over
// renderer lists.
//
// `AnimatedModel` here is the minimal record of the fields these caches read; the objects and
// cloth subsystem replaces it with its own. The lazy cells are initialised at most once even
// when several threads ask at the same moment; after that they are read without locking.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ks/game/grid/grid.hpp"
#include "ks/render/scene/scene.hpp"

namespace ks::render {

using Record32 = std::array<std::uint8_t, 32>;

struct AnimationEntry {
    std::uint32_t start = 0, end = 0;           // the record range [start, end)
    std::optional<std::vector<Record32>> data;  // per-record data, when the entry has any
};

struct SkinningEntry {
    std::uint16_t animation = 0xFFFF;  // none
    std::uint32_t has_data = 0;
    Record32 data{};
};

// What the skinning builder receives: the table and, per animation entry, the smaller of its
// range length and its data count.
struct SkinningSource {
    std::vector<SkinningEntry> table;
    std::vector<std::uint32_t> counts;
};

struct ClothState {};  // the cloth set-up's answer, filled by the objects and cloth subsystem

struct ModelBounds {
    bool valid = false;
    Vec3 min{}, max{};
};

class AnimatedModel {
  public:
    std::vector<ObjectVertex> records;
    std::vector<AnimationEntry> animations;
    // The cloth set-up; none when the model carries no cloth.
    std::function<std::shared_ptr<const ClothState>(const AnimatedModel&)> cloth_setup;

    std::shared_ptr<const SkinningSource> skinning_table() const;
    std::shared_ptr<const ClothState> cloth() const;
    // Component-wise min and max of the positions, NaN ignored; valid when both x are finite.
    const ModelBounds& bounds() const;

  private:
    mutable std::once_flag skin_once_, cloth_once_, bounds_once_;
    mutable std::shared_ptr<const SkinningSource> skin_;
    mutable std::shared_ptr<const ClothState> cloth_;
    mutable ModelBounds bounds_;
};

struct ScriptTables {
    std::vector<std::string> objects;    // rows of script/sql_object.lua
    std::vector<std::string> buildings;  // rows of script/sql_building.lua
};

// The cell of a shared object that builds the tables once with its reader.
class ScriptTablesCell {
  public:
    explicit ScriptTablesCell(std::function<ScriptTables()> reader) : reader_(std::move(reader)) {}
    ScriptTables tables() const;

  private:
    std::function<ScriptTables()> reader_;
    mutable std::once_flag once_;
    mutable ScriptTables tables_;
};

namespace objects {
inline ScriptTables script_tables(const ScriptTablesCell& cell) {
    return cell.tables();
}
}  // namespace objects

using ClassList = std::vector<std::pair<std::uint8_t, float>>;

namespace scene_build {
// The cell's ground class list: the table entry of its class index (0 outside the index grid);
// a cell with flag bit 6 whose classes are all 1 or 2 gives (2, 1.0).
ClassList cell_classes(std::span<const std::uint8_t> index_grid, std::uint32_t width,
                       const std::vector<ClassList>& table, const game::MapGrid& grid, std::uint16_t x,
                       std::uint16_t y);
}  // namespace scene_build

namespace iter {

// Skips `skip` records, then: whether a later one has kind 1 and a value below the limit.
template <typename Record, typename Value>
bool find_kind_one_below(std::span<const Record> records, std::size_t skip, Value limit) {
    for (std::size_t i = skip; i < records.size(); ++i)
        if (records[i].kind == 1 && records[i].value < limit) return true;
    return false;
}

struct SpanCandidate {
    Vec3 anchor{};  // x, height, z
    std::array<float, 12> extents{};
    float length = 0;
};
struct ScreenSpan {
    float centre_x = 0, half_width = 0, depth = 0, depth_extent = 0;
};

// The first candidate near a span whose screen shape can be built. `project` answers a screen
// point (none behind the camera); `shape` builds the candidate's screen shape.
template <typename Shape>
std::optional<Shape> find_span_overlap(
    std::span<const SpanCandidate> candidates, const Camera& camera, float focal_scale,
    std::span<const ScreenSpan> spans,
    const std::function<std::optional<std::array<float, 2>>(Vec3)>& project,
    const std::function<std::optional<Shape>(const SpanCandidate&)>& shape) {
    const Vec3 forward = normalise_or(camera.target - camera.eye, {0, 0, 1});
    for (const auto& c : candidates) {
        const auto screen = project(c.anchor);
        if (!screen) continue;
        const float d = dot(c.anchor - camera.eye, forward);
        float e = 0;
        for (float x : c.extents) e = std::max(e, x);
        const float radius = e * focal_scale / std::max(d - c.length, 0.1f);
        for (const auto& s : spans) {
            if (!(d + 0.05f < s.depth + s.depth_extent + 2.5f)) continue;
            if (!(std::fabs((*screen)[0] - s.centre_x) <= s.half_width + radius + 3)) continue;
            if (auto built = shape(c)) return built;
            break;
        }
    }
    return std::nullopt;
}

std::optional<std::uint8_t> find_byte_in_sets(std::span<const std::uint8_t> text,
                                              const std::set<std::uint8_t>& bytes,
                                              const std::set<std::uint16_t>& wide);

// Walks the lists from `position` while the third list's vector length equals the first's plus
// a and the second's equals the first's; answers whether a mismatch stopped it.
template <typename V1, typename V2, typename V3>
bool matching_lengths_run(std::span<const V1> first, std::span<const V2> second, std::span<const V3> third,
                          std::size_t a, std::size_t& position) {
    for (; position < first.size() && position < second.size() && position < third.size(); ++position)
        if (third[position].size() != first[position].size() + a ||
            second[position].size() != first[position].size())
            return true;
    return false;
}

struct MeshResource {
    std::uint64_t size = 0;
    std::uint8_t state = 0;
};
// (built, unbuilt): unbuilt are indices past the table and meshes of size 0 in state 2.
std::pair<std::vector<std::uint64_t>, std::vector<std::uint64_t>> partition_unbuilt(
    std::span<const std::uint64_t> indices, std::span<const MeshResource> meshes);

}  // namespace iter
}  // namespace ks::render
