// Fixture writers for fake install trees: retail and converted game folders, Steam roots with
// "libraryfolders.vdf" and app manifests, settings files and install manifests, plus a
// snapshot of a folder tree so tests can show that discovery wrote nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ks::testsupport {

// A retail game folder: `folder/pak/` (with one file in it).
void make_retail_game_folder(const std::filesystem::path& folder, std::string_view pak_name = "pak");
// A converted game folder holding only `base.hvpak`.
void make_hvpak_game_folder(const std::filesystem::path& folder);

// A Steam key/value text value with backslashes and quotes escaped the way Steam writes them.
std::string vdf_quote(std::string_view text);

// The text of a "libraryfolders.vdf" and of an app manifest, as Steam writes them.
std::string library_folders_text(const std::vector<std::filesystem::path>& libraries);
std::string app_manifest_text(std::uint32_t app, std::string_view install_dir);

// root/steamapps/libraryfolders.vdf naming the libraries (with Steam's nested layout), and
// root/steamapps itself.
void write_library_folders(const std::filesystem::path& steam_root,
                           const std::vector<std::filesystem::path>& libraries);

// library/steamapps/<file_name or appmanifest_<app>.acf> with the given installdir.
void write_app_manifest(const std::filesystem::path& library, std::uint32_t app, std::string_view install_dir,
                        std::string_view file_name = {});

// dir/halvendor-setup.json with the member "install" (and a few members the reader skips).
void write_install_manifest(const std::filesystem::path& dir, std::string_view install);

// Every entry under root with its kind, size and modification time, in path order.
std::vector<std::string> tree_snapshot(const std::filesystem::path& root);

}  // namespace ks::testsupport
