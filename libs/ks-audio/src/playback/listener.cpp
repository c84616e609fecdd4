// Listener and positional rules. Distances are f32 like the rest of the mixer's arithmetic; the
// pan is the cosine between the source direction and the listener's right vector (up × forward).
#include <algorithm>
#include <cmath>
#include <optional>

#include "ks/audio/playback/playback.hpp"

namespace ks::audio {
namespace {

bool finite(float v) {
    return std::isfinite(v);
}

Unexpected schema(std::string_view message) {
    return fail(ErrorKind::Schema, "{}", message);
}

float dot(Vec3 a, Vec3 b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec3 cross(Vec3 a, Vec3 b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// v divided by its length, or none when the length is 0 or not finite.
std::optional<Vec3> normalised(Vec3 v) {
    const float s = dot(v, v);
    const float len = std::sqrt(s);
    if (s == 0 || !std::isfinite(len)) return std::nullopt;
    return Vec3{v[0] / len, v[1] / len, v[2] / len};
}

}  // namespace

Result<Listener> Listener::make(Vec3 position, Vec3 forward, Vec3 up) {
    for (const Vec3& v : {position, forward, up})
        for (float x : v)
            if (!finite(x)) return schema("listener: position, forward and up must all be finite");
    auto f = normalised(forward);
    if (!f) return schema("listener: forward is zero");
    auto u = normalised(up);
    if (!u) return schema("listener: up is zero");
    return Listener{position, *f, *u};
}

Result<CueSpatial> CueSpatial::make(float volume, float falloff_min, float falloff_max) {
    if (!finite(volume) || volume < 0) return schema("cue spatial: volume must be finite and non-negative");
    if (!finite(falloff_min) || falloff_min <= 0)
        return schema("cue spatial: falloff_min must be positive and finite");
    if (!finite(falloff_max) || !(falloff_max > falloff_min))
        return schema("cue spatial: falloff_max must exceed falloff_min");
    return CueSpatial{volume, falloff_min, falloff_max};
}

Result<CueSpatial> CueSpatial::with_volume(float volume) {
    if (!finite(volume) || volume < 0) return schema("cue spatial: volume must be finite and non-negative");
    return CueSpatial{volume, 10.0f, 70.0f};
}

Result<PositionalRule> PositionalRule::make(float volume, float ref_distance, float max_distance,
                                            DistanceModel model) {
    if (!finite(ref_distance) || ref_distance <= 0)
        return schema("positional rule: ref_distance must be positive and finite");
    if (!finite(max_distance) || !(max_distance > ref_distance))
        return schema("positional rule: max_distance must exceed ref_distance");
    if (!finite(volume) || volume < 0)
        return schema("positional rule: volume must be finite and non-negative");
    return PositionalRule{ref_distance, max_distance, volume, model};
}

Result<PositionalRule> PositionalRule::from_cue(const CueSpatial& cue) {
    return make(cue.volume, cue.falloff_min, cue.falloff_max, DistanceModel::Inverse);
}

PositionalRule PositionalRule::for_cue(const CueSpatial& cue, bool default_falloff) {
    CueSpatial chosen = cue;
    if (default_falloff) {
        if (auto d = CueSpatial::with_volume(cue.volume)) chosen = *d;
    }
    auto rule = from_cue(chosen);
    return rule ? *rule : PositionalRule{};
}

std::pair<float, float> PositionalRule::gain_and_pan(const Listener& listener, Vec3 p) const {
    const Vec3 offset{p[0] - listener.position[0], p[1] - listener.position[1], p[2] - listener.position[2]};
    const float d2 = dot(offset, offset);
    const float d = std::sqrt(d2);
    if (!std::isfinite(d)) return {0.0f, 0.0f};

    float g = 0;
    switch (model) {
        case DistanceModel::Inverse:
            g = d >= max_distance ? 0.0f : std::clamp(1.0f / (d / ref_distance + 1.0f), 0.0f, 1.0f);
            break;
        case DistanceModel::Linear:
            g = d <= ref_distance
                    ? 1.0f
                    : std::clamp((max_distance - d) / (max_distance - ref_distance), 0.0f, 1.0f);
            break;
        case DistanceModel::InverseClamped: {
            const float m = std::max(max_distance, 0.0001f);
            g = std::min(1.0f, m / std::max(d, m));
            break;
        }
    }
    float gain = g * volume;
    if (!std::isfinite(gain) || gain < 0) gain = 0;

    float pan = 0;
    if (d2 != 0) {
        const Vec3 right = cross(listener.up, listener.forward);
        const float len = std::sqrt(dot(right, right));
        if (len != 0 && std::isfinite(len)) {
            const Vec3 dir{offset[0] / d, offset[1] / d, offset[2] / d};
            const Vec3 r{right[0] / len, right[1] / len, right[2] / len};
            pan = std::clamp(dot(dir, r), -1.0f, 1.0f);
        }
    }
    return {gain, pan};
}

}  // namespace ks::audio
