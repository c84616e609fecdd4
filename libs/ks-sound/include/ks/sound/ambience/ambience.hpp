// The ambience area of the sound library: the ambient sound of a map. Today it holds the ambience
// rows read from "script/sndenvsounds.lua".
//
// The script says which ground textures belong to which ambience collection (grass, snow, swamp
// ...) and which cues a collection plays, how loud, how often, by night only or at any time. It
// is written against two script objects of the retail engine, `EnvSoundCol` and `EnvSoundMgr`. A
// precompiled Lua 4.0 chunk runs in a script state (under the sound scripts' step budget) whose
// host functions only record their arguments; source text is not run at all: the calls are found
// in the text and their arguments parsed declaratively. Loading never fails: whatever cannot be
// understood is skipped, and a script that fails keeps the rows it recorded.
//
// The text scan is bounded by its own work budget (a fixed multiple of the text's length), so a
// crafted text cannot make it quadratic; a scan that runs out keeps what it found and logs a line.
//
// Threads: any thread for the text path; a compiled script runs on the calling thread in a state
// of its own.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ks/assets/byte_reader.hpp"

namespace ks::sound {

struct AmbienceRow {
    static constexpr std::uint8_t kRandomVolume = 1;
    static constexpr std::uint8_t kRandomPan = 2;
    static constexpr std::uint8_t kNightOnly = 4;

    std::string sound;       // ASCII lower case
    std::string collection;  // ASCII lower case
    float volume = 0.0f;
    float chance = 0.0f;
    std::uint8_t flags = 0;
    friend bool operator==(const AmbienceRow&, const AmbienceRow&) = default;
};

struct Ambience {
    std::vector<AmbienceRow> rows;                  // in call (or text) order
    std::map<std::uint16_t, std::string> textures;  // ground texture -> collection; first wins
    friend bool operator==(const Ambience&, const Ambience&) = default;
};

namespace ambience {

inline constexpr std::string_view kScriptPath = "script/sndenvsounds.lua";

Ambience load(Bytes bytes);

// "atmo_snow_loop_wind", "atmo_desert_loop_wind", "atmo_grass_loop_wind" or
// "atmo_swamp_loop_night" for snow, desert, grass and swamp (trimmed, any case); none otherwise.
std::optional<std::string_view> climate_loop(std::string_view collection);

// The ground texture a texture name denotes: "landscape_island_" (any case) followed by three
// digits or a plus sign and two digits, at least 20 bytes in all; none otherwise.
std::optional<std::uint16_t> texture_number(std::string_view name);

}  // namespace ambience
}  // namespace ks::sound
