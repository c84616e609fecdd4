// ksdump bsi FILE: a skin index's palettes, one list of bone numbers per submesh.
#include "ks/assets/formats/bsi.hpp"
#include "ksdump.hpp"

namespace {

ks::Result<int> run(const std::string& file, ksdump::Args) {
    auto skin = ks::bsi::load(file);
    if (!skin) return tl::unexpected(skin.error());
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (const auto& r : skin->records)
        records.push_back({{"prefix", r.prefix}, {"palette", r.local_index_map}});
    ksdump::print_json({{"file", file},
                        {"submesh_count", skin->submesh_count},
                        {"unknown_1", skin->unknown_1},
                        {"first_palette", skin->first_palette},
                        {"records", std::move(records)}});
    return 0;
}

const ksdump::Kind kind("bsi", "FILE", run);

}  // namespace
