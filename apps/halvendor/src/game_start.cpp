// Game start: turns the parsed command line into one run. The smoke runner, the scenario
// driver and the interactive game (shell, window, renderer) are not part of the program yet;
// each answers a clear error naming what is missing, after the shared preparation that does
// exist (game options, the converted game folder check, settings, update check, the install
// mount and the install's languages) has run.
#include <cstdio>

#include <fmt/format.h>

#include "game_files.hpp"
#include "game_options.hpp"
#include "install.hpp"
#include "ks/assets/install/folder_tests.hpp"
#include "render_switches.hpp"
#include "settings_apply.hpp"
#include "settings_io.hpp"
#include "start.hpp"
#include "updater.hpp"

namespace halvendor {

ks::Result<void> run_game(const cli::Options& options) {
    std::optional<std::filesystem::path> install, config;
    if (auto v = options.value("install")) install = std::filesystem::path(*v);
    if (auto v = options.value("config")) config = std::filesystem::path(*v);
    auto found = install::find(install, config);
    if (!found) return tl::unexpected(found.error());
    return game_start(options);
}

ks::Result<void> game_start(const cli::Options& options) {
    AudioMode audio = options.has("no-audio") ? AudioMode::Off
                      : options.has("smoke")  ? AudioMode::Smoke
                                              : AudioMode::Normal;
    if (options.has("smoke")) {
        auto steps = options.parse_u64("steps");
        if (!steps) return tl::unexpected(steps.error());
        auto game = GameOptions::parse(options, audio);
        if (!game) return tl::unexpected(game.error());
        return ks::fail(ks::ErrorKind::Unsupported,
                        "--smoke: the smoke passes are not part of this build yet");
    }
    if (options.value("serve") && options.value("scenario"))
        return ks::fail(ks::ErrorKind::Schema, "--serve and --scenario are two sources of steps; pass one");
    if (options.value("serve"))
        return ks::fail(ks::ErrorKind::Unsupported,
                        "--serve: the scenario driver is not part of this build yet");
    if (options.value("scenario"))
        return ks::fail(ks::ErrorKind::Unsupported,
                        "--scenario: the scenario driver is not part of this build yet");
    auto game = GameOptions::parse(options, audio);
    if (!game) return tl::unexpected(game.error());

    // The converted game folder first: every later reader of the game-data folder (the update
    // check's child programs, the loaders) follows the HALVENDOR_GAMEDATA it publishes.
    game_files::check_converted_folder(game->install, game->settings_file);

    // What the shell will own: its settings, the updater, the game files and the languages.
    auto exe_dir = ks::install::exe_dir();
    SettingsHolder settings{game->settings_file, {}};
    load_settings(settings, exe_dir);
    // The window runner's display settings and HDR setting come from the settings file.
    apply_window(settings.settings);
    apply_hdr(settings.settings);
    Updater updater = Updater::create(game->install);
    (void)updater;
    auto mounted = game_files::mount_install(game->install);
    auto languages = game_files::start_languages(game->install, game->corpus, settings.settings,
                                                 mounted ? &mounted->base : nullptr);
    (void)languages;

    auto width = options.parse_u32("width");
    if (!width) return tl::unexpected(width.error());
    auto height = options.parse_u32("height");
    if (!height) return tl::unexpected(height.error());
    auto max_frames = options.parse_u64("max-frames");
    if (!max_frames) return tl::unexpected(max_frames.error());
    return ks::fail(
        ks::ErrorKind::Unsupported,
        "the interactive game is not part of this build yet: it needs the shell, the window and the "
        "renderer (install {})",
        game->install.string());
}

}  // namespace halvendor
