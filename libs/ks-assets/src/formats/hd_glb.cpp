// HD model container reader: the GLB chunks are walked within the declared length, the JSON
// chunk goes through the strict JSON reader (bounded nesting), and every accessor is resolved
// against its buffer view and the binary chunk before any element is read.
#include "ks/assets/formats/hd_glb.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "install/strict_json.hpp"

namespace ks::hdglb {

namespace {

using json = nlohmann::json;

constexpr std::uint32_t kJsonChunk = 0x4E4F534A;
constexpr std::uint32_t kBinChunk = 0x004E4942;

Unexpected schema(std::string m) {
    return Unexpected(KsError(ErrorKind::Schema, std::move(m)));
}

// A JSON value that is a non-negative integer.
std::optional<std::uint64_t> non_negative(const json* v) {
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer()) {
        const auto i = v->get<std::int64_t>();
        if (i >= 0) return static_cast<std::uint64_t>(i);
    }
    return std::nullopt;
}

const json* member(const json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

struct Doc {
    const json* accessors;
    const json* views;
    Bytes bin;
};

Result<Bytes> resolve(const Doc& d, std::uint64_t a, std::uint64_t size) {
    if (a >= d.accessors->size()) return schema(fmt::format("hd glb accessor {} is out of range", a));
    const json& acc = (*d.accessors)[a];
    const auto view_index = non_negative(member(acc, "bufferView"));
    if (!view_index) return schema("hd glb accessor has no bufferView");
    const auto count = non_negative(member(acc, "count"));
    if (!count) return schema("hd glb accessor has no count");
    if (*view_index >= d.views->size())
        return schema(fmt::format("hd glb accessor {} bufferView {} absent", a, *view_index));
    const json& view = (*d.views)[*view_index];
    const std::uint64_t length = non_negative(member(view, "byteLength")).value_or(0);
    const std::uint64_t offset = non_negative(member(view, "byteOffset")).value_or(0);
    if (*count > UINT64_MAX / size) return fail(ErrorKind::Limit, "hd glb accessor byte count overflows");
    if (*count * size != length)
        return schema(
            fmt::format("hd glb accessor {} declares {} elements ({} bytes) but its bufferView holds {}", a,
                        *count, *count * size, length));
    if (offset > UINT64_MAX - length) return fail(ErrorKind::Limit, "hd glb accessor slice overflows");
    if (offset + length > d.bin.size())
        return fail(ErrorKind::Parse, "hd glb accessor {} slice {}..{} is out of the binary chunk", a, offset,
                    offset + length);
    return d.bin.subspan(offset, length);
}

float f32_at(Bytes b, std::size_t i) {
    return std::bit_cast<float>(le32(b.data() + 4 * i));
}

// The attribute's accessor number, or the no-accessor error.
Result<std::uint64_t> attribute(const json& attrs, const char* name) {
    const auto v = non_negative(member(attrs, name));
    if (!v) return schema(fmt::format("hd glb primitive has no {} accessor", name));
    return *v;
}

std::optional<std::array<float, 3>> bound3(const json& v) {
    if (!v.is_array() || v.size() != 3) return std::nullopt;
    std::array<float, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!v[i].is_number()) return std::nullopt;
        const float f = static_cast<float>(v[i].get<double>());
        if (!std::isfinite(f)) return std::nullopt;
        out[i] = f;
    }
    return out;
}

}  // namespace

