// Steam library search. Every step lists or reads a few small files and skips whatever cannot
// be read; repeats are dropped by path key, so the first (highest-ranked) spelling stays.
#include "ks/assets/install/steam.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "ks/assets/install/folder_tests.hpp"
#include "ks/assets/install/platform.hpp"
#include "plain_text.hpp"

namespace ks::steam {

namespace fs = std::filesystem;

namespace {

constexpr std::array<registry::Pair, 4> kSteamRegistry = {{
    {"Software\\Valve\\Steam", "SteamPath"},
    {"Software\\WOW6432Node\\Valve\\Steam", "SteamPath"},
    {"Software\\Valve\\Steam", "InstallPath"},
    {"Software\\WOW6432Node\\Valve\\Steam", "InstallPath"},
}};

// Folders below HOME where Steam keeps itself on Linux and macOS, and the Flatpak's data folder.
constexpr std::array<std::array<const char*, 5>, 4> kHomeRoots = {{
    {".steam", "steam", nullptr, nullptr, nullptr},
    {".local", "share", "Steam", nullptr, nullptr},
    {"Library", "Application Support", "Steam", nullptr, nullptr},
    {".var", "app", "com.valvesoftware.Steam", "data", "Steam"},
}};

// A manifest's "installdir" is joined below "common": only one plain folder name may stand there.
bool is_plain_folder_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::optional<std::string> first_install_dir(const fs::path& manifest) {
    auto text = plain_text::read_utf8_file(manifest);
    if (!text) return std::nullopt;
    auto found = vdf::values(*text, "installdir");
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

// Directory entries in listing order; unreadable entries skipped; none when the folder cannot be listed.
std::optional<std::vector<fs::path>> list_dir(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    std::vector<fs::path> out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        out.push_back(it->path());
    }
    return out;
}

}  // namespace

void push_unique(Folders& list, const fs::path& folder) {
    const std::string key = install::path_key(folder);
    for (const auto& f : list)
        if (install::path_key(f) == key) return;
    list.push_back(folder);
}

void push_library(Folders& list, const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder / "steamapps", ec)) return;
    push_unique(list, folder);
}

Folders roots() {
    Folders out;
    for (const auto& text : registry::read_values(kSteamRegistry))
        push_unique(out, plain_text::utf8_path(text));
    for (const char* var : {"ProgramFiles(x86)", "ProgramFiles"})
        if (auto dir = platform::env_path(var)) push_unique(out, *dir / "Steam");
    if (auto drive = platform::env("SystemDrive")) {
        std::string d = plain_text::to_utf8_lossy(*drive);
        while (!d.empty() && d.back() == '\\') d.pop_back();
        push_unique(out, plain_text::utf8_path(fmt::format("{}\\Steam", d)));
    }
    if (auto home = platform::env_path("HOME")) {
        for (const auto& parts : kHomeRoots) {
            fs::path p = *home;
            for (const char* part : parts)
                if (part) p /= part;
            push_unique(out, p);
        }
    }
    return out;
}

Folders library_folders(const Folders& roots) {
    Folders out;
    for (const auto& root : roots) {
        push_library(out, root);
        auto text = plain_text::read_utf8_file(root / "steamapps" / "libraryfolders.vdf");
        if (!text) continue;
        for (const auto& value : vdf::values(*text, "path")) push_library(out, plain_text::utf8_path(value));
    }
    return out;
}

std::optional<std::uint32_t> manifest_app_id(const fs::path& path) {
    const std::string name = plain_text::ascii_lower(plain_text::path_text(path.filename()));
    constexpr std::string_view prefix = "appmanifest_", suffix = ".acf";
    if (name.size() < 16 || !name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
    return plain_text::parse_u32(
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

std::optional<std::uint32_t> find_app_by_install_dir(const fs::path& library, std::string_view needle) {
    auto entries = list_dir(library / "steamapps");
    if (!entries) return std::nullopt;
    const std::string wanted = plain_text::ascii_lower(needle);
    for (const auto& entry : *entries) {
        const auto app = manifest_app_id(entry);
        if (!app) continue;
        const auto dir = first_install_dir(entry);
        if (!dir) continue;
        if (plain_text::ascii_lower(*dir).find(wanted) != std::string::npos) return app;
    }
    return std::nullopt;
}

Folders install_candidates(const Folders& libraries, std::optional<std::uint32_t> app) {
    Folders found;
    const std::string app_digits = app ? std::to_string(*app) : std::string();
    for (const auto& library : libraries) {
        const fs::path steamapps = library / "steamapps";
        const fs::path common = steamapps / "common";
        if (app) {
            const auto dir = first_install_dir(steamapps / fmt::format("appmanifest_{}.acf", *app));
            if (dir && is_plain_folder_name(*dir)) found.push_back(common / plain_text::utf8_path(*dir));
        }
        auto entries = list_dir(steamapps);
        if (!entries) continue;
        for (const auto& entry : *entries) {
            const std::string name = plain_text::path_text(entry.filename());
            if (name.size() <= 11 || !name.starts_with("appmanifest_") || !name.ends_with(".acf")) continue;
            const auto dir = first_install_dir(entry);
            if (!dir || !is_plain_folder_name(*dir)) continue;
            const bool by_name =
                plain_text::ascii_lower(*dir).find("kestrivane meridane") != std::string::npos;
            const bool by_number =
                app && name.size() >= 16 && name.substr(12, name.size() - 16) == app_digits;
            if (by_name || by_number) found.push_back(common / plain_text::utf8_path(*dir));
        }
        if (!app) {
            if (auto games = list_dir(common))
                for (const auto& game : *games)
                    if (install::is_game_folder(game)) found.push_back(game);
        }
    }
    Folders out;
    std::unordered_set<std::string> seen;
    for (auto& f : found)
        if (seen.insert(install::path_key(f)).second) out.push_back(std::move(f));
    return out;
}

}  // namespace ks::steam

namespace ks::vdf {

std::optional<std::string> line_value(std::string_view line, std::string_view key) {
    line = plain_text::trim(line);
    if (line.size() < key.size() + 2 || line.front() != '"' || line.substr(1, key.size()) != key ||
        line[key.size() + 1] != '"')
        return std::nullopt;
    std::string_view rest = plain_text::trim_start(line.substr(key.size() + 2));
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return std::nullopt;
    const std::string_view inner = rest.substr(1, rest.size() - 2);
    std::string value;
    value.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\' && i + 1 < inner.size()) ++i;  // drop the backslash, keep what follows
        value += inner[i];
    }
    return value;
}

std::vector<std::string> values(std::string_view text, std::string_view key) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (auto v = line_value(line, key)) out.push_back(std::move(*v));
    }
    return out;
}

}  // namespace ks::vdf
