// GameOptions: everything one run of the game takes from its command line, handed whole to the
// shell, the smoke runner and the scenario driver. Built once by `GameOptions::parse` on the
// main thread; a plain value afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cli.hpp"
#include "ks/assets/error.hpp"

namespace halvendor {

enum class AudioMode : std::uint8_t { Normal = 0, Smoke = 1, Off = 2 };

// The tuning file choice: a named file, the default search, or none at all.
struct TuningChoice {
    struct File {
        std::filesystem::path path;
        friend bool operator==(const File&, const File&) = default;
    };
    struct Default {
        friend bool operator==(const Default&, const Default&) = default;
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    std::variant<Default, File, None> choice;
    friend bool operator==(const TuningChoice&, const TuningChoice&) = default;
};

struct HudShot {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool flag = false;  // the item ended in "r"
    friend bool operator==(const HudShot&, const HudShot&) = default;
};

struct GameOptions {
    std::filesystem::path install;
    std::optional<std::filesystem::path> settings_file;
    std::optional<std::filesystem::path> corpus;
    std::optional<std::filesystem::path> map;
    bool border_scroll = true;
    TuningChoice tuning;
    bool art = true;
    bool autostart = false;
    bool tutorial = false;
    bool talk = false;
    std::uint32_t talk_npc = 3260;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> hero_cell;
    std::optional<std::vector<std::uint16_t>> hero_spells;
    std::optional<std::string> run_dir;
    std::optional<std::filesystem::path> load;
    std::optional<std::filesystem::path> save_dir;
    std::optional<std::vector<std::filesystem::path>> save_sources;
    std::optional<std::uint64_t> save_at;
    bool reload = false;
    bool no_scripts = false;
    bool loot = false, feedback = false, xp = false, rts = false, cast = false, effects = false,
         stress = false, quests = false;
    std::vector<HudShot> hud_shots;
    bool charwin = false;
    std::uint32_t charwin_width = 1920;
    std::uint32_t charwin_height = 1080;
    bool shot = false;
    bool cutscene = false;
    bool cloak = true;
    AudioMode audio_mode = AudioMode::Normal;

    // Reads the command line; discovers the install when --install is not given (logging
    // where it was found). Malformed numbers are refused with a schema error naming the option.
    static ks::Result<GameOptions> parse(const cli::Options& options, AudioMode audio_mode);
};

// "--{name} expects X,Y cells, got '{text}'" unless the text is two u16 numbers split by ",".
ks::Result<std::pair<std::uint16_t, std::uint16_t>> parse_cell(std::string_view name, std::string_view text);

}  // namespace halvendor
