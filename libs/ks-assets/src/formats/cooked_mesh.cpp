// The cooked mesh reader: one cursor walks the file strictly in order. Every block is checked
// against the element cap and the bytes that remain before it is taken, so a count the file
// cannot hold never allocates; each list is allocated once at its final size. The result is
// assembled only when every step succeeded.
#include "ks/assets/formats/cooked_mesh.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "text/unicode_text.hpp"

namespace ks::cooked_mesh {

namespace {

KsError err(ErrorKind kind, std::string message) {
    return KsError(kind, std::move(message));
}

class Cursor {
  public:
    explicit Cursor(Bytes b) : b_(b) {}

    Result<const std::uint8_t*> take(std::uint64_t n) {
        if (n > UINT64_MAX - pos_) return fail(err(ErrorKind::Parse, "hvm: offset overflow"));
        if (pos_ + n > b_.size())
            return fail(err(ErrorKind::Parse, fmt::format("hvm: truncated at byte {}", pos_)));
        const std::uint8_t* p = b_.data() + pos_;
        pos_ += n;
        return p;
    }
    Result<std::uint8_t> u8() {
        auto p = take(1);
        if (!p) return fail(p.error());
        return **p;
    }
    Result<std::uint16_t> u16() {
        auto p = take(2);
        if (!p) return fail(p.error());
        return le16(*p);
    }
    Result<std::uint32_t> u32() {
        auto p = take(4);
        if (!p) return fail(p.error());
        return le32(*p);
    }
    Result<std::array<float, 3>> vec3() {
        auto p = take(12);
        if (!p) return fail(p.error());
        return std::array<float, 3>{std::bit_cast<float>(le32(*p)), std::bit_cast<float>(le32(*p + 4)),
                                    std::bit_cast<float>(le32(*p + 8))};
    }
    Result<std::string> name() {
        auto n = u8();
        if (!n) return fail(n.error());
        auto p = take(*n);
        if (!p) return fail(p.error());
        return unicode::utf8_lossy(std::string_view(reinterpret_cast<const char*>(*p), *n));
    }
    // The count may not pass the element cap nor the bytes that remain.
    Result<void> check_count(std::uint32_t count, std::uint32_t size) const {
        const std::uint64_t left = b_.size() > pos_ ? b_.size() - pos_ : 0;
        if (count > kMaxElements || std::uint64_t{count} * size > left)
            return fail(err(ErrorKind::Limit,
                            fmt::format("hvm: {} elements of {} bytes, {} bytes left", count, size, left)));
        return {};
    }
    std::uint64_t left() const { return b_.size() - pos_; }

