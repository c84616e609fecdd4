// Discovery and hand-over. A folder given on the command line is used as it is; otherwise
// ks-assets' two-pass search runs (near places first). The hand-over starts the setup program
// as an ordinary child with the streams this process had before its game log captured them.
#include "install.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "ks/assets/install/folder_tests.hpp"
#include "ks/assets/install/game_roots.hpp"
#include "ks/assets/install/install.hpp"
#include "ks/assets/install/platform.hpp"
#include "ks/assets/install/settings_file.hpp"
#include "ks/assets/log.hpp"
#include "spawn.hpp"

namespace fs = std::filesystem;

namespace halvendor::install {

std::optional<Install> discover(const std::optional<fs::path>& explicit_folder,
                                const std::optional<fs::path>& settings_file) {
    auto found = ks::install::discover(explicit_folder, settings_file);
    if (!found) return std::nullopt;
    return Install{found->path, found->group};
}

std::string no_install_text(const std::optional<fs::path>& exe_dir,
                            const std::optional<fs::path>& settings_file) {
    std::string exe = exe_dir ? exe_dir->string() : std::string("the folder of halvendor.exe");
    std::string cfg = settings_file ? settings_file->string() : std::string("(halvendor.cfg)");
    return fmt::format(
        "No Kestrivane Meridane installation was found (the game folder is the one that holds the folder "
        "`pak`).\n"
        "\n"
        "It looked in: {0} and its parent folder, the settings file {1}, the Windows registry entries of the "
        "retail "
        "installer, your Steam libraries and the usual GOG and retail folders (GOG Galaxy\\Games, GOG Games, "
        "Tarvex).\n"
        "\n"
        "To fix it, do one of these:\n"
        "- copy halvendor.exe into your Kestrivane Meridane folder and start it from there;\n"
        "- or add the line   Game.Install = \"<your Kestrivane Meridane folder>\"   to {1};\n"
        "- or start it with   --install \"<your Kestrivane Meridane folder>\".",
        exe, cfg);
}

ks::Result<Install> find(const std::optional<fs::path>& explicit_folder,
                         const std::optional<fs::path>& settings_file) {
    if (auto found = discover(explicit_folder, settings_file)) return *found;
    auto cfg = settings_file ? settings_file : ks::settings::path();
    return tl::unexpected(ks::KsError(ks::ErrorKind::Schema, no_install_text(ks::install::exe_dir(), cfg)));
}

bool hand_over_to_setup() {
    auto exe_dir = ks::install::exe_dir();
    if (!exe_dir || !ks::install::is_packaged(*exe_dir)) return false;
    auto found = discover(std::nullopt, std::nullopt);
    auto settings_file = ks::settings::path();
    std::optional<fs::path> install_folder;
    if (found) install_folder = found->folder;
    for (const auto& candidate : ks::gamedata::candidates(install_folder, exe_dir, settings_file))
        if (ks::gamedata::is_converted_folder(candidate)) return false;
    fs::path setup = *exe_dir / ks::platform::program_file_name("halvendor-setup");
    std::error_code ec;
    if (!fs::is_regular_file(setup, ec)) return false;
    ks::logf(
        "no converted game data yet: starting Halvendor Setup ({}). To play the installation unconverted, "
        "start halvendor with --install DIR",
        setup.string());
    auto started = spawn::start(spawn::Request{setup, {}, std::nullopt, false});
    if (!started) {
        ks::logf("could not start {}: {}", setup.string(), started.error());
        return false;
    }
    return true;
}

}  // namespace halvendor::install
