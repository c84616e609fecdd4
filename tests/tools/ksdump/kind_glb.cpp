// ksdump glb FILE: an HD model container's primitives, bones and bounds as JSON.
#include "file_io.hpp"
#include "ks/assets/formats/hd_glb.hpp"
#include "ksdump.hpp"

namespace {

ks::Result<int> run(const std::string& file, ksdump::Args) {
    auto bytes = ksdump::read_input(file);
    if (!bytes) return tl::unexpected(bytes.error());
    auto model = ks::hdglb::parse(*bytes);
    if (!model) return tl::unexpected(model.error());
    nlohmann::ordered_json prims = nlohmann::ordered_json::array();
    for (const auto& p : model->primitives)
        prims.push_back(
            {{"vertices", p.vertices.size()},
             {"indices", p.indices.size()},
             {"texture", p.texture ? nlohmann::ordered_json(*p.texture) : nlohmann::ordered_json()},
             {"skinned", p.skin.has_value()}});
    // Infinite bounds (a primitive without vertices) print as null.
    ksdump::print_json({{"file", file},
                        {"bones", model->bones},
                        {"primitives", prims},
                        {"bounds_min", model->bounds_min},
                        {"bounds_max", model->bounds_max}});
    return 0;
}

const ksdump::Kind kind("glb", "FILE", run);

}  // namespace
