// The converted game folder check and the HD figure measurement. Every step reads what it
// needs from the disk and tolerates what it cannot read: an unreadable manifest, archive or
// mesh removes a warning or a sample, never the game start.
#include "ks/assets/install/game_folder_check.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ks/assets/archive/archive.hpp"
#include "ks/assets/archive/data_source.hpp"
#include "ks/assets/formats/hd_glb.hpp"
#include "ks/assets/formats/texture_names.hpp"
#include "ks/assets/install/folder_tests.hpp"
#include "ks/assets/install/game_roots.hpp"
#include "ks/assets/install/gamedata_root.hpp"
#include "ks/assets/install/platform.hpp"
#include "ks/assets/install/settings_file.hpp"
#include "ks/assets/install/switches.hpp"
#include "ks/assets/log.hpp"
#include "plain_text.hpp"
#include "strict_json.hpp"

namespace ks::install {

namespace fs = std::filesystem;

namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void say(std::vector<std::string>& lines, std::string line, bool log = false) {
    if (log)
        log_line(std::string_view(line).substr(std::string_view("kestrivane: ").size()));
    else
        std::fprintf(stderr, "%s\n", line.c_str());
    lines.push_back(std::move(line));
}

std::optional<nlohmann::json> read_manifest(const fs::path& folder) {
    auto bytes = LooseFolder(folder).read("halvendor-setup.json");
    if (!bytes) return std::nullopt;
    auto doc =
        strict_json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                           strict_json::Duplicates::LastWins);
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

const nlohmann::json* stage(const nlohmann::json& manifest, std::string_view name) {
    if (!manifest.is_object()) return nullptr;
    auto stages = manifest.find("stages");
    if (stages == manifest.end() || !stages->is_object()) return nullptr;
    auto it = stages->find(std::string(name));
    return it == stages->end() || !it->is_object() ? nullptr : &*it;
}

bool folder_listable(const fs::path& p) {
    std::error_code ec;
    fs::directory_iterator it(p, ec);
    return !ec;
}

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) && !fs::is_directory(p, ec);
}

}  // namespace

std::optional<std::string> figure_model_name(std::string_view file_name) {
    // Only ".glb" files are models: "figure_hero.glb.bak" is not one.
    std::string lower = ascii_lower(file_name);
    if (!lower.ends_with(".glb")) return std::nullopt;
    lower.resize(lower.size() - 4);
    if (!lower.starts_with("figure_")) return std::nullopt;
    return lower;
}

std::set<std::string> hd_figure_names(const fs::path& root, std::string_view part) {
    std::set<std::string> out;
    auto consider = [&](std::string_view name) {
        const std::string lower = ascii_lower(name);
        if (!lower.ends_with(".glb")) return;
        const std::string stem = lower.substr(0, lower.size() - 4);
        if (stem.starts_with("figure_")) out.insert(stem);
    };
    std::error_code ec;
    for (fs::directory_iterator it(root / std::string(part), ec), end; !ec && it != end; it.increment(ec))
        consider(it->path().filename().string());
    if (auto archive = Archive::open(root / fmt::format("{}.hvpak", part))) {
        const std::string prefix = fmt::format("{}/", part);
        for (const auto& e : archive->entries())
            if (std::string_view(e.name).starts_with(prefix))
                consider(std::string_view(e.name).substr(prefix.size()));
    }
    return out;
}

std::optional<std::uint32_t> segments_vote(std::uint64_t hd_triangles, std::uint64_t retail_triangles) {
    if (retail_triangles == 0) return std::nullopt;
    const double s = std::sqrt(static_cast<double>(hd_triangles) / static_cast<double>(retail_triangles));
    const double r = std::floor(s + 0.5);
    if (r == 3.0) return 3u;
    if (r == 4.0) return 4u;
    return std::nullopt;
}

