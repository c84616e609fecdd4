// ksdump msb FILE: a static mesh's submeshes (counts, texture names), its bounds and its audit.
#include "ks/assets/formats/msb.hpp"
#include "ksdump.hpp"

namespace {

ks::Result<int> run(const std::string& file, ksdump::Args) {
    auto mesh = ks::msb::load(file);
    if (!mesh) return tl::unexpected(mesh.error());
    nlohmann::ordered_json subs = nlohmann::ordered_json::array();
    for (const auto& s : mesh->submeshes) {
        nlohmann::ordered_json j = {{"vertices", s.vertices.size()}, {"triangles", s.triangles.size()}};
        j["texture"] =
            s.material.texture_name() ? nlohmann::ordered_json(*s.material.texture_name()) : nullptr;
        j["second_texture"] = s.material.second_texture_name()
                                  ? nlohmann::ordered_json(*s.material.second_texture_name())
                                  : nullptr;
        subs.push_back(std::move(j));
    }
    const auto audit = ks::msb::validate(*mesh);
    ksdump::print_json({{"file", file},
                        {"submeshes", std::move(subs)},
                        {"vertex_total", mesh->vertex_total()},
                        {"triangle_total", mesh->total_count()},
                        {"bounds_min", mesh->bounds_min},
                        {"bounds_max", mesh->bounds_max},
                        {"audit", audit ? nlohmann::ordered_json(*audit) : nlohmann::ordered_json::array()}});
    return 0;
}

const ksdump::Kind kind("msb", "FILE", run);

}  // namespace
