// Folder tests and registry reading shared by install discovery, the settings file, the Steam
// library search and the program start-up: the running program's folder, whether it belongs to
// a packaged install, what counts as a game folder, when two paths name the same folder, and
// the string values of the Windows registry (none on other systems).
//
// No state and no messages; any thread may call these functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ks::install {

// The running program's folder, or none when the platform cannot tell it.
std::optional<std::filesystem::path> exe_dir();

// "/app/bin" exactly (a Flatpak), or ".../<name>.app/Contents/MacOS" (a macOS bundle).
bool is_packaged(const std::filesystem::path& folder);

// A folder that holds the folder "pak" or the file "base.hvpak" (names in any letter case).
bool is_game_folder(const std::filesystem::path& folder);

// The comparison key of a path: absolute (without touching the disk), as text, "/" turned
// into "\" and ASCII letters lowered. Equal keys name the same folder; the empty path gives "".
std::string path_key(const std::filesystem::path& path);

// The file name of a sibling program with the given stem.
std::string exe_file_name(std::string_view stem);

}  // namespace ks::install

namespace ks::registry {

struct Pair {
    std::string_view key;    // key path below the hive, e.g. "Software\\Valve\\Steam"
    std::string_view value;  // value name
};

// For each pair, both hives (current user, then local machine) and both views (32-bit, then
// 64-bit): the string values found, in that order. Repeats are kept.
std::vector<std::string> read_values(std::span<const Pair> pairs);

// One read's bytes (UTF-16LE, as many as the system reported, terminating zero included)
// turned into text: half the count less one unit, at most 1,024 units, unpaired surrogates
// replaced by U+FFFD; none when the text is empty after trimming white space.
std::optional<std::string> decode_value(std::span<const std::uint8_t> bytes);

}  // namespace ks::registry
