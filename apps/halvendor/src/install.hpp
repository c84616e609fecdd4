// The game start's side of install discovery: the install a run uses, the plain "no install"
// report, and the hand-over to the setup program when a packaged install is started without
// arguments and without converted data. The candidate search itself is ks-assets'.
//
// No state; called on the main thread during start-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "ks/assets/error.hpp"

namespace halvendor::install {

struct Install {
    std::filesystem::path folder;
    std::uint8_t source = 0;  // the candidate group: 0 given, 1 KESTRIVANE_INSTALL, 2 beside the exe, ...
};

std::optional<Install> discover(const std::optional<std::filesystem::path>& explicit_folder,
                                const std::optional<std::filesystem::path>& settings_file);

// The install, or a schema error that says where it looked and how to fix it.
ks::Result<Install> find(const std::optional<std::filesystem::path>& explicit_folder,
                         const std::optional<std::filesystem::path>& settings_file);

// The "no install" text for the program's folder and the settings file.
std::string no_install_text(const std::optional<std::filesystem::path>& exe_dir,
                            const std::optional<std::filesystem::path>& settings_file);

// True when the setup program was started and this run must end.
bool hand_over_to_setup();

}  // namespace halvendor::install
