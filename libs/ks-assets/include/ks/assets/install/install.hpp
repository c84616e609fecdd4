// The install area of the asset library: finding things on this machine — install discovery
// (this header) over the platform layer and the switch table, Steam libraries, the settings
// file and per-user folders, game roots and the converted game folder with its start-up
// checks and converter stamps, and the update records the programs share.
//
// Install discovery: finds the retail game folder (the one holding "pak" or "base.hvpak")
// without asking the user.
//
// Candidates come in seven ranked groups: 0 the folder named by the caller, 1 the folder named
// by the environment, 2 the folders beside the program, 3 the settings file's Game.Install,
// 4 registry records, 5 Steam libraries, 6 the usual store and publisher folders. Repeats are
// dropped by path key (the first place stays). The near groups 0-3 are tried alone first, so
// a program placed in or beside the game folder never reads the registry, Steam or the system's
// program folders.
//
// Discovery never fails and writes nothing: whatever cannot be read is skipped. No state; any
// thread may call these functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ks {

struct InstallSearch {
    std::optional<std::filesystem::path> explicit_dir;   // group 0
    std::optional<std::filesystem::path> from_env;       // group 1
    std::optional<std::filesystem::path> exe_dir;        // group 2; the running program's folder when absent
    std::optional<std::filesystem::path> settings_file;  // group 3
    bool steam = false;                                  // group 5
    bool system_wide = false;                            // groups 4 and 6
};

struct InstallCandidate {
    std::filesystem::path path;
    std::uint8_t group = 0;
    friend bool operator==(const InstallCandidate&, const InstallCandidate&) = default;
};

namespace install {

// How the start-up logs where a candidate came from ("--install", "KESTRIVANE_INSTALL", ...).
std::string_view group_label(std::uint8_t group);

// The two-pass search: groups 0-3 first, then all groups.
std::optional<InstallCandidate> search(const InstallSearch& search);

// The start-up's search: a folder named on the command line is the answer at once (group 0,
// untested); otherwise KESTRIVANE_INSTALL, the program's folder, the given settings file (else
// the default one), Steam and the system-wide places.
std::optional<InstallCandidate> discover(const std::optional<std::filesystem::path>& command_line,
                                         const std::optional<std::filesystem::path>& settings_file);

// One gathering; `near_only` limits it to groups 0-3. HALVENDOR_LOCAL_INSTALL_ONLY=1 keeps
// groups 4-6 out in any case.
std::vector<InstallCandidate> gather_candidates(const InstallSearch& search, bool near_only);

// Appends (path, group) unless a folder with the same path key is listed already.
void add_candidate(std::vector<InstallCandidate>& list, std::unordered_set<std::string>& seen,
                   const std::filesystem::path& path, std::uint8_t group);

// The Steam app number a game folder declares ("steam_appid.txt", else "<N>_install.vdf").
std::optional<std::uint32_t> steam_app_id(const std::filesystem::path& folder);

// The folders named by the registry records of the retail editions and the store.
std::vector<std::filesystem::path> registry_candidates();

// Game folders inside the store and publisher folders under the system roots
// (ProgramFiles(x86), ProgramFiles, ProgramW6432, SystemDrive).
std::vector<std::filesystem::path> store_folder_candidates();
std::vector<std::filesystem::path> scan_store_folders(const std::vector<std::filesystem::path>& roots);

}  // namespace install

}  // namespace ks