std::optional<std::uint32_t> measure_figure_segments(FigureSegmentsProbe& probe, std::string_view part) {
    const auto names = hd_figure_names(probe.root, part);
    if (names.empty()) return std::nullopt;
    if (!probe.retail) {
        if (!probe.install) return std::nullopt;
        auto vfs = std::make_shared<Vfs>();
        if (!vfs->mount_install(*probe.install, "")) return std::nullopt;
        probe.retail = std::move(vfs);
    }
    const auto start = std::chrono::steady_clock::now();
    auto archive = Archive::open(probe.root / fmt::format("{}.hvpak", part));
    const std::vector<std::string> list(names.begin(), names.end());
    const std::size_t step = std::max<std::size_t>(list.size() / 9, 1);
    std::uint32_t votes3 = 0, votes4 = 0;
    for (std::size_t i = 0, taken = 0; i < list.size() && taken < 9; i += step, ++taken) {
        const std::string& name = list[i];
        const std::string file = fmt::format("{}.glb", name);
        // Names are lower-cased; the file may carry any letter case on a case-sensitive disk.
        std::optional<ByteBuf> hd;
        if (auto found =
                platform::find_entry(probe.root / std::string(part), file, platform::EntryKind::File))
            hd = LooseFolder(found->parent_path()).read(found->filename().string());
        if (!hd && archive)
            if (auto b = archive->read(fmt::format("{}/{}", part, file))) hd = std::move(*b);
        std::optional<ByteBuf> retail;
        if (auto b = probe.retail->read(fmt::format("skinning/b20/{}.msb", name)))
            retail = std::move(*b);
        else if (auto m = probe.retail->read(fmt::format("mesh/{}.msb", name)))
            retail = std::move(*m);
        if (!hd || !retail || !probe.retail_triangles) continue;
        auto model = hdglb::parse(*hd);
        const auto retail_count = probe.retail_triangles(*retail);
        if (!model || !retail_count) continue;
        std::uint64_t hd_count = 0;
        for (const auto& p : model->primitives) hd_count += p.indices.size() / 3;
        if (auto v = segments_vote(hd_count, *retail_count)) (*v == 3 ? votes3 : votes4) += 1;
    }
    if (votes3 == 0 && votes4 == 0) return std::nullopt;
    const std::uint32_t answer = votes4 >= votes3 ? 4 : 3;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    std::vector<std::string> lines;
    say(lines,
        fmt::format("kestrivane: HD figures ({}): {} segments per edge (measured from the files in {} ms)",
                    part, answer, ms),
        true);
    if (probe.log) probe.log->insert(probe.log->end(), lines.begin(), lines.end());
    return answer;
}

std::vector<std::uint32_t> record_hd_figure_levels(const fs::path& game_folder,
                                                   const std::optional<fs::path>& install,
                                                   const RetailTriangles& retail_triangles,
                                                   std::vector<std::string>* log) {
    std::vector<std::uint32_t> levels;
    std::optional<std::uint32_t> level;
    if (auto manifest = read_manifest(game_folder))
        if (const auto* models = stage(*manifest, "models_hd")) {
            auto settings = models->find("settings");
            if (settings != models->end() && settings->is_string()) {
                std::vector<std::string> pieces;
                const std::string text = settings->get<std::string>();
                std::size_t i = 0;
                while (i < text.size()) {
                    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
                    std::size_t j = i;
                    while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
                    if (j > i) pieces.push_back(text.substr(i, j - i));
                    i = j;
                }
                for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
                    if (pieces[k] != "figure_segments") continue;
                    const std::string& v = pieces[k + 1];
                    std::uint64_t n = 0;
                    bool ok = !v.empty() && v.size() <= 10;
                    for (char c : v)
                        ok = ok && c >= '0' && c <= '9', n = n * 10 + static_cast<std::uint64_t>(c - '0');
                    if (ok && n <= UINT32_MAX) level = static_cast<std::uint32_t>(n);
                    break;
                }
            }
        }
    FigureSegmentsProbe probe{game_folder, install, retail_triangles, nullptr, log};
    if (!level) level = measure_figure_segments(probe, "models_hd");
    if (level) levels.push_back(*level);
    if (!hd_figure_names(game_folder, "models_hd_extreme").empty())
        levels.push_back(measure_figure_segments(probe, "models_hd_extreme").value_or(4));
    return levels;
}

bool is_ground_texture(std::string_view name) {
    const std::string lower = ascii_lower(name);
    if (assets::is_landscape_layer_texture(lower)) return true;
    constexpr std::string_view prefix = "landscape_island_";
    if (!lower.starts_with(prefix) || lower.size() < prefix.size() + 5) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (!std::isdigit(static_cast<unsigned char>(lower[prefix.size() + i]))) return false;
    return lower[prefix.size() + 3] == '_';
}

