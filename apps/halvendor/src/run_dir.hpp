// Run folders: every folder a test or scenario run writes into lies under the working
// directory, either below the folder the player named with --run-dir (relative, never climbing
// out) or below ".halvendor-runs" with a default name made safe for a folder name.
//
// Pure functions of their arguments (nothing is created here); any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ks/assets/error.hpp"

namespace halvendor::run_dir {

// The name with every character other than an ASCII letter, a digit, "_" or "-" replaced by
// "-"; "run" for an empty name.
std::string safe_name(std::string_view name);

// The run folder for `cwd`: with a --run-dir text that is not blank, cwd joined with its parts
// (split at "/" and "\"; empty and "." parts dropped); an absolute text ("/" or "\" first, or a
// drive letter) and a ".." part are refused with a schema error. Without it,
// cwd/.halvendor-runs/<safe_name(default_name)>.
ks::Result<std::filesystem::path> resolve(const std::filesystem::path& cwd,
                                          const std::optional<std::string>& run_dir,
                                          std::string_view default_name);

}  // namespace halvendor::run_dir
