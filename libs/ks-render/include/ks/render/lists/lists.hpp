// Renderer list conversions: script table pairs, .des AnimData entries, bone weights, bone
// matrices, retained textures, effect vertices, percentiles and per-object culling spheres
// turned into the plain lists the scene build and the frame encoder use. Each consumes its input
// and returns or fills an output; none keeps state.
#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ks/assets/archive/data_source.hpp"
#include "ks/render/math/math.hpp"

namespace ks::render {

// A script value as these conversions see it: its text form (a string taken, a number
// formatted, else none) and its number form (numbers, and strings that read as numbers).
struct ScriptScalar {
    std::optional<std::string> text;
    std::optional<double> number;
};
using ScriptPair = std::pair<ScriptScalar, ScriptScalar>;

namespace script_pairs {
// (name, u32): the key's text read as ISO-8859-1, the value truncated and clamped to u32.
std::vector<std::pair<std::string, std::uint32_t>> name_numbers(const std::vector<ScriptPair>& pairs);
// (number, text): the value's text with invalid UTF-8 replaced by U+FFFD.
std::vector<std::pair<double, std::string>> number_texts(const std::vector<ScriptPair>& pairs);
}  // namespace script_pairs

// One AnimData entry of a .des document as the reader delivers it.
struct AnimDataItem {
    struct Block {
        std::array<std::uint8_t, 8> value{};
        float scalar = 0;
        std::array<float, 4> floats{};
    };
    std::string name;
    std::vector<std::array<std::uint8_t, 20>> items;
    std::array<std::uint8_t, 8> value{};
    std::uint32_t link_flag = 0;  // bit 0
    std::int32_t link = 0;
    std::optional<Block> block;
};

struct AnimPartRecord {
    std::uint64_t link_ok = 0;
    std::int64_t link = 0;
    std::string name;
    std::array<std::uint8_t, 8> value{};
    std::uint64_t index = 0;
    std::array<float, 4> extra{1, 0, 0, 0};
    std::array<std::uint8_t, 8> extra2{};
    float extra3 = 0;
    friend bool operator==(const AnimPartRecord&, const AnimPartRecord&) = default;
};

namespace anim_parts {
// One record per entry; `counter` numbers them and grows by one each.
std::vector<AnimPartRecord> from_des(std::vector<AnimDataItem> entries, std::uint64_t entry_count,
                                     std::uint64_t& counter);
}  // namespace anim_parts

namespace pose {
std::vector<Mat4> identity_fill(const std::vector<std::optional<Mat4>>& matrices);
}  // namespace pose

// A texture by name and size: what the renderer and the texture share recognise it by.
struct TextureKey {
    std::string name;
    std::uint32_t width = 0, height = 0;
    friend auto operator<=>(const TextureKey&, const TextureKey&) = default;
};
struct RetainedTexture {
    std::string name;
    std::shared_ptr<const void> texture;  // the GPU texture, shared
    std::uint32_t width = 0, height = 0;
};

namespace texture_share {
// Keeps, in order, the textures whose name (bytes), width and height a new key has.
std::vector<RetainedTexture> keep_matching(std::vector<RetainedTexture> retained,
                                           std::span<const TextureKey> keys);
}  // namespace texture_share

namespace effects {
// For each record of the ring, front to back: the seconds from its stamp to `now` (0 when the
// stamp is later) and its payload.
template <typename Payload>
std::vector<std::pair<double, Payload>> aged_records(
    const std::deque<std::pair<std::chrono::steady_clock::time_point, Payload>>& ring,
    std::chrono::steady_clock::time_point now) {
    std::vector<std::pair<double, Payload>> out;
    out.reserve(ring.size());
    for (const auto& [stamp, payload] : ring)
        out.emplace_back(stamp > now ? 0.0 : std::chrono::duration<double>(now - stamp).count(), payload);
    return out;
}
// 44 bytes a vertex: code u32, (b, a, 0.5, 0.5), the colour, 8 zero bytes.
void quad_vertices(std::span<const std::tuple<std::uint32_t, float, float>> quads, Vec4 colour,
                   std::vector<std::uint8_t>& out);
}  // namespace effects

struct BoneWeights {
    std::array<std::uint32_t, 4> bones{};
    std::array<float, 4> weights{};
    friend bool operator==(const BoneWeights&, const BoneWeights&) = default;
};

namespace skin {
// The four largest weights (a stable sort, total order), divided by their sum when it exceeds
// 1e-6; otherwise zeros.
void top_four_weights(const std::vector<std::vector<std::pair<std::uint32_t, float>>>& vertices,
                      std::vector<BoneWeights>& out);
}  // namespace skin

namespace cloth {
// (present, the value at ceil(0.9 n) in ascending order); (false, 0) for an empty list.
void percentile_90(const std::vector<std::vector<float>>& lists, std::vector<std::pair<bool, float>>& out);
}  // namespace cloth

namespace art {
// The width of the first name whose "texture/<name>" reads and probes as a texture.
std::optional<std::uint32_t> first_probed_texture(std::span<const std::string> names,
                                                  const SourceSet& sources);
}  // namespace art

struct ObjectSphere {
    std::uint32_t flags = 0;  // bit 0: has a sphere
    Vec3 centre{};
    float radius = 0;
};

struct CullFrame {
    std::uint64_t instance_count = 0;
    std::span<const Mat4> transforms;          // per instance, columns first
    std::span<const float> alternative_radii;  // per object id, may be shorter
    // The frame's sphere test (view, frustums, far distance, eye): (visible, screen size).
    std::function<std::pair<bool, float>(Vec3 centre, float radius, float alternative_radius)> sphere_test;
};

namespace cull {
// (screen size, visible) per object id of the frame's list that has an instance and a sphere.
void object_spheres(std::span<const std::uint64_t> ids, const CullFrame& frame,
                    std::span<const ObjectSphere> spheres,
                    const std::map<std::uint64_t, std::uint64_t>& instances,
                    std::map<std::uint64_t, std::pair<float, bool>>& out);
}  // namespace cull

}  // namespace ks::render
