// Where the converted game-data folder is and what it holds: the one place that decides the
// folder (HALVENDOR_GAMEDATA, then the install candidates of KESTRIVANE_INSTALL and
// KESTRIVANE_CORPUS with their "gamedata" subfolders, then the per-user folder), whether a
// folder qualifies, and the paths of its parts, textures and HD models.
//
// Nothing here reads file contents or keeps state: every answer comes from the switch table
// (switches.hpp) and the file system at the moment of the call. Any thread may call these.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "ks/assets/archive/data_source.hpp"

namespace ks {

namespace gamedata {

std::optional<std::filesystem::path> root();
// HALVENDOR_GAMEDATA when set and usable, else the install candidates; no per-user fallback.
std::optional<std::filesystem::path> checked_root();
bool is_usable_root(const std::filesystem::path& path);
// The main archive or any packed part (models_hd_extreme included).
bool has_archives(const std::filesystem::path& root);
// The converted folder's data sources in their normal search order.
SourceSet sources(const std::filesystem::path& root);

std::filesystem::path models_hd_dir(const std::filesystem::path& root);
// <root>/models_hd/<stem>.glb, else the first listed entry equal to it ignoring ASCII case.
std::optional<std::filesystem::path> find_hd_model(const std::filesystem::path& root, std::string_view stem);
std::filesystem::path hd_texture_path(const std::filesystem::path& root, std::string_view stem);
std::filesystem::path texture_path(const std::filesystem::path& root, std::string_view stem);

// The names of the KTX2 textures directly inside `folder` of the sources: "<folder>/<name>.ktx2"
// gives "<name>" (a file named just ".ktx2" gives the empty name).
std::unordered_set<std::string> ktx2_stems(const SourceSet& sources, std::string_view folder);

}  // namespace gamedata

namespace hvpak {
std::filesystem::path archive_path(const std::filesystem::path& folder, std::string_view stem);
}  // namespace hvpak

}  // namespace ks
