// Cooked mesh writer: each rule of the format's encoding in its own small helper.
#include "ks/testsupport/hvm.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ks::testsupport {

namespace {

using namespace ks::cooked_mesh;

double round_away(double v) {
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

std::string cut_name(const std::string& s) {
    if (s.size() <= 255) return s;
    std::size_t n = 255;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

void write_name(ByteWriter& w, const std::string& s) {
    const std::string cut = cut_name(s);
    w.u8(static_cast<std::uint8_t>(cut.size())).text(cut);
}

std::int16_t oct_component(float v) {
    if (v > 1.0f) return 32767;
    v = std::max(v, -1.0f);
    const double r = round_away(static_cast<double>(v) * 32767.0);
    return static_cast<std::int16_t>(std::clamp(r, -32768.0, 32767.0));
}

std::array<std::int16_t, 2> encode_normal(const std::array<float, 3>& n) {
    const float sum = std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]);
    if (sum == 0.0f || !std::isfinite(sum)) return {0, 0};
    float x = n[0] / sum, y = n[1] / sum;
    const float z = n[2] / sum;
    if (z < 0.0f) {
        const float fx = (1.0f - std::fabs(y)) * (x >= 0 ? 1.0f : -1.0f);
        const float fy = (1.0f - std::fabs(x)) * (y >= 0 ? 1.0f : -1.0f);
        x = fx;
        y = fy;
    }
    return {oct_component(x), oct_component(y)};
}

std::array<std::uint8_t, 4> encode_weights(const std::array<float, 4>& src) {
    std::array<float, 4> w{};
    float sum = 0;
    for (int i = 0; i < 4; ++i) {
        w[i] = std::max(src[i], 0.0f);
        sum += w[i];
    }
    if (sum == 0.0f || std::isinf(sum)) return {255, 0, 0, 0};
    std::array<std::uint8_t, 4> b{};
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<std::uint8_t>(
            std::clamp(round_away(static_cast<double>(w[i] / sum) * 255.0), 0.0, 255.0));
    int largest = 0;
    for (int i = 1; i < 4; ++i)
        if (src[i] >= src[largest]) largest = i;
    int others = 0;
    for (int i = 0; i < 4; ++i)
        if (i != largest) others += b[i];
    b[largest] = static_cast<std::uint8_t>(std::max(255 - others, 0));
    return b;
}

}  // namespace

ByteVec write_hvm(const CookedMesh& mesh) {
    ByteWriter w;
    w.text("HVM1").u16(kVersion).u16(0);
    std::array<float, 3> lo{}, hi{};
    bool any = false;
    for (const auto& s : mesh.submeshes)
        for (const auto& v : s.vertices)
            for (int a = 0; a < 3; ++a) {
                lo[a] = any ? std::min(lo[a], v.position[a]) : v.position[a];
                hi[a] = any ? std::max(hi[a], v.position[a]) : v.position[a];
                if (a == 2) any = true;
            }
    for (float f : lo) w.f32(f);
    for (float f : hi) w.f32(f);
    const std::size_t bones = std::min<std::size_t>(mesh.bones.size(), 65535);
    w.u16(static_cast<std::uint16_t>(bones));
    for (std::size_t i = 0; i < bones; ++i) write_name(w, mesh.bones[i]);
    const std::size_t subs = std::min<std::size_t>(mesh.submeshes.size(), kMaxSubmeshes);
    w.u16(static_cast<std::uint16_t>(subs));
    for (std::size_t si = 0; si < subs; ++si) {
        const CookedSubmesh& s = mesh.submeshes[si];
        const bool wide = s.vertices.size() > 65536;
        std::uint8_t flags = 0;
        if (s.skin) flags |= kSkinned;
        if (s.name) flags |= kNamed;
        if (wide) flags |= kWideIndices;
        w.u8(flags);
        if (s.name) write_name(w, *s.name);
        w.u32(static_cast<std::uint32_t>(s.vertices.size()))
            .u32(static_cast<std::uint32_t>(s.indices.size()));
        std::array<float, 3> origin{}, extent{};
        for (int a = 0; a < 3; ++a) {
            if (s.vertices.empty()) continue;
            float mn = s.vertices[0].position[a], mx = mn;
            for (const auto& v : s.vertices)
                mn = std::min(mn, v.position[a]), mx = std::max(mx, v.position[a]);
            origin[a] = mn;
            extent[a] = mx - mn;
        }
        for (float f : origin) w.f32(f);
        for (float f : extent) w.f32(f);
        for (const auto& v : s.vertices) {
            for (int a = 0; a < 3; ++a) {
                std::uint16_t q = 0;
                if (extent[a] > 0) {
                    const double t =
                        std::clamp(static_cast<double>((v.position[a] - origin[a]) / extent[a]), 0.0, 1.0);
                    q = static_cast<std::uint16_t>(round_away(t * 65535.0));
                }
                w.u16(q);
            }
            const auto oct = encode_normal(v.normal);
            w.u16(static_cast<std::uint16_t>(oct[0])).u16(static_cast<std::uint16_t>(oct[1]));
            w.f32(v.uv[0]).f32(v.uv[1]);
        }
        if (s.skin) {
            for (std::size_t i = 0; i < s.vertices.size(); ++i) {
                if (i >= s.skin->size()) {
                    w.u32(0).u32(0);
                    continue;
                }
                const auto& k = (*s.skin)[i];
                for (auto j : k.joints) w.u8(j);
                for (auto b : encode_weights(k.weights)) w.u8(b);
            }
        }
        for (std::uint32_t index : s.indices) {
            if (wide)
                w.u32(index);
            else
                w.u16(static_cast<std::uint16_t>(std::min<std::uint32_t>(index, 65535)));
        }
    }
    return w.take();
}

}  // namespace ks::testsupport
