// Install discovery. Each gathering builds a fresh candidate list in group order; the search
// runs a near-only gathering first and the full one only when that found no game folder.
#include "ks/assets/install/install.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "ks/assets/install/folder_tests.hpp"
#include "ks/assets/install/platform.hpp"
#include "ks/assets/install/settings_file.hpp"
#include "ks/assets/install/steam.hpp"
#include "plain_text.hpp"

namespace ks::install {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 7> kGroupLabels = {
    "--install", "KESTRIVANE_INSTALL",        "beside the exe", "the settings file", "the registry",
    "Steam",     "a usual GOG/retail folder",
};

// The game store keeps its install record of a game under "Software\GOG.com\Games\<product
// number>" with the folder in the value "path". The product number of this game is not known
// yet: the placeholder below finds nothing until it is filled in.
constexpr std::string_view kStoreRecord = "Software\\GOG.com\\Games\\0000000000";
constexpr std::string_view kStoreRecordWow = "Software\\WOW6432Node\\GOG.com\\Games\\0000000000";

constexpr std::array<registry::Pair, 6> kInstallRecords = {{
    {"Software\\Tarvex\\Kestrivane Meridane", "Install"},
    {"Software\\WOW6432Node\\Tarvex\\Kestrivane Meridane", "Install"},
    {"Software\\Tarvex\\Kestrivane - Ostreal Edition", "InstallPath"},
    {"Software\\WOW6432Node\\Tarvex\\Kestrivane - Ostreal Edition", "InstallPath"},
    {kStoreRecord, "path"},
    {kStoreRecordWow, "path"},
}};

// Store and publisher folders under each system root; "\" separates levels.
constexpr std::array<std::string_view, 6> kStoreFolders = {
    "GOG Galaxy\\Games", "GOG Games", "TarveX", "Tarvex", "Vyr Welmar", "Welmar Games",
};

bool local_only() {
    return platform::env("HALVENDOR_LOCAL_INSTALL_ONLY") == std::optional<std::string>("1");
}

std::vector<fs::path> drop_repeats(std::vector<fs::path> paths) {
    std::vector<fs::path> out;
    std::unordered_set<std::string> seen;
    for (auto& p : paths)
        if (seen.insert(path_key(p)).second) out.push_back(std::move(p));
    return out;
}

}  // namespace

std::string_view group_label(std::uint8_t group) {
    return group < kGroupLabels.size() ? kGroupLabels[group] : std::string_view("?");
}

void add_candidate(std::vector<InstallCandidate>& list, std::unordered_set<std::string>& seen,
                   const fs::path& path, std::uint8_t group) {
    if (!seen.insert(path_key(path)).second) return;
    list.push_back(InstallCandidate{path, group});
}

std::vector<InstallCandidate> gather_candidates(const InstallSearch& search, bool near_only) {
    const bool local = local_only();
    const bool system_wide = !near_only && search.system_wide && !local;
    const bool steam_search = !near_only && search.steam && !local;

    std::vector<InstallCandidate> list;
    std::unordered_set<std::string> seen;
    if (search.explicit_dir) add_candidate(list, seen, *search.explicit_dir, 0);
    if (search.from_env) add_candidate(list, seen, *search.from_env, 1);

    const std::optional<fs::path> beside = search.exe_dir ? search.exe_dir : exe_dir();
    if (beside) {
        add_candidate(list, seen, *beside, 2);
        add_candidate(list, seen, *beside / "gamefiles_shard", 2);
        const fs::path parent = beside->parent_path();
        if (beside->has_relative_path() && !parent.empty() && parent != *beside) {
            add_candidate(list, seen, parent, 2);
            add_candidate(list, seen, parent / "gamefiles_shard", 2);
        }
    }

    if (search.settings_file) {
        std::error_code ec;
        const auto st = fs::status(*search.settings_file, ec);
        if (!ec && fs::exists(st) && !fs::is_directory(st))
            if (auto value = settings::read_key(*search.settings_file, "Game.Install"))
                add_candidate(list, seen, plain_text::utf8_path(*value), 3);
    }

    if (system_wide)
        for (const auto& p : registry_candidates()) add_candidate(list, seen, p, 4);

    if (steam_search) {
        const auto libraries = steam::library_folders(steam::roots());
        std::optional<std::uint32_t> app;
        for (const auto& c : list)
            if ((app = steam_app_id(c.path))) break;
        for (std::string_view needle : {"kestrivane meridane", "kestrivane"}) {
            for (const auto& library : libraries)
                if (!app) app = steam::find_app_by_install_dir(library, needle);
        }
        for (const auto& p : steam::install_candidates(libraries, app)) add_candidate(list, seen, p, 5);
    }

    if (system_wide)
        for (const auto& p : store_folder_candidates()) add_candidate(list, seen, p, 6);
    return list;
}

