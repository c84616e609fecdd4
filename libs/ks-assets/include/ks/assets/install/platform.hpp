// The platform layer of the discovery code: every call that differs between Windows and the
// other systems sits behind these few functions, so the rules above them are written once.
//
// - Environment: variables are read from the process's switch table (switches.hpp), which holds
//   the environment as the system gave it plus the values start-up published; an empty value
//   counts as unset.
// - The running program's path and the process id.
// - Full paths made without touching the disk (GetFullPathNameW on Windows; on other systems
//   the path is taken against the current folder and "." and ".." are folded lexically).
// - Registry string values: on systems without a registry every read answers nothing, which
//   the callers already treat as "skip".
// - Fixed names inside a game folder ("pak", "base.hvpak", "data", "script", ...) are found
//   regardless of letter case: a retail install copied from Windows onto a case-sensitive file
//   system may hold "PAK" or "Data". An exact match is preferred; otherwise the first entry in
//   byte order whose name equals the wanted one after ASCII lowering.
//
// No state; any thread may call these functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks::platform {

// The switch's value when it is set and not empty (the path from its UTF-8 text).
std::optional<std::string> env(const char* name);
std::optional<std::filesystem::path> env_path(const char* name);

// The running program's file (from /proc/self/exe on Linux), or none.
std::optional<std::filesystem::path> running_program();

std::uint32_t process_id();

// The absolute form of a path without consulting the disk, or none when it cannot be made.
std::optional<std::filesystem::path> full_path(const std::filesystem::path& path);

enum class RegistryHive : std::uint8_t { CurrentUser, LocalMachine };
enum class RegistryView : std::uint8_t { Bits32, Bits64 };

// Size of the one buffer a registry read uses; a longer value is not read.
inline constexpr std::size_t kRegistryBufferBytes = 2048;

// The raw bytes (UTF-16LE with its terminating zero, as many as the system reported) of a
// string value, or none when the key, the value or a string of that size is missing.
// Always none on systems without a registry.
std::optional<std::vector<std::uint8_t>> registry_read_string(RegistryHive hive, RegistryView view,
                                                              std::string_view key, std::string_view value);

enum class EntryKind : std::uint8_t { Folder, File };

// `dir` joined with the entry named `name` (ignoring ASCII letter case where the file system
// does not) when that entry exists and is of the wanted kind (links followed); else none.
// A "file" is anything whose metadata can be read and that is not a folder.
std::optional<std::filesystem::path> find_entry(const std::filesystem::path& dir, std::string_view name,
                                                EntryKind kind);

// The program file name of a sibling program: "{stem}.exe" on Windows, the stem elsewhere.
std::string program_file_name(std::string_view stem);

}  // namespace ks::platform
