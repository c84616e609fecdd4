// The converted game folder (the setup program's output, marked by "halvendor-setup.json" or
// its texture and model folders) and the roots of a game folder: the folder itself and the
// retail install its install manifest names, from which the "data" and "script" folders are
// picked.
//
// Fixed names inside these folders ("halvendor-setup.json", "textures", "textures_hd",
// "models_hd", "data", "script") are found in any letter case (see platform.hpp).
//
// Nothing here fails or writes; every call reads the environment and the disk afresh. A
// GameRoots is a plain value owned by its user. Any thread may call these.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

namespace gamedata {

bool is_converted_folder(const std::filesystem::path& folder);

// HALVENDOR_NO_PER_USER_GAMEDATA set to any non-empty value.
bool per_user_disabled();

// The ranked candidates: HALVENDOR_GAMEDATA, the settings file's Game.Gamedata, the program's
// folder and the install (each when converted itself, and its "gamedata" subfolder in any
// case), then the per-user "gamedata" folder. Repeats are kept; entries need not exist.
std::vector<std::filesystem::path> candidates(const std::optional<std::filesystem::path>& install,
                                              const std::optional<std::filesystem::path>& exe_dir,
                                              const std::optional<std::filesystem::path>& settings_file);

// The first candidate that is an existing folder.
std::optional<std::filesystem::path> find(const std::optional<std::filesystem::path>& install,
                                          const std::optional<std::filesystem::path>& exe_dir,
                                          const std::optional<std::filesystem::path>& settings_file);

}  // namespace gamedata

namespace install {

// The "install" member of folder/halvendor-setup.json, else of folder/gamedata/halvendor-setup.json
// (the first that exists decides); none when it is missing, not text or blank.
std::optional<std::string> manifest_install(const std::filesystem::path& folder);

// primary/name when it can be listed as a folder, else secondary/name when that can, else primary/name.
std::filesystem::path pick_subfolder(const std::filesystem::path& primary,
                                     const std::optional<std::filesystem::path>& secondary,
                                     std::string_view name);

}  // namespace install

struct GameRoots {
    std::filesystem::path folder;                  // the game folder the run plays from
    std::optional<std::filesystem::path> install;  // the retail install its manifest names

    static GameRoots for_folder(const std::filesystem::path& folder);

    std::filesystem::path data_dir() const;
    std::filesystem::path script_dir() const;
    // Whether the subfolder `name` is taken from the retail install.
    bool from_install(std::string_view name) const;
};

}  // namespace ks
