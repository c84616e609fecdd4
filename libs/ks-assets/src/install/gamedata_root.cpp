// Converted game-data folder lookup: the search order is data (a candidate list walked in
// order); the folder tests only stat entries.
#include "ks/assets/install/gamedata_root.hpp"

#include <fmt/format.h>

#include "ks/assets/archive/gamedata_mount.hpp"
#include "ks/assets/install/game_roots.hpp"
#include "ks/assets/install/platform.hpp"
#include "ks/assets/install/settings_file.hpp"
#include "text/unicode_text.hpp"

namespace ks {

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) && !fs::is_directory(p, ec);
}
bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::optional<fs::path> first_install_candidate() {
    for (const char* var : {"KESTRIVANE_INSTALL", "KESTRIVANE_CORPUS"}) {
        const auto dir = platform::env_path(var);
        if (!dir) continue;
        if (gamedata::is_usable_root(*dir)) return *dir;
        if (gamedata::is_usable_root(*dir / "gamedata")) return *dir / "gamedata";
    }
    return std::nullopt;
}

}  // namespace

namespace gamedata {

std::optional<fs::path> root() {
    if (auto env = platform::env_path("HALVENDOR_GAMEDATA")) return env;
    if (auto c = first_install_candidate()) return c;
    if (per_user_disabled()) return std::nullopt;
    return paths::user_data_dir() / "gamedata";
}

std::optional<fs::path> checked_root() {
    if (auto env = platform::env_path("HALVENDOR_GAMEDATA"); env && is_usable_root(*env)) return env;
    return first_install_candidate();
}

bool is_usable_root(const fs::path& path) {
    if (!is_folder(path)) return false;
    if (is_converted_folder(path)) return true;
    for (std::string_view part : {"textures", "textures_hd", "models_hd", "faces", "audio"}) {
        if (is_folder(path / std::string(part))) return true;
        if (is_file(path / fmt::format("{}.hvpak", part))) return true;
    }
    return is_file(path / "halvendor.hvpak");
}

bool has_archives(const fs::path& root) {
    if (is_file(root / "halvendor.hvpak")) return true;
    for (auto part : kDataPartNames)
        if (is_file(root / fmt::format("{}.hvpak", part))) return true;
    return false;
}

SourceSet sources(const fs::path& root) {
    return for_gamedata(root);
}

fs::path models_hd_dir(const fs::path& root) {
    return root / "models_hd";
}

std::optional<fs::path> find_hd_model(const fs::path& root, std::string_view stem) {
    const std::string wanted = fmt::format("{}.glb", stem);
    const fs::path dir = models_hd_dir(root);
    if (is_file(dir / wanted)) return dir / wanted;
    const std::string lower = ascii_lower(wanted);
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = unicode::utf8_lossy(it->path().filename().string());
        if (ascii_lower(name) == lower) return it->path();
    }
    return std::nullopt;
}

fs::path hd_texture_path(const fs::path& root, std::string_view stem) {
    return root / "textures_hd" / fmt::format("{}.ktx2", stem);
}

fs::path texture_path(const fs::path& root, std::string_view stem) {
    return root / "textures" / fmt::format("{}.ktx2", stem);
}

std::unordered_set<std::string> ktx2_stems(const SourceSet& sources, std::string_view folder) {
    std::unordered_set<std::string> out;
    const std::string prefix = fmt::format("{}/", folder);
    for (const std::string& path : sources.list(prefix)) {
        if (!path.starts_with(prefix)) continue;
        std::string_view rest = std::string_view(path).substr(prefix.size());
        if (rest.find('/') != std::string_view::npos || rest.size() < 5 || !rest.ends_with(".ktx2")) continue;
        rest.remove_suffix(5);
        out.emplace(rest);
    }
    return out;
}

}  // namespace gamedata

fs::path hvpak::archive_path(const fs::path& folder, std::string_view stem) {
    return folder / fmt::format("{}.hvpak", stem);
}

}  // namespace ks
