// Which sources serve an install and a converted game folder, and in which order.
//
// An install is mounted into a Vfs (see Vfs::mount_install): base.hvpak, then the retail paks,
// then the patch archives, each later one taking paths over. A converted game folder is read
// through a SourceSet searched first to last: the mods' sources, the patch archives (highest
// name first), the main archive "halvendor.hvpak" (in archive mode), the data part archives and
// the folder itself as loose files.
//
// The mod source registry is process-wide behind one reader-writer lock; everything else here
// builds values that belong to the caller.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ks/assets/archive/archive.hpp"
#include "ks/assets/archive/data_source.hpp"

namespace ks {

// The converted data parts, in search order; each may have an archive "<name>.hvpak".
inline constexpr std::array<std::string_view, 6> kDataPartNames = {
    "textures", "textures_hd", "models_hd", "models_hd_extreme", "faces", "audio"};

namespace mount {
// The folder's "patches/*.hvpak" files (any ASCII case), ascending by file name.
std::vector<std::filesystem::path> patch_archives(const std::filesystem::path& folder);
// The entry names of the folder's base.hvpak; empty when it cannot be opened.
std::vector<std::string> base_archive_names(const std::filesystem::path& folder);
std::filesystem::path videos_archive_path(const std::filesystem::path& folder);
}  // namespace mount

namespace gamedata {
// Whether the converted folder's main archive is searched (see the source file for the rule).
bool archive_mode(const std::filesystem::path& folder);
// Archive::open, logging "gamedata: archive unusable ({}); reading the loose folder" on failure.
std::optional<Archive> open_archive(const std::filesystem::path& path);
// The normal search order of a converted game folder.
SourceSet for_gamedata(const std::filesystem::path& folder);
// Every archive that exists, always ahead of the loose folder.
SourceSet for_gamedata_archives(const std::filesystem::path& folder);
void add_patch_archives(const std::filesystem::path& folder, SourceSet& set);
void add_part_archives(const std::filesystem::path& folder, SourceSet& set);
}  // namespace gamedata

namespace mounts {
// Replaces the mods' sources and raises the change count.
void set_mod_sources(std::vector<DataSourcePtr> sources);
std::vector<DataSourcePtr> mod_sources();
// The change count: a holder of a cached SourceSet rebuilds it when this differs.
std::uint64_t current();
}  // namespace mounts

}  // namespace ks
