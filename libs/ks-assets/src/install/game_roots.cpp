// Converted game folder candidates and game roots: folder probes only, plus one small JSON read
// of the install manifest's "install" member.
#include "ks/assets/install/game_roots.hpp"

#include "ks/assets/install/platform.hpp"
#include "ks/assets/install/settings_file.hpp"
#include "plain_text.hpp"
#include "strict_json.hpp"

namespace ks {

namespace fs = std::filesystem;
using platform::EntryKind;

namespace {

// The subfolder `name` of dir when it can be opened for listing (an empty folder counts).
std::optional<fs::path> listable_subfolder(const fs::path& dir, std::string_view name) {
    auto found = platform::find_entry(dir, name, EntryKind::Folder);
    if (!found) return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(*found, ec);
    if (ec) return std::nullopt;
    return found;
}

}  // namespace

namespace gamedata {

bool is_converted_folder(const fs::path& folder) {
    if (platform::find_entry(folder, "halvendor-setup.json", EntryKind::File)) return true;
    for (std::string_view name : {"textures", "textures_hd", "models_hd"})
        if (platform::find_entry(folder, name, EntryKind::Folder)) return true;
    return false;
}

bool per_user_disabled() {
    return platform::env("HALVENDOR_NO_PER_USER_GAMEDATA").has_value();
}

std::vector<fs::path> candidates(const std::optional<fs::path>& install,
                                 const std::optional<fs::path>& exe_dir,
                                 const std::optional<fs::path>& settings_file) {
    const bool no_per_user = per_user_disabled();
    std::vector<fs::path> out;
    if (auto env = platform::env_path("HALVENDOR_GAMEDATA")) out.push_back(*env);
    if (settings_file)
        if (auto value = settings::read_key(*settings_file, "Game.Gamedata"))
            out.push_back(plain_text::utf8_path(*value));
    for (const auto* dir : {&exe_dir, &install}) {
        if (!*dir) continue;
        if (is_converted_folder(**dir)) out.push_back(**dir);
        out.push_back(**dir / "gamedata");
    }
    if (!no_per_user) out.push_back(paths::user_data_dir() / "gamedata");
    return out;
}

std::optional<fs::path> find(const std::optional<fs::path>& install, const std::optional<fs::path>& exe_dir,
                             const std::optional<fs::path>& settings_file) {
    for (auto& c : candidates(install, exe_dir, settings_file)) {
        std::error_code ec;
        if (fs::is_directory(c, ec)) return std::move(c);
    }
    return std::nullopt;
}

}  // namespace gamedata

namespace install {

std::optional<std::string> manifest_install(const fs::path& folder) {
    auto file = platform::find_entry(folder, "halvendor-setup.json", EntryKind::File);
    if (!file) file = platform::find_entry(folder / "gamedata", "halvendor-setup.json", EntryKind::File);
    if (!file) return std::nullopt;
    auto text = plain_text::read_file(*file);
    if (!text) return std::nullopt;
    auto value = strict_json::parse(*text, strict_json::Duplicates::LastWins);
    if (!value || !value->is_object()) return std::nullopt;
    auto it = value->find("install");
    if (it == value->end() || !it->is_string()) return std::nullopt;
    std::string install = it->get<std::string>();
    if (plain_text::trim(install).empty()) return std::nullopt;
    return install;
}

fs::path pick_subfolder(const fs::path& primary, const std::optional<fs::path>& secondary,
                        std::string_view name) {
    if (auto a = listable_subfolder(primary, name)) return *a;
    if (secondary)
        if (auto b = listable_subfolder(*secondary, name)) return *b;
    return primary / fs::path(std::string(name));
}

}  // namespace install

GameRoots GameRoots::for_folder(const fs::path& folder) {
    GameRoots roots{folder, std::nullopt};
    if (auto install = install::manifest_install(folder)) roots.install = plain_text::utf8_path(*install);
    return roots;
}

fs::path GameRoots::data_dir() const {
    return install::pick_subfolder(folder, install, "data");
}
fs::path GameRoots::script_dir() const {
    return install::pick_subfolder(folder, install, "script");
}

bool GameRoots::from_install(std::string_view name) const {
    if (!install) return false;
    const fs::path picked = install::pick_subfolder(folder, install, name);
    const fs::path in_install =
        listable_subfolder(*install, name).value_or(*install / fs::path(std::string(name)));
    return picked == in_install;
}

}  // namespace ks
