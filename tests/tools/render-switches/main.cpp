// render-switches GETTER|set:NAME=VALUE ...
//
// Prints "getter=value" for each getter named, in order, as this process reads its switches
// once; "set:NAME=VALUE" publishes a new value into the switch table between two reads, so a
// test can show that a later change is not seen. Unknown getters print "unknown".
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "ks/assets/install/switches.hpp"
#include "ks/render/switches/runner.hpp"
#include "ks/render/switches/switches.hpp"

namespace {

template <typename T>
std::string show(const std::optional<T>& v) {
    return v ? fmt::format("{}", *v) : std::string("none");
}

const std::map<std::string, std::function<std::string()>>& getters() {
    using namespace ks::render;
    static const std::map<std::string, std::function<std::string()>> table = {
        {"window_at",
         [] {
             auto v = window_at();
             return v ? fmt::format("({}, {})", v->first, v->second) : std::string("none");
         }},
        {"hour", [] { return show(hour()); }},
        {"effective_hour", [] { return show(effective_hour()); }},
        {"clock", [] { return show(ks::render::clock()); }},
        {"cloth_bench", [] { return show(cloth_bench()); }},
        {"early_submit_bytes", [] { return show(early_submit_bytes()); }},
        {"shadow_side", [] { return fmt::format("{}", shadow_side()); }},
        {"ground_taps", [] { return fmt::format("{}", ground_taps()); }},
        {"mirror_scale", [] { return fmt::format("{}", mirror_scale()); }},
        {"mirror_guard", [] { return fmt::format("{}", mirror_guard()); }},
        {"hd_radius", [] { return fmt::format("{}", hd_radius()); }},
        {"collapse_clones", [] { return fmt::format("{}", collapse_clones()); }},
        {"cull_off", [] { return fmt::format("{}", cull_off()); }},
        {"inject_only", [] { return fmt::format("{}", inject_only()); }},
        {"hidden", [] { return fmt::format("{}", hidden()); }},
        {"work_pose", [] { return fmt::format("{}", work_pose()); }},
        {"hd_models", [] { return fmt::format("{}", hd_asset_state().state.hd_models); }},
        {"upload_slice_ms", [] { return fmt::format("{}", wind::upload_slice_ms()); }},
        {"hud_freeze", [] { return fmt::format("{}", wind::hud_freeze()); }},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("set:", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq == std::string::npos) return 2;
            ks::switches::publish(arg.substr(4, eq - 4), arg.substr(eq + 1));
            continue;
        }
        auto it = getters().find(arg);
        std::printf("%s=%s\n", arg.c_str(), it == getters().end() ? "unknown" : it->second().c_str());
    }
    return 0;
}
