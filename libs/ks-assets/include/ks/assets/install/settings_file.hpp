// Where the settings file "halvendor.cfg" lives, single-key reads from it, and the per-user
// folders (per-user data, logs, the portable save folder).
//
// The full settings table belongs to the options code; this is the light reader used before
// that table is loaded: install discovery reads Game.Install, the converted game folder search
// Game.Gamedata, the portable save test Game.SaveDir and the update check
// Update.InstallAutomatically. Per-user folders on Linux: the Windows variables when they are
// set (LOCALAPPDATA, USERPROFILE), else XDG_DATA_HOME, else ~/.local/share, and ~/Documents.
//
// No state; every call reads the environment and the disk afresh. Any thread may call these.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ks/assets/error.hpp"

namespace ks {

// Where the settings live.
struct SettingsLocation {
    struct File {  // use this file; it need not exist yet
        std::filesystem::path path;
        friend bool operator==(const File&, const File&) = default;
    };
    struct Adopt {  // no portable file yet, but a Documents one: copy it over before use
        std::filesystem::path portable;
        std::filesystem::path documents;
        friend bool operator==(const Adopt&, const Adopt&) = default;
    };
    struct Documents {  // no portable place is known: use the Documents file
        std::filesystem::path path;
        friend bool operator==(const Documents&, const Documents&) = default;
    };
    std::variant<File, Adopt, Documents> where;
    friend bool operator==(const SettingsLocation&, const SettingsLocation&) = default;
};

namespace settings {

// The two comment lines that open a freshly written portable settings file.
inline constexpr std::string_view kPortableHeader =
    "# Halvendor settings - this copy keeps everything in its own folder.\n"
    "# The options dialog writes this file; the keys are documented in docs/CONFIG-REFERENCE.md.\n";

// home / "Documents" / "Halvendor" / "halvendor.cfg", home being USERPROFILE, else HOME.
std::optional<std::filesystem::path> documents_path();

std::optional<SettingsLocation> choose_location(const std::optional<std::filesystem::path>& base,
                                                const std::optional<std::filesystem::path>& explicit_file,
                                                const std::optional<std::filesystem::path>& documents);

// The location rule for a program folder (the per-user folder for a packaged install).
std::optional<SettingsLocation> locate(const std::optional<std::filesystem::path>& exe_dir,
                                       const std::optional<std::filesystem::path>& explicit_file);

// The settings file in use by default: HALVENDOR_CONFIG when set, else by `locate`.
std::optional<std::filesystem::path> path();

std::filesystem::path portable_path(const std::filesystem::path& dir);

// The first non-empty value of `key` (ASCII letter case ignored) in a UTF-8 settings file;
// none when the file cannot be read or is not valid UTF-8.
std::optional<std::string> read_key(const std::filesystem::path& file, std::string_view key);
std::optional<std::string> find_key(std::string_view text, std::string_view key);

// Update.InstallAutomatically of dir/halvendor.cfg: false only for 0, no, off, false.
bool update_auto_install(const std::filesystem::path& dir);

// Copies the Documents settings file to the portable place (replacing a file there).
Result<std::filesystem::path> adopt_file(const std::filesystem::path& portable,
                                         const std::filesystem::path& documents);

// Writes a fresh portable settings file in dir naming dir/saves (created); none when
// dir/halvendor.cfg exists already. A folder path holding a double quote or a line break
// cannot be written as a settings value and is refused before anything is created.
Result<std::optional<std::filesystem::path>> write_portable_file(const std::filesystem::path& dir);

// dir/saves when the settings file's Game.SaveDir names that folder.
std::optional<std::filesystem::path> names_portable_saves(const std::filesystem::path& dir,
                                                          const std::filesystem::path& settings_file);

}  // namespace settings

namespace paths {

// The per-user data folder: LOCALAPPDATA/Halvendor, else XDG_DATA_HOME/Halvendor, else
// HOME/.local/share/Halvendor. The one answer for it: every per-user path (the settings of a
// packaged install, the logs, the converted game data, tuning.conf) is built from this.
std::filesystem::path user_data_dir();

// dir/saves when that is an existing folder.
std::optional<std::filesystem::path> portable_saves_dir(const std::optional<std::filesystem::path>& dir);

// The form in which two paths are compared: absolute without touching the disk, else
// canonical, else as given.
std::filesystem::path absolute_or_canonical(const std::filesystem::path& path);

// Creates dir and probes it with an empty file; false on any failure.
bool is_writable_dir(const std::filesystem::path& dir);

// HALVENDOR_LOG_DIR, else "logs" beside the program when writable, else the per-user "logs".
std::filesystem::path log_dir(const std::optional<std::filesystem::path>& exe_dir);
std::filesystem::path choose_log_dir(const std::optional<std::filesystem::path>& exe_dir,
                                     const std::optional<std::filesystem::path>& from_env,
                                     const std::filesystem::path& user_dir, bool writable);

}  // namespace paths

}  // namespace ks
