// Mounting an install for a run: the install's own archives (its pak folder or base archive,
// and patches) and, on top of them, the run's asset layers in a Vfs of their own.
//
// The asset layers come from the run's load plan (converted data, HD trees, mods in load
// order), which lives above this library: the caller passes the mounting step in, and it
// answers the notes it wants logged. The result belongs to the caller, which keeps it as the
// run's game-file source; it is read-only once built.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ks/assets/archive/vfs.hpp"
#include "ks/assets/error.hpp"

namespace ks::mount {

struct InstallMount {
    std::filesystem::path install;
    Vfs assets;  // the run's asset layers
    Vfs base;    // the install's pak archives or base archive, with its patches
};

// Mounts the plan's asset layers into the index and answers its notes.
using AssetLayers = std::function<std::vector<std::string>(Vfs& assets)>;

// The error when the install has neither a pak folder nor a base archive, or when one of its
// sources fails to open (the archive's own parse error); the caller then reads loose files.
// Each note of the asset layers is written on standard error as "kestrivane: mods: {}".
Result<InstallMount> open_install(const std::filesystem::path& install, const AssetLayers& layers);

// What the start-up logs when open_install fails, after the error itself.
inline constexpr std::string_view kLooseFilesNote =
    "kestrivane: note: the install's paks are not mounted; reading loose files";

}  // namespace ks::mount
