// Steam libraries: where Steam is installed, which library folders it knows, which app number
// belongs to the game and which library folders may hold the game. The answers are only
// candidates; install discovery applies its game-folder test afterwards.
//
// Steam's key/value text ("libraryfolders.vdf", "appmanifest_N.acf") is read line by line:
// a line that holds the quoted key and then the quoted value counts wherever it stands, and
// everything else (braces, nesting) is ignored. On Linux, Steam keeps its libraries under
// ~/.steam/steam and ~/.local/share/Steam; both are searched.
//
// No state and no messages; every call reads the registry, the environment and the disk
// afresh. Any thread may call these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks::steam {

using Folders = std::vector<std::filesystem::path>;

// Steam install folders: registry records, the program folders, then the folders under HOME.
Folders roots();

// Every library of those roots (each root first, then its "path" entries) that has "steamapps".
Folders library_folders(const Folders& roots);

// The number of the first app manifest in the library whose "installdir", ASCII-lowered,
// contains the needle (ASCII-lowered). Manifest names are matched in any letter case.
std::optional<std::uint32_t> find_app_by_install_dir(const std::filesystem::path& library,
                                                     std::string_view needle);

// Folders below the libraries' "steamapps/common" that may hold the game, without repeats.
// An "installdir" is used only when it is one plain folder name: an absolute value, one with
// separators or a "." or ".." part would leave the library and is passed over.
Folders install_candidates(const Folders& libraries, std::optional<std::uint32_t> app);

// The app number in a manifest's file name ("appmanifest_N.acf", any letter case).
std::optional<std::uint32_t> manifest_app_id(const std::filesystem::path& path);

// Adds a folder unless one with the same path key is listed; push_library also requires
// folder/steamapps to be a folder.
void push_unique(Folders& list, const std::filesystem::path& folder);
void push_library(Folders& list, const std::filesystem::path& folder);

}  // namespace ks::steam

namespace ks::vdf {

// The value of a line `"key"  "value"` (key matched exactly; backslash escapes removed), or none.
std::optional<std::string> line_value(std::string_view line, std::string_view key);

// line_value of every line (LF or CR LF) where it answers, in order.
std::vector<std::string> values(std::string_view text, std::string_view key);

}  // namespace ks::vdf
