// ksdump bor FILE: a skeleton's bones from its AnimData section.
#include "ks/assets/formats/bor.hpp"
#include "ksdump.hpp"

namespace {

ks::Result<int> run(const std::string& file, ksdump::Args) {
    auto skeleton = ks::bor::read_file(file);
    if (!skeleton) return tl::unexpected(skeleton.error());
    nlohmann::ordered_json bones = nlohmann::ordered_json::array();
    for (const auto& b : skeleton->bones) {
        nlohmann::ordered_json j = {{"name", b.name}};
        j["id"] = b.id ? nlohmann::ordered_json(*b.id) : nullptr;
        j["f"] = b.f ? nlohmann::ordered_json(*b.f) : nullptr;
        if (b.sv) j["sv"] = {{"t", b.sv->t}, {"p", b.sv->position}, {"rre", b.sv->rre}, {"rim", b.sv->rim}};
        j["points"] = b.points.size();
        bones.push_back(std::move(j));
    }
    ksdump::print_json({{"file", file}, {"bones", std::move(bones)}});
    return 0;
}

const ksdump::Kind kind("bor", "FILE", run);

}  // namespace
