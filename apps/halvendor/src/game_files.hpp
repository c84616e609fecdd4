// The game start's checks and mounts of the game files, in the order the start runs them:
// 1. the converted ("curated") game folder check, which publishes HALVENDOR_GAMEDATA in the
//    switch table and warns about stale converter stamps and old-plan HD grounds;
// 2. (the caller loads and applies the settings)
// 3. the install mount for the run, or the note that loose files are read;
// 4. the languages of the install, as the shell takes them at its start: the language the
//    install was made for, the installed speech languages, the interface languages with font
//    sheets of their own; the process-wide language state set from them and the settings; and
//    the speech of a chosen language other than the install's, mounted into an index of its own.
//
// Every line goes to standard error (the game log); none of these stops the game. Called on
// the main thread during the game start; the results belong to the caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "ks/assets/archive/install_mount.hpp"
#include "ks/assets/archive/vfs.hpp"
#include "ks/assets/install/game_folder_check.hpp"
#include "settings_store.hpp"

namespace halvendor::game_files {

// Step 1, measuring HD figures against the retail meshes of the install.
ks::install::ConvertedFolderCheck check_converted_folder(
    const std::filesystem::path& install, const std::optional<std::filesystem::path>& settings_file);

// Step 3: the install's archives (the run's asset layers are empty until mods can be mounted);
// none when they cannot be mounted, after a note with the reason (the archive's own error) and
// the loose-files note.
std::optional<ks::mount::InstallMount> mount_install(const std::filesystem::path& install);

struct InstallLanguages {
    std::uint8_t install_language = 1;    // from sound/speech/langid.lua, English when unknown
    std::uint32_t speech = 0;             // installed speech languages (mask)
    std::uint32_t fonts = 0;              // languages whose font sheets are present (mask)
    std::uint8_t speech_language = 1;     // the speech language chosen for the run
    std::optional<ks::Vfs> speech_index;  // its speech, when it is not the install's language
};

// Whether the interface font sheet `sheet` is among the install's interface images: a file
// "<sheet>.<image ending>" (any letter case) in the install's extra font folders
// (languages/rus, languages/pol) or anywhere in its mounted sources.
bool has_font_sheet(const std::filesystem::path& install, const ks::Vfs* base, std::string_view sheet);

// Step 4. `second` is the optional second data folder of the run.
InstallLanguages start_languages(const std::filesystem::path& install,
                                 const std::optional<std::filesystem::path>& second, const Settings& settings,
                                 const ks::Vfs* base);

}  // namespace halvendor::game_files
