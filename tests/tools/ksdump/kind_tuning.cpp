// ksdump tuning FILE: reads a tuning text and prints its accepted items and problems. The text is
// checked against the small test registry of the fixture library (one entry of each kind) until
// the program's own registry can be linked here.
#include <variant>

#include "file_input.hpp"
#include "ks/assets/formats/tuning_text.hpp"
#include "ks/testsupport/tuning.hpp"
#include "ksdump.hpp"

namespace {

ks::Result<int> run(const std::string& file, ksdump::Args) {
    auto text = ksdump::read_input(file);
    if (!text) return tl::unexpected(text.error());
    const auto parsed = ks::tuning::parse_text(*text, ks::testsupport::tuning_registry());
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const auto& item : parsed.items) {
        nlohmann::ordered_json value;
        std::visit([&](const auto& v) { value = v; }, item.value.v);
        items.push_back(
            {{"line", item.line},
             {"name", std::string(ks::tuning::section_name(item.entry->section)) + "." + item.entry->key},
             {"value", std::move(value)}});
    }
    nlohmann::ordered_json problems = nlohmann::ordered_json::array();
    for (const auto& p : parsed.problems) problems.push_back({{"line", p.line}, {"message", p.message}});
    ksdump::print_json({{"file", file}, {"items", std::move(items)}, {"problems", std::move(problems)}});
    return 0;
}

const ksdump::Kind kind("tuning", "FILE", run);

}  // namespace
