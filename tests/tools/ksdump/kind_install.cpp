// ksdump install EXE_DIR [--settings FILE] [--near]: the install discovery's candidates (with
// their groups and labels) for a program placed in EXE_DIR, and the folder the search answers.
#include "ks/assets/install/folder_tests.hpp"
#include "ks/assets/install/install.hpp"
#include "ks/assets/install/platform.hpp"
#include "ksdump.hpp"

namespace {

ks::Result<int> run(const std::string& exe_dir, ksdump::Args args) {
    ks::InstallSearch search;
    search.from_env = ks::platform::env_path("KESTRIVANE_INSTALL");
    search.exe_dir = std::filesystem::path(exe_dir);
    if (const auto* settings = ksdump::option(args, "--settings")) search.settings_file = *settings;
    search.steam = true;
    search.system_wide = true;

    nlohmann::ordered_json out;
    out["candidates"] = nlohmann::ordered_json::array();
    for (const auto& c : ks::install::gather_candidates(search, ksdump::flag(args, "--near"))) {
        out["candidates"].push_back({{"path", c.path.string()},
                                     {"group", c.group},
                                     {"label", ks::install::group_label(c.group)},
                                     {"game_folder", ks::install::is_game_folder(c.path)}});
    }
    if (auto found = ks::install::search(search))
        out["found"] = {{"path", found->path.string()}, {"group", found->group}};
    else
        out["found"] = nullptr;
    ksdump::print_json(out);
    return 0;
}

const ksdump::Kind kind("install", "EXE_DIR [--settings FILE] [--near]", run);

}  // namespace
