#include "ks/testsupport/install_tree.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

namespace fs = std::filesystem;

void make_retail_game_folder(const fs::path& folder, std::string_view pak_name) {
    write_file(folder / std::string(pak_name) / "ks1.pak", std::string_view("PAK"));
}

void make_hvpak_game_folder(const fs::path& folder) {
    write_file(folder / "base.hvpak", std::string_view("HVPK"));
}

std::string vdf_quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string library_folders_text(const std::vector<fs::path>& libraries) {
    std::string text = "\"libraryfolders\"\n{\n";
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        text += fmt::format("\t\"{}\"\n\t{{\n\t\t\"path\"\t\t{}\n\t\t\"label\"\t\t\"\"\n", i,
                            vdf_quote(libraries[i].string()));
        text += "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"1\"\n\t\t}\n\t}\n";
    }
    return text + "}\n";
}

std::string app_manifest_text(std::uint32_t app, std::string_view install_dir) {
    return fmt::format(
        "\"AppState\"\n{{\n\t\"appid\"\t\t\"{}\"\n\t\"name\"\t\t\"Some Game\"\n\t\"installdir\"\t\t{}\n}}\n",
        app, vdf_quote(install_dir));
}

void write_library_folders(const fs::path& steam_root, const std::vector<fs::path>& libraries) {
    write_file(steam_root / "steamapps" / "libraryfolders.vdf", library_folders_text(libraries));
}

void write_app_manifest(const fs::path& library, std::uint32_t app, std::string_view install_dir,
                        std::string_view file_name) {
    const std::string name =
        file_name.empty() ? fmt::format("appmanifest_{}.acf", app) : std::string(file_name);
    write_file(library / "steamapps" / name, app_manifest_text(app, install_dir));
}

void write_install_manifest(const fs::path& dir, std::string_view install) {
    std::string escaped;
    for (char c : install) {
        if (c == '\\' || c == '"') escaped += '\\';
        escaped += c;
    }
    write_file(
        dir / "halvendor-setup.json",
        fmt::format(
            "{{\n  \"version\": 3,\n  \"install\": \"{}\",\n  \"stages\": {{\"textures\": true}}\n}}\n",
            escaped));
}

std::vector<std::string> tree_snapshot(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto& entry = *it;
        const auto rel = fs::relative(entry.path(), root).generic_string();
        std::error_code e2;
        if (entry.is_directory(e2)) {
            out.push_back(rel + "/");
        } else {
            const auto size = entry.file_size(e2);
            const auto time = entry.last_write_time(e2).time_since_epoch().count();
            out.push_back(fmt::format("{} {} {}", rel, size, time));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace ks::testsupport
