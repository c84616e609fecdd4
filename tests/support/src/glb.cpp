// GLB fixture writers. The HD model writer appends each attribute's bytes to one binary chunk
// and gives every accessor its own buffer view.
#include "ks/testsupport/glb.hpp"

#include <cstring>

#include <nlohmann/json.hpp>

namespace ks::testsupport {

ByteVec write_glb(const std::vector<GlbChunk>& chunks, std::uint32_t version,
                  std::optional<std::uint32_t> declared) {
    ByteWriter w;
    w.text("glTF").u32(version).u32(0);
    for (const auto& c : chunks) w.u32(static_cast<std::uint32_t>(c.data.size())).u32(c.type).bytes(c.data);
    ByteVec out = w.take();
    const std::uint32_t len = declared.value_or(static_cast<std::uint32_t>(out.size()));
    std::memcpy(out.data() + 8, &len, 4);
    return out;
}

std::string hd_glb_json(const GlbModel& m, ByteVec& bin) {
    using json = nlohmann::json;
    json accessors = json::array(), views = json::array(), prims = json::array();
    auto add = [&](const void* data, std::size_t bytes, std::size_t count) {
        views.push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes}});
        const auto* p = static_cast<const std::uint8_t*>(data);
        bin.insert(bin.end(), p, p + bytes);
        accessors.push_back({{"bufferView", views.size() - 1}, {"count", count}});
        return accessors.size() - 1;
    };
    for (const auto& p : m.primitives) {
        json attrs = json::object();
        attrs["POSITION"] = add(p.positions.data(), p.positions.size() * 12, p.positions.size());
        attrs["NORMAL"] = add(p.normals.data(), p.normals.size() * 12, p.normals.size());
        attrs["TEXCOORD_0"] = add(p.uvs.data(), p.uvs.size() * 8, p.uvs.size());
        json prim = {{"attributes", attrs}};
        prim["indices"] = add(p.indices.data(), p.indices.size() * 4, p.indices.size());
        if (!p.joints.empty()) {
            prim["attributes"]["JOINTS_0"] = add(p.joints.data(), p.joints.size() * 4, p.joints.size());
            prim["attributes"]["WEIGHTS_0"] = add(p.weights.data(), p.weights.size() * 16, p.weights.size());
        }
        if (p.material) prim["material"] = *p.material;
        prims.push_back(prim);
    }
    json doc = {{"asset", {{"version", "2.0"}, {"extras", {{"ks_schema", m.schema}}}}},
                {"accessors", accessors},
                {"bufferViews", views},
                {"buffers", json::array({{{"byteLength", bin.size()}}})},
                {"meshes", json::array({{{"primitives", prims}}})}};
    if (!m.source_bounds_json.empty())
        doc["asset"]["extras"]["ks_source_bounds"] = json::parse(m.source_bounds_json);
    if (!m.node_names.empty()) {
        json nodes = json::array();
        for (const auto& n : m.node_names) nodes.push_back({{"name", n}});
        doc["nodes"] = nodes;
    }
    if (!m.skin_joints.empty()) doc["skins"] = json::array({{{"joints", m.skin_joints}}});
    if (!m.material_names.empty() || !m.material_textures.empty()) {
        json mats = json::array();
        const std::size_t n = std::max(m.material_names.size(), m.material_textures.size());
        for (std::size_t i = 0; i < n; ++i) {
            json mat = json::object();
            if (i < m.material_names.size()) mat["name"] = m.material_names[i];
            if (i < m.material_textures.size() && !m.material_textures[i].empty())
                mat["extras"] = {{"ks_texture", m.material_textures[i]}};
            mats.push_back(mat);
        }
        doc["materials"] = mats;
    }
    return doc.dump();
}

ByteVec write_hd_glb(const GlbModel& model) {
    ByteVec bin;
    const std::string text = hd_glb_json(model, bin);
    return write_glb({{kGlbJson, to_bytes(text)}, {kGlbBin, bin}});
}

}  // namespace ks::testsupport