std::optional<InstallCandidate> search(const InstallSearch& search) {
    for (bool near_only : {true, false}) {
        for (auto& c : gather_candidates(search, near_only))
            if (is_game_folder(c.path)) return std::move(c);
    }
    return std::nullopt;
}

std::optional<InstallCandidate> discover(const std::optional<fs::path>& command_line,
                                         const std::optional<fs::path>& settings_file) {
    if (command_line) return InstallCandidate{*command_line, 0};
    InstallSearch s;
    s.from_env = platform::env_path("KESTRIVANE_INSTALL");
    s.exe_dir = exe_dir();
    s.settings_file = settings_file ? settings_file : settings::path();
    s.steam = true;
    s.system_wide = true;
    return search(s);
}

std::optional<std::uint32_t> steam_app_id(const fs::path& folder) {
    if (auto text = plain_text::read_utf8_file(folder / "steam_appid.txt")) {
        std::string_view t = plain_text::trim(*text);
        std::string_view line = t.substr(0, t.find('\n'));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (auto n = plain_text::parse_u32(plain_text::trim(line))) return n;
    }
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    constexpr std::string_view suffix = "_install.vdf";
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = plain_text::ascii_lower(plain_text::path_text(it->path().filename()));
        if (name.size() < 13 || !name.ends_with(suffix)) continue;
        if (auto n = plain_text::parse_u32(std::string_view(name).substr(0, name.size() - suffix.size())))
            return n;
    }
    return std::nullopt;
}

std::vector<fs::path> registry_candidates() {
    std::vector<fs::path> out;
    for (std::string text : registry::read_values(kInstallRecords)) {
        while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
        out.push_back(plain_text::utf8_path(text));
    }
    return drop_repeats(std::move(out));
}

std::vector<fs::path> store_folder_candidates() {
    std::vector<fs::path> roots;
    for (const char* var : {"ProgramFiles(x86)", "ProgramFiles", "ProgramW6432"})
        if (auto dir = platform::env_path(var)) roots.push_back(*dir);
    if (auto drive = platform::env("SystemDrive")) {
        std::string d = plain_text::to_utf8_lossy(*drive);
        while (!d.empty() && d.back() == '\\') d.pop_back();
        roots.push_back(plain_text::utf8_path(fmt::format("{}\\", d)));
    }
    return scan_store_folders(roots);
}

std::vector<fs::path> scan_store_folders(const std::vector<fs::path>& roots) {
    std::vector<fs::path> out;
    for (const auto& root : roots) {
        for (std::string_view name : kStoreFolders) {
            fs::path folder = root;
            std::size_t start = 0;
            while (start <= name.size()) {
                const std::size_t end = std::min(name.find('\\', start), name.size());
                folder /= std::string(name.substr(start, end - start));
                start = end + 1;
            }
            std::error_code ec;
            fs::directory_iterator it(folder, ec);
            if (ec) continue;
            std::vector<fs::path> chosen;
            for (; it != fs::directory_iterator(); it.increment(ec)) {
                if (ec) break;
                const std::string entry =
                    plain_text::ascii_lower(plain_text::path_text(it->path().filename()));
                if (entry.find("kestrivane") != std::string::npos && is_game_folder(it->path()))
                    chosen.push_back(it->path());
            }
            std::sort(chosen.begin(), chosen.end());
            out.insert(out.end(), chosen.begin(), chosen.end());
        }
    }
    return drop_repeats(std::move(out));
}

}  // namespace ks::install
