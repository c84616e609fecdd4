// ksdump des FILE: a description text as a JSON tree of blocks and records (items left out).
#include "ks/assets/formats/des.hpp"
#include "ksdump.hpp"

namespace {

nlohmann::ordered_json tree(const ks::des::DesBlock& block) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const auto& e : block.entries) {
        if (const auto* r = e.record()) entries.push_back({{"key", r->key}, {"value", r->value}});
        if (const auto* b = e.block()) entries.push_back(tree(*b));
    }
    return {{"block", block.name}, {"entries", std::move(entries)}};
}

ks::Result<int> run(const std::string& file, ksdump::Args) {
    auto doc = ks::des::read_file(file);
    if (!doc) return tl::unexpected(doc.error());
    ksdump::print_json({{"file", file}, {"document", tree(*doc)}});
    return 0;
}

const ksdump::Kind kind("des", "FILE", run);

}  // namespace
