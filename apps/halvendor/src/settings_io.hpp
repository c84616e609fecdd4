// Loading and writing the shell's settings: finds the settings file (adopting a Documents copy
// beside the program once, writing a fresh portable file for a folder with "saves"), loads the
// table, records the portable save folder as Game.SaveDir, and writes the table back safely
// (a temporary file in the same folder, flushed, then renamed over the old one).
//
// Runs on the event-loop thread, which owns the holder. Messages go to standard error as
// "kestrivane: ..." lines (and so into the game log).
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>

#include "ks/assets/error.hpp"
#include "settings_store.hpp"

namespace halvendor {

// What the shell holds of its settings.
struct SettingsHolder {
    std::optional<std::filesystem::path> own_file;  // --config, or a scenario's private copy
    Settings settings;
};

// The process-wide "HD textures wanted" switch.
extern std::atomic<bool> g_hd_textures;

// The portable save folder for the program folder: exe_dir/saves when it exists, else when the
// portable settings file names it in Game.SaveDir (then it is created).
std::optional<std::filesystem::path> portable_save_folder(
    const std::optional<std::filesystem::path>& exe_dir);

// Loads the holder's settings for a program in `exe_dir`.
void load_settings(SettingsHolder& holder, const std::optional<std::filesystem::path>& exe_dir);

// Writes the holder's table to its file (the own file, else the default settings path) and logs
// the outcome; `exe_dir` decides the default path. A failed write leaves the old file as it was.
void write_settings_file(const SettingsHolder& holder, const std::optional<std::filesystem::path>& exe_dir);

// The safe write itself: temporary name, flush to disk, rename. A symbolic link is written
// through (its target is replaced, the link stays); the file keeps its permission bits.
ks::Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view text);

}  // namespace halvendor
