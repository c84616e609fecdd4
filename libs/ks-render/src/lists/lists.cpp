#include "ks/render/lists/lists.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "ks/assets/text/text.hpp"
#include "ks/image/texture.hpp"

namespace ks::render {
namespace {

// The IEEE total order as an unsigned key: negative values reversed, positive NaN largest.
std::uint32_t total_order_key(float f) {
    const auto bits = std::bit_cast<std::uint32_t>(f);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

}  // namespace

namespace script_pairs {

std::vector<std::pair<std::string, std::uint32_t>> name_numbers(const std::vector<ScriptPair>& pairs) {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (const auto& [key, value] : pairs) {
        if (!key.text || !value.number) continue;
        std::string name;
        for (unsigned char c : *key.text) text::append_utf8(name, c);
        const double n = *value.number;
        std::uint32_t number = 0;
        if (!std::isnan(n))
            number = n <= 0 ? 0 : (n >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(n));
        out.emplace_back(std::move(name), number);
    }
    return out;
}

std::vector<std::pair<double, std::string>> number_texts(const std::vector<ScriptPair>& pairs) {
    std::vector<std::pair<double, std::string>> out;
    for (const auto& [key, value] : pairs) {
        if (!key.number || !value.text) continue;
        const auto* data = reinterpret_cast<const std::uint8_t*>(value.text->data());
        out.emplace_back(*key.number, text::decode_utf8_lossy(Bytes(data, value.text->size())));
    }
    return out;
}

}  // namespace script_pairs

namespace anim_parts {
std::vector<AnimPartRecord> from_des(std::vector<AnimDataItem> entries, std::uint64_t entry_count,
                                     std::uint64_t& counter) {
    std::vector<AnimPartRecord> out;
    out.reserve(entries.size());
    for (auto& e : entries) {
        AnimPartRecord r;
        r.link_ok =
            (e.link >= 0 && (e.link_flag & 1) != 0 && static_cast<std::uint64_t>(e.link) < entry_count) ? 1
                                                                                                        : 0;
        r.link = e.link;
        r.name = std::move(e.name);
        r.value = e.value;
        r.index = counter++;
        if (e.block) {
            r.extra = e.block->floats;
            r.extra2 = e.block->value;
            r.extra3 = e.block->scalar;
        }
        e.items = {};
        out.push_back(std::move(r));
    }
    return out;
}
}  // namespace anim_parts

namespace pose {
std::vector<Mat4> identity_fill(const std::vector<std::optional<Mat4>>& matrices) {
    std::vector<Mat4> out;
    out.reserve(matrices.size());
    for (const auto& m : matrices) out.push_back(m.value_or(kIdentity));
    return out;
}
}  // namespace pose

namespace texture_share {
std::vector<RetainedTexture> keep_matching(std::vector<RetainedTexture> retained,
                                           std::span<const TextureKey> keys) {
    std::vector<RetainedTexture> kept;
    for (auto& r : retained) {
        const bool match = std::any_of(keys.begin(), keys.end(), [&](const TextureKey& k) {
            return k.name == r.name && k.width == r.width && k.height == r.height;
        });
        if (match) kept.push_back(std::move(r));
    }
    return kept;  // the others release their shared texture with `retained`
}
}  // namespace texture_share

namespace effects {
void quad_vertices(std::span<const std::tuple<std::uint32_t, float, float>> quads, Vec4 colour,
                   std::vector<std::uint8_t>& out) {
    for (const auto& [code, a, b] : quads) {
        std::uint8_t v[44] = {};
        const float floats[8] = {b, a, 0.5f, 0.5f, colour[0], colour[1], colour[2], colour[3]};
        std::memcpy(v, &code, 4);
        std::memcpy(v + 4, floats, sizeof floats);
        out.insert(out.end(), v, v + 44);
    }
}
}  // namespace effects

namespace skin {
void top_four_weights(const std::vector<std::vector<std::pair<std::uint32_t, float>>>& vertices,
                      std::vector<BoneWeights>& out) {
    for (auto list : vertices) {
        if (list.size() >= 2)
            std::stable_sort(list.begin(), list.end(), [](const auto& x, const auto& y) {
                return total_order_key(x.second) > total_order_key(y.second);
            });
        const std::size_t k = std::min<std::size_t>(list.size(), 4);
        float sum = -0.0f;
        for (std::size_t i = 0; i < k; ++i) sum += list[i].second;
        BoneWeights w;
        if (sum > 1e-6f)
            for (std::size_t i = 0; i < k; ++i) {
                w.bones[i] = list[i].first;
                w.weights[i] = list[i].second / sum;
            }
        out.push_back(w);
    }
}
}  // namespace skin

namespace cloth {
void percentile_90(const std::vector<std::vector<float>>& lists, std::vector<std::pair<bool, float>>& out) {
    for (auto list : lists) {
        if (list.empty()) {
            out.emplace_back(false, 0.0f);
            continue;
        }
        std::sort(list.begin(), list.end(),
                  [](float x, float y) { return total_order_key(x) < total_order_key(y); });
        const float p = std::ceil(0.9f * static_cast<float>(list.size()));
        const std::uint64_t pos = p >= 1.8e19f ? UINT64_MAX : static_cast<std::uint64_t>(std::max(p, 0.0f));
        const std::uint64_t at = std::min<std::uint64_t>(pos, list.size());
        out.emplace_back(true, list[static_cast<std::size_t>(at == 0 ? 0 : at - 1)]);
    }
}
}  // namespace cloth

namespace art {
std::optional<std::uint32_t> first_probed_texture(std::span<const std::string> names,
                                                  const SourceSet& sources) {
    for (const auto& name : names) {
        auto bytes = sources.find("texture/" + name);
        if (!bytes) continue;
        auto info = image::probe_texture(*bytes);
        if (!info) continue;
        return info->width;
    }
    return std::nullopt;
}
}  // namespace art

namespace cull {
void object_spheres(std::span<const std::uint64_t> ids, const CullFrame& frame,
                    std::span<const ObjectSphere> spheres,
                    const std::map<std::uint64_t, std::uint64_t>& instances,
                    std::map<std::uint64_t, std::pair<float, bool>>& out) {
    for (auto id : ids) {
        auto it = instances.find(id);
        if (it == instances.end()) continue;
        const std::uint64_t inst = it->second;
        if (inst >= frame.instance_count || inst >= frame.transforms.size() || id >= spheres.size() ||
            (spheres[id].flags & 1) == 0)
            continue;
        const Mat4& m = frame.transforms[inst];
        const Vec3 centre = mat4_transform_point(m, spheres[id].centre);
        float scale = 0;
        for (int c = 0; c < 3; ++c) {
            const float len = length(Vec3{m[4 * c], m[4 * c + 1], m[4 * c + 2]});
            if (!std::isnan(len)) scale = std::max(scale, len);
        }
        const float radius = spheres[id].radius * scale;
        const float alt =
            (id < frame.alternative_radii.size() ? frame.alternative_radii[id] : spheres[id].radius) * scale;
        const auto [visible, size] =
            frame.sphere_test ? frame.sphere_test(centre, radius, alt) : std::pair{false, 0.0f};
        out[id] = {size, visible};
    }
}
}  // namespace cull

}  // namespace ks::render
