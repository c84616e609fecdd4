// Static mesh reader: one pass with a byte reader, every count checked before it sizes a list.
//
// The submesh count is first held against the file size (a submesh takes at least 216 bytes);
// each submesh's vertex and triangle counts are held against the bytes left after them before
// its vertex list is allocated. Lists that a count could inflate are reserved for at most 4096
// entries up front and grow as records really arrive. The audit is separate and never fails.
#include "ks/assets/formats/msb.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "file_bytes.hpp"

namespace ks::msb {
namespace {

constexpr std::size_t kReserveCap = 4096;

float f32_at(const std::uint8_t* p) {
    return std::bit_cast<float>(le32(p));
}

bool printable(std::uint8_t b) {
    return b >= 0x20 && b <= 0x7E;
}

std::string run_at(const ByteBuf& bytes, std::size_t from, std::size_t max_len) {
    std::string out;
    for (std::size_t i = from; i < bytes.size() && out.size() < max_len && printable(bytes[i]); ++i)
        out.push_back(static_cast<char>(bytes[i]));
    return out;
}

std::optional<float> finite_at(const ByteBuf& bytes, std::size_t at) {
    if (bytes.size() < at + 4) return std::nullopt;
    const float v = f32_at(bytes.data() + at);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

bool MsbVertex::is_finite() const {
    auto fin = [](float f) { return std::isfinite(f); };
    return std::all_of(position.begin(), position.end(), fin) &&
           std::all_of(normal.begin(), normal.end(), fin) && std::all_of(uv.begin(), uv.end(), fin);
}

std::optional<std::string> MsbMaterial::name() const {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (!printable(bytes[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < bytes.size() && printable(bytes[j])) ++j;
        if (j - i >= 3)
            return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                               bytes.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
    }
    return std::nullopt;
}

std::optional<std::string> MsbMaterial::texture_name() const {
    if (bytes.size() <= 18) return std::nullopt;
    std::string run = run_at(bytes, 18, 129);
    if (run.empty() || run.size() > 128) return std::nullopt;
    return run;
}

std::optional<float> MsbMaterial::tiling() const {
    return bytes.size() >= 18 ? finite_at(bytes, 14) : std::nullopt;
}

std::optional<std::string> MsbMaterial::second_texture_name() const {
    if (bytes.size() < 162 || !printable(bytes[98])) return std::nullopt;
    return run_at(bytes, 98, 64);
}

std::optional<float> MsbMaterial::second_tiling() const {
    return bytes.size() >= 98 ? finite_at(bytes, 94) : std::nullopt;
}

std::uint64_t Mesh::total_count() const {
    std::uint64_t n = 0;
    for (const auto& s : submeshes) n += s.triangles.size();
    return n;
}

std::uint64_t Mesh::vertex_total() const {
    std::uint64_t n = 0;
    for (const auto& s : submeshes) n += s.vertices.size();
    return n;
}

std::optional<std::string> Mesh::texture_name(std::size_t index) const {
    if (index >= submeshes.size()) return std::nullopt;
    return submeshes[index].material.texture_name();
}

Result<Mesh> parse(Bytes bytes) {
    ByteReader r(bytes);
    const std::uint64_t len = bytes.size();
    auto tag = r.read_u16();
    if (!tag) return fail(std::move(tag.error()).with("msb file header tag").withf("{}-byte file", len));
    if (*tag != kTag)
        return fail(
            KsError(ErrorKind::Parse, fmt::format("msb file tag 0x{:04x} is not 0x{:04x}", *tag, kTag))
                .withf("{}-byte file", len));
    auto count = r.read_u32();
    if (!count) return fail(std::move(count.error()).with("msb submesh count"));
    const std::uint64_t most = (len - 6) / kSmallestSubmesh;
    if (*count > most)
        return fail(ErrorKind::Parse,
                    "msb declares {} submeshes but a {} byte file cannot hold more than {} (smallest submesh "
                    "is {} bytes)",
                    *count, len, most, kSmallestSubmesh);

    Mesh mesh;
    mesh.submeshes.reserve(std::min<std::size_t>(*count, kReserveCap));
    for (std::uint32_t s = 0; s < *count; ++s) {
        const std::uint64_t at = r.pos();
        auto stag = r.read_u16();
        if (!stag) return fail(std::move(stag.error()).withf("msb submesh {} tag at offset 0x{:x}", s, at));
        if (*stag != kTag)
            return fail(ErrorKind::Parse, "msb submesh {} tag 0x{:04x} at offset 0x{:x} is not 0x{:04x}", s,
                        *stag, at, kTag);
        auto vcount = r.read_u32();
        if (!vcount)
            return fail(
                std::move(vcount.error()).withf("msb submesh {} vertexCount at offset 0x{:x}", s, at));
        auto tcount = r.read_u32();
        if (!tcount)
            return fail(
                std::move(tcount.error()).withf("msb submesh {} triangleCount at offset 0x{:x}", s, at));
        if (*vcount > kMaxVertices)
            return fail(
                ErrorKind::Limit,
                "msb submesh {} at offset 0x{:x}: vertexCount {} exceeds the 16-bit index cap {} (the retail "
                "mesh loader refuses a mesh buffer with an index above U16_MAX)",
                s, at, *vcount, kMaxVertices);
        const std::uint64_t remainder = r.remaining();
        if (remainder / kVertexSize < *vcount)
            return fail(ErrorKind::Parse, "msb submesh {}: vertexCount {} needs {} bytes but only {} remain",
                        s, *vcount, std::uint64_t{*vcount} * kVertexSize, remainder);
        if (remainder / kTriangleSize < *tcount)
            return fail(ErrorKind::Parse,
                        "msb submesh {}: triangleCount {} needs {} bytes but only {} remain", s, *tcount,
                        std::uint64_t{*tcount} * kTriangleSize, remainder);

        MsbSubmesh sub;
        sub.vertices.resize(*vcount);
        {
            auto block = r.take(std::uint64_t{*vcount} * kVertexSize);  // checked above
            if (!block) return fail(std::move(block.error()));
            const std::uint8_t* p = block->data();
            for (auto& v : sub.vertices) {
                v.position = {f32_at(p), f32_at(p + 4), f32_at(p + 8)};
                v.normal = {f32_at(p + 12), f32_at(p + 16), f32_at(p + 20)};
                std::copy(p + 24, p + 28, v.bone_weights.begin());
                v.uv = {f32_at(p + 28), f32_at(p + 32)};
                std::copy(p + 36, p + 40, v.bone_indices.begin());
                p += kVertexSize;
            }
        }
        sub.triangles.reserve(std::min<std::size_t>(*tcount, kReserveCap));
        for (std::uint32_t t = 0; t < *tcount; ++t) {
            auto tri = r.take(kTriangleSize);
            if (!tri) return fail(std::move(tri.error()));
            const std::uint8_t* p = tri->data();
            sub.triangles.push_back({le16(p), le16(p + 2), le16(p + 4), le16(p + 6)});
        }
        auto material = r.take(kMaterialSize);
        if (!material) return fail(std::move(material.error()));
        sub.material.bytes.assign(material->begin(), material->end());
        mesh.submeshes.push_back(std::move(sub));
    }
    const std::uint64_t box_at = r.pos();
    auto box = r.take(24);
    if (!box) return fail(std::move(box.error()));
    for (std::size_t i = 0; i < 3; ++i) {
        mesh.bounds_min[i] = f32_at(box->data() + 4 * i);
        mesh.bounds_max[i] = f32_at(box->data() + 12 + 4 * i);
    }
    if (!r.at_end())
        return fail(ErrorKind::Schema,
                    "msb has {} trailing bytes after the bounding-box trailer at offset 0x{:x}",
                    r.remaining(), box_at);
    return mesh;
}

Result<Mesh> load(const std::filesystem::path& path) {
    auto bytes = detail::read_whole_file(path);
    if (!bytes) return fail(std::move(bytes.error()));
    return parse(*bytes);
}

std::optional<std::vector<std::string>> validate(const Mesh& mesh) {
    std::vector<std::string> out;
    std::size_t failures = 0;
    auto add = [&](std::string text) {
        ++failures;
        if (failures <= kAuditCap)
            out.push_back(std::move(text));
        else if (failures == kAuditCap + 1)
            out.push_back(fmt::format("\u2026 further failures suppressed (cap {})", kAuditCap));
    };
    const char axes[] = {'x', 'y', 'z'};
    for (std::size_t a = 0; a < 3; ++a) {
        const float lo = mesh.bounds_min[a], hi = mesh.bounds_max[a];
        if (!std::isfinite(lo) || !std::isfinite(hi))
            add(fmt::format("bounding box {}: non-finite ({}, {})", axes[a], lo, hi));
        else if (lo > hi)
            add(fmt::format("bounding box {}: min {} is greater than max {}", axes[a], lo, hi));
    }
    for (std::size_t s = 0; s < mesh.submeshes.size(); ++s) {
        const MsbSubmesh& sub = mesh.submeshes[s];
        if (sub.material.bytes.size() != kMaterialSize)
            add(fmt::format("submesh {}: material block is {} bytes, expected {}", s,
                            sub.material.bytes.size(), kMaterialSize));
        if (sub.vertices.size() > kMaxVertices)
            add(fmt::format("submesh {}: vertexCount {} exceeds the 16-bit index cap {}", s,
                            sub.vertices.size(), kMaxVertices));
        for (std::size_t v = 0; v < sub.vertices.size(); ++v) {
            const MsbVertex& vx = sub.vertices[v];
            if (!vx.is_finite())
                add(fmt::format("submesh {} vertex {}: non-finite float in position, normal or uv", s, v));
            bool inside = true;
            for (std::size_t a = 0; a < 3; ++a) {
                const float p = vx.position[a];
                // A NaN fails both comparisons and so counts as outside.
                if (!(p >= mesh.bounds_min[a] && p <= mesh.bounds_max[a])) inside = false;
            }
            if (!inside)
                add(fmt::format(
                    "submesh {} vertex {}: position [{}] is outside the bounding box [[{}], [{}]]", s, v,
                    fmt::join(vx.position, ", "), fmt::join(mesh.bounds_min, ", "),
                    fmt::join(mesh.bounds_max, ", ")));
        }
        for (std::size_t t = 0; t < sub.triangles.size(); ++t) {
            for (std::size_t slot = 0; slot < 3; ++slot) {
                if (sub.triangles[t][slot] >= sub.vertices.size()) {
                    add(fmt::format("submesh {} triangle {}: index {} (slot {}) >= vertexCount {}", s, t,
                                    sub.triangles[t][slot], slot, sub.vertices.size()));
                    break;
                }
            }
        }
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace ks::msb