  private:
    Bytes b_;
    std::uint64_t pos_ = 0;
};

float sign_of(float v) {
    return v >= 0.0f ? 1.0f : -1.0f;
}

CookedVertex decode_vertex(const std::uint8_t* p, const std::array<float, 3>& origin,
                           const std::array<float, 3>& extent) {
    CookedVertex v;
    for (int a = 0; a < 3; ++a)
        v.position[a] = origin[a] + static_cast<float>(le16(p + 2 * a)) * (extent[a] / 65535.0f);
    float x = static_cast<float>(static_cast<std::int16_t>(le16(p + 6))) / 32767.0f;
    float y = static_cast<float>(static_cast<std::int16_t>(le16(p + 8))) / 32767.0f;
    const float z = 1.0f - std::fabs(x) - std::fabs(y);
    if (z < 0.0f) {
        const float ux = (1.0f - std::fabs(y)) * sign_of(x);
        const float uy = (1.0f - std::fabs(x)) * sign_of(y);
        x = ux;
        y = uy;
    }
    const float len = std::sqrt(x * x + y * y + z * z);
    if (len > 0.0f && std::isfinite(len))
        v.normal = {x / len, y / len, z / len};
    else
        v.normal = {0.0f, 0.0f, 1.0f};
    v.uv = {std::bit_cast<float>(le32(p + 10)), std::bit_cast<float>(le32(p + 14))};
    return v;
}

}  // namespace

Result<CookedMesh> parse(Bytes bytes) {
    Cursor c(bytes);
    auto magic = c.take(4);
    if (!magic) return fail(magic.error());
    if (std::memcmp(*magic, "HVM1", 4) != 0)
        return fail(err(ErrorKind::Parse, "hvm: not a cooked mesh (magic)"));
    auto version = c.u16();
    if (!version) return fail(version.error());
    if (*version != kVersion)
        return fail(err(ErrorKind::Unsupported,
                        fmt::format("hvm: version {}, this build reads {}", *version, kVersion)));
    if (auto r = c.take(2); !r) return fail(r.error());
    CookedMesh mesh;
    auto bmin = c.vec3();
    if (!bmin) return fail(bmin.error());
    auto bmax = c.vec3();
    if (!bmax) return fail(bmax.error());
    mesh.bounds_min = *bmin;
    mesh.bounds_max = *bmax;

    auto bones = c.u16();
    if (!bones) return fail(bones.error());
    if (*bones > kMaxBones) return fail(err(ErrorKind::Limit, fmt::format("hvm: {} bones", *bones)));
    mesh.bones.reserve(*bones);
    for (std::uint32_t i = 0; i < *bones; ++i) {
        auto n = c.name();
        if (!n) return fail(n.error());
        mesh.bones.push_back(std::move(*n));
    }
    auto subs = c.u16();
    if (!subs) return fail(subs.error());
    if (*subs > kMaxSubmeshes) return fail(err(ErrorKind::Limit, fmt::format("hvm: {} submeshes", *subs)));
    const std::uint32_t joint_limit = *bones == 0 ? 1u : *bones;

    mesh.submeshes.reserve(*subs);
    for (std::uint32_t s = 0; s < *subs; ++s) {
        CookedSubmesh sub;
        auto flags = c.u8();
        if (!flags) return fail(flags.error());
        if (*flags & kNamed) {
            auto n = c.name();
            if (!n) return fail(n.error());
            sub.name = std::move(*n);
        }
        auto vcount = c.u32();
        if (!vcount) return fail(vcount.error());
        auto icount = c.u32();
        if (!icount) return fail(icount.error());
        auto origin = c.vec3();
        if (!origin) return fail(origin.error());
        auto extent = c.vec3();
        if (!extent) return fail(extent.error());

        if (auto r = c.check_count(*vcount, 18); !r) return fail(r.error());
        auto vblock = c.take(std::uint64_t{*vcount} * 18);
        if (!vblock) return fail(vblock.error());
        sub.vertices.resize(*vcount);
        for (std::uint32_t i = 0; i < *vcount; ++i)
            sub.vertices[i] = decode_vertex(*vblock + 18ull * i, *origin, *extent);

        if (*flags & kSkinned) {
            if (auto r = c.check_count(*vcount, 8); !r) return fail(r.error());
            auto sblock = c.take(std::uint64_t{*vcount} * 8);
            if (!sblock) return fail(sblock.error());
            std::vector<VertexSkin> skin(*vcount);
            for (std::uint32_t i = 0; i < *vcount; ++i) {
                const std::uint8_t* p = *sblock + 8ull * i;
                for (int k = 0; k < 4; ++k) {
                    if (p[k] >= joint_limit)
                        return fail(err(ErrorKind::Schema, "hvm: a joint past the bone list"));
                    skin[i].joints[k] = p[k];
                    skin[i].weights[k] = static_cast<float>(p[4 + k]) / 255.0f;
                }
            }
            sub.skin = std::move(skin);
        }

        const bool wide = (*flags & kWideIndices) != 0;
        const std::uint32_t isize = wide ? 4 : 2;
        if (auto r = c.check_count(*icount, isize); !r) return fail(r.error());
        auto iblock = c.take(std::uint64_t{*icount} * isize);
        if (!iblock) return fail(iblock.error());
        sub.indices.resize(*icount);
        for (std::uint32_t i = 0; i < *icount; ++i)
            sub.indices[i] = wide ? le32(*iblock + 4ull * i) : le16(*iblock + 2ull * i);
        for (std::uint32_t index : sub.indices)
            if (index >= *vcount) return fail(err(ErrorKind::Schema, "hvm: an index past the vertices"));
        mesh.submeshes.push_back(std::move(sub));
    }
    if (c.left() != 0) return fail(err(ErrorKind::Parse, fmt::format("hvm: {} trailing bytes", c.left())));
    return mesh;
}

}  // namespace ks::cooked_mesh