namespace {

bool island_ground(std::string_view name) {
    return is_ground_texture(name) && !assets::is_landscape_layer_texture(name);
}

void stale_check(const fs::path& curated, std::vector<std::string>& lines) {
    auto manifest = read_manifest(curated);
    if (!manifest || !manifest->is_object()) return;
    auto stages = manifest->find("stages");
    if (stages == manifest->end() || !stages->is_object()) return;
    std::vector<std::string> stale;
    for (const auto& row : kExpectedStamps) {
        const auto* s = stage(*manifest, row.stage);
        if (!s) continue;
        auto tool = s->find("tool");
        if (tool != s->end() && tool->is_string() && tool->get<std::string>() != row.tool)
            stale.emplace_back(row.stage);
    }
    if (stale.empty()) return;
    say(lines,
        fmt::format(
            "kestrivane: the converted game folder is stale ({}); re-run halvendor-setup to refresh it - "
            "the converter would write different output",
            fmt::join(stale, ", ")));
}

void hd_ground_check(const fs::path& curated, std::vector<std::string>& lines) {
    if (!is_folder(curated / "textures_hd") && !is_file(curated / "textures_hd.hvpak")) return;
    const SourceSet sources = gamedata::sources(curated);
    const auto hd = gamedata::ktx2_stems(sources, "textures_hd");
    if (hd.empty()) return;
    std::vector<std::string> grounds;
    for (const std::string& path : sources.list("textures/")) {
        std::string_view p = path;
        if (p.size() < 14 || !p.starts_with("textures/") || !p.ends_with(".ktx2")) continue;
        const std::string_view stem = p.substr(9, p.size() - 9 - 5);
        if (island_ground(stem)) grounds.emplace_back(stem);
    }
    if (grounds.empty()) {
        Vfs retail;
        if (retail.mount_install(curated, "")) {
            for (std::string_view p : retail.all_paths()) {
                if (!p.starts_with("texture/") || p.substr(8).find('/') != std::string_view::npos ||
                    !p.ends_with(".dds"))
                    continue;
                const std::string key = assets::name_key(p);
                if (is_ground_texture(key)) grounds.push_back(key);
            }
        }
    }
    std::sort(grounds.begin(), grounds.end());
    grounds.erase(std::unique(grounds.begin(), grounds.end()), grounds.end());
    std::vector<std::string> old_plan;
    for (const auto& g : grounds) {
        if (hd.contains(g)) continue;
        for (int n = 1; n <= 12; ++n)
            if (hd.contains(fmt::format("{}_l{}", g, n))) {
                old_plan.push_back(g);
                break;
            }
    }
    if (old_plan.empty()) return;
    say(lines,
        fmt::format(
            "kestrivane: the HD ground textures are from the old plan ({} ground(s) upscaled from the far "
            "chart's thumbnails, e.g. {}); re-run halvendor-setup - it rebuilds them from the grounds' "
            "own .dds",
            old_plan.size(), old_plan.front()));
}

}  // namespace

ConvertedFolderCheck check_converted_folder(const fs::path& install,
                                            const std::optional<fs::path>& settings_file,
                                            const RetailTriangles& retail_triangles) {
    ConvertedFolderCheck out;
    if (auto set = platform::env_path("HALVENDOR_GAMEDATA")) {
        out.hd_figure_levels = record_hd_figure_levels(*set, install, retail_triangles, &out.lines);
        return out;
    }
    const auto settings = settings_file ? settings_file : settings::path();
    const auto exe = exe_dir();
    std::optional<fs::path> curated;
    for (const auto& c : gamedata::candidates(install, exe, settings))
        if (is_folder(c)) {
            curated = c;
            break;
        }
    if (!curated) return out;
    out.curated = curated;
    // Published in the switch table, not the process environment: later readers (and child
    // programs) see it without any thread racing a change of the environment.
    switches::publish("HALVENDOR_GAMEDATA", plain_text::path_for_text(*curated));
    say(out.lines, fmt::format("kestrivane: curated game folder: {}", curated->string()));
    stale_check(*curated, out.lines);
    hd_ground_check(*curated, out.lines);
    out.hd_figure_levels = record_hd_figure_levels(*curated, install, retail_triangles, &out.lines);
    return out;
}

std::vector<std::string> note_setup_record(const SetupRecordCheck& check) {
    static std::once_flag once;
    std::vector<std::string> lines;
    std::call_once(once, [&] {
        if (!check.recorded) return;
        std::vector<std::string> served;
        for (const char* name : {"data", "script"})
            if (!folder_listable(check.game_dir / name) && folder_listable(*check.recorded / name))
                served.emplace_back(name);
        if (!served.empty())
            say(lines, fmt::format("kestrivane: game files: {} read from {} (the setup's record)",
                                   fmt::join(served, " and "), check.recorded->string()));
        for (const char* name : {"data", "script"}) {
            if (std::find(served.begin(), served.end(), name) != served.end()) continue;
            if (is_folder(check.game_dir / name)) continue;
            say(lines, fmt::format(
                           "kestrivane: warning: no {}/ in {} and the original the setup's record names ({}) "
                           "cannot serve it; install the original again and re-run halvendor-setup",
                           name, check.game_dir.string(), check.recorded->string()));
        }
    });
    return lines;
}

namespace {
fs::path resolve(const fs::path& install, std::string_view name) {
    const GameRoots roots = GameRoots::for_folder(install);
    note_setup_record({install, roots.install});
    return pick_subfolder(install, roots.install, name);
}
}  // namespace

fs::path script_dir(const fs::path& install) {
    return resolve(install, "script");
}
fs::path data_dir(const fs::path& install) {
    return resolve(install, "data");
}

}  // namespace ks::install
