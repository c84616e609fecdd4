// The save folders of a scenario run: where its saves go and which folders its save list reads.
// A scenario run never reads or writes the player's own saves: without --save-dir its saves go
// to a folder of its own under the run root, and its save list reads only that folder and the
// install's "save" folder.
//
// Called by the game start on the main thread, before the window opens.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "game_options.hpp"
#include "ks/assets/error.hpp"

namespace halvendor::scenario {

// The folder a scenario's saves go to: `explicit_dir` when it is given and not blank, else the
// run folder "scenario-saves" (`run_dir::resolve`) joined with the scenario's name made safe.
ks::Result<std::filesystem::path> save_dir(const std::filesystem::path& cwd,
                                           const std::optional<std::string>& run_dir,
                                           const std::optional<std::string>& explicit_dir,
                                           std::string_view name);

// Completes the save fields of `game` for the scenario `name`: save_dir, when not set, becomes
// save_dir() for the working directory and --run-dir (created with its parents); save_sources,
// when not set, the install's "save" folder. Both are registered as the save list's folders and
// logged. Errors: the working directory cannot be read ("no working directory: {}"), a refused
// --run-dir, a save folder that cannot be created (its path and the system's reason).
ks::Result<void> save_folders(std::string_view name, const cli::Options& options, GameOptions& game);

}  // namespace halvendor::scenario