Result<HdModel> parse(Bytes file) {
    if (file.size() < 12) return fail(ErrorKind::Parse, "hd glb is shorter than its header");
    const std::uint32_t magic = le32(file.data());
    if (magic != 0x46546C67) return fail(ErrorKind::Parse, "hd glb magic 0x{:08x} is not 'glTF'", magic);
    const std::uint32_t version = le32(file.data() + 4);
    if (version != 2) return fail(ErrorKind::Unsupported, "hd glb version {}, only {} is read", version, 2);
    const std::uint64_t declared = le32(file.data() + 8);
    if (declared > file.size())
        return fail(ErrorKind::Parse, "hd glb declares {} bytes but only {} are present", declared,
                    file.size());

    std::optional<Bytes> json_chunk;
    Bytes bin;
    std::uint64_t at = 12;
    while (at + 8 <= declared) {
        if (at + 8 > file.size()) return fail(ErrorKind::Parse, "hd glb chunk runs past the container");
        const std::uint64_t length = le32(file.data() + at);
        const std::uint32_t type = le32(file.data() + at + 4);
        const std::uint64_t start = at + 8;
        if (length > file.size() - start)
            return fail(ErrorKind::Parse, "hd glb chunk runs past the container");
        const Bytes data = file.subspan(start, length);
        if (type == kJsonChunk)
            json_chunk = data;
        else if (type == kBinChunk)
            bin = data;
        at = start + length;
    }
    if (!json_chunk) return fail(ErrorKind::Parse, "hd glb has no JSON chunk");

    auto parsed = strict_json::parse(
        std::string_view(reinterpret_cast<const char*>(json_chunk->data()), json_chunk->size()),
        strict_json::Duplicates::LastWins);
    if (!parsed) {
        KsError e(ErrorKind::Parse, "hd glb JSON chunk");
        for (const auto& part : parsed.error().parts()) e = std::move(e).with(part);
        return fail(std::move(e));
    }
    const json& doc = *parsed;

    const json* stamp = nullptr;
    if (const json* asset = member(doc, "asset"))
        if (const json* extras = member(*asset, "extras")) stamp = member(*extras, "ks_schema");
    if (!stamp || !stamp->is_string()) return schema("hd glb carries no asset.extras.ks_schema");
    if (stamp->get<std::string>() != kSchema)
        return schema(fmt::format("hd glb schema '{}' is not '{}'", stamp->get<std::string>(), kSchema));

    const json* arrays[3] = {};
    const char* names[3] = {"accessors", "bufferViews", "meshes"};
    for (int i = 0; i < 3; ++i) {
        arrays[i] = member(doc, names[i]);
        if (!arrays[i] || !arrays[i]->is_array())
            return schema(fmt::format("hd glb has no {} array", names[i]));
    }
    const Doc d{arrays[0], arrays[1], bin};
    const json* materials = member(doc, "materials");
    if (materials && !materials->is_array()) materials = nullptr;
    const json* nodes = member(doc, "nodes");
    if (nodes && !nodes->is_array()) nodes = nullptr;

    HdModel model;
    if (const json* skins = member(doc, "skins"); skins && skins->is_array() && !skins->empty()) {
        if (const json* joints = member((*skins)[0], "joints"); joints && joints->is_array()) {
            for (const json& j : *joints) {
                std::string name = "bone";
                const auto n = non_negative(&j);
                if (n && nodes && *n < nodes->size())
                    if (const json* nm = member((*nodes)[*n], "name"); nm && nm->is_string())
                        name = nm->get<std::string>();
                model.bones.push_back(std::move(name));
            }
        }
    }

    for (const json& mesh : *arrays[2]) {
        const json* prims = member(mesh, "primitives");
        if (!prims || !prims->is_array()) return schema("hd glb mesh has no primitives");
        for (const json& prim : *prims) {
            const json* attrs = member(prim, "attributes");
            if (!attrs) return schema("hd glb primitive has no attributes");
            auto pa = attribute(*attrs, "POSITION");
            if (!pa) return fail(pa.error());
            auto pos = resolve(d, *pa, 12);
            if (!pos) return fail(pos.error());
            auto na = attribute(*attrs, "NORMAL");
            if (!na) return fail(na.error());
            auto nrm = resolve(d, *na, 12);
            if (!nrm) return fail(nrm.error());
            auto ta = attribute(*attrs, "TEXCOORD_0");
            if (!ta) return fail(ta.error());
            auto uv = resolve(d, *ta, 8);
            if (!uv) return fail(uv.error());
            const auto ia = non_negative(member(prim, "indices"));
            if (!ia) return schema("hd glb primitive has no indices");
            auto idx = resolve(d, *ia, 4);
            if (!idx) return fail(idx.error());
            const std::size_t n = pos->size() / 12;
            if (nrm->size() / 12 != n || uv->size() / 8 != n)
                return schema("hd glb primitive POSITION/NORMAL/TEXCOORD_0 counts differ");

            HdPrimitive p;
            p.vertices.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                auto& v = p.vertices[i];
                v.position = {f32_at(*pos, 3 * i), f32_at(*pos, 3 * i + 1), f32_at(*pos, 3 * i + 2)};
                v.normal = {f32_at(*nrm, 3 * i), f32_at(*nrm, 3 * i + 1), f32_at(*nrm, 3 * i + 2)};
                v.uv = {f32_at(*uv, 2 * i), f32_at(*uv, 2 * i + 1)};
            }
            p.indices.resize(idx->size() / 4);
            for (std::size_t i = 0; i < p.indices.size(); ++i) p.indices[i] = le32(idx->data() + 4 * i);

            if (non_negative(member(*attrs, "JOINTS_0"))) {
                auto wa = attribute(*attrs, "WEIGHTS_0");
                if (!wa) return fail(wa.error());
                auto joints = resolve(d, *non_negative(member(*attrs, "JOINTS_0")), 4);
                if (!joints) return fail(joints.error());
                auto weights = resolve(d, *wa, 16);
                if (!weights) return fail(weights.error());
                if (joints->size() / 4 != n || weights->size() / 16 != n)
                    return schema("hd glb skin attribute counts differ from POSITION");
                std::vector<HdSkinWeights> skin(n);
                for (std::size_t i = 0; i < n; ++i) {
                    for (std::size_t k = 0; k < 4; ++k) {
                        skin[i].joints[k] = (*joints)[4 * i + k];
                        skin[i].weights[k] = f32_at(*weights, 4 * i + k);
                    }
                }
                p.skin = std::move(skin);
            }
            if (const auto m = non_negative(member(prim, "material"));
                m && materials && *m < materials->size()) {
                const json& mat = (*materials)[*m];
                const json* tex = nullptr;
                if (const json* extras = member(mat, "extras")) tex = member(*extras, "ks_texture");
                if (tex && tex->is_string())
                    p.texture = tex->get<std::string>();
                else if (const json* nm = member(mat, "name"); nm && nm->is_string())
                    p.texture = nm->get<std::string>();
            }
            model.primitives.push_back(std::move(p));
        }
    }

    if (model.primitives.empty()) {
        model.bounds_min = {0, 0, 0};
        model.bounds_max = {0, 0, 0};
    } else {
        const float inf = std::numeric_limits<float>::infinity();
        model.bounds_min = {inf, inf, inf};
        model.bounds_max = {-inf, -inf, -inf};
        for (const auto& p : model.primitives)
            for (const auto& v : p.vertices)
                for (int a = 0; a < 3; ++a) {
                    model.bounds_min[a] = std::min(model.bounds_min[a], v.position[a]);
                    model.bounds_max[a] = std::max(model.bounds_max[a], v.position[a]);
                }
    }
    if (const json* asset = member(doc, "asset"))
        if (const json* extras = member(*asset, "extras"))
            if (const json* sb = member(*extras, "ks_source_bounds");
                sb && sb->is_array() && sb->size() >= 2) {
                const auto lo = bound3((*sb)[0]);
                const auto hi = bound3((*sb)[1]);
                if (lo && hi) {
                    model.bounds_min = *lo;
                    model.bounds_max = *hi;
                }
            }
    return model;
}

}  // namespace ks::hdglb
