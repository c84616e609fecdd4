// ksdump hvm FILE: a cooked mesh's bones, submeshes and bounds as JSON.
#include "file_io.hpp"
#include "ks/assets/formats/cooked_mesh.hpp"
#include "ksdump.hpp"

namespace {

ks::Result<int> run(const std::string& file, ksdump::Args) {
    auto bytes = ksdump::read_input(file);
    if (!bytes) return tl::unexpected(bytes.error());
    auto mesh = ks::cooked_mesh::parse(*bytes);
    if (!mesh) return tl::unexpected(mesh.error());
    nlohmann::ordered_json subs = nlohmann::ordered_json::array();
    for (const auto& s : mesh->submeshes) {
        nlohmann::ordered_json j = {
            {"name", s.name ? nlohmann::ordered_json(*s.name) : nlohmann::ordered_json()},
            {"vertices", s.vertices.size()},
            {"indices", s.indices.size()},
            {"skinned", s.skin.has_value()}};
        subs.push_back(std::move(j));
    }
    ksdump::print_json({{"file", file},
                        {"bones", mesh->bones},
                        {"submeshes", subs},
                        {"bounds_min", mesh->bounds_min},
                        {"bounds_max", mesh->bounds_max}});
    return 0;
}

const ksdump::Kind kind("hvm", "FILE", run);

}  // namespace
