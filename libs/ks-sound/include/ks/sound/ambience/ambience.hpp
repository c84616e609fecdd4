// The ambience area of the sound library: the ambient sound of a map — the ambience rows read from
// "script/sndenvsounds.lua", and the state that draws a map's ambient one-shots tick by tick
// (`AmbienceState`, below).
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

// One ground texture of a map, as the map's loader weighed it.
struct GroundShare {
    std::string collection;  // the collection the texture belongs to
    std::uint16_t texture = 0;
    std::uint32_t weight = 0;  // accumulated over the sampled ground
};

// A ground texture whose collection has one-shot rows.
struct ActiveCollection {
    std::string name;
    std::vector<AmbienceRow> rows;  // the collection's rows that are no loops
    float weight = 0.0f;            // the texture's share of the sampled ground, percent
    std::uint16_t texture = 0;
};

struct AmbienceShot {
    std::string cue;
    float volume = 0.0f;
    float pan = 0.0f;  // -1 left to 1 right
    friend bool operator==(const AmbienceShot&, const AmbienceShot&) = default;
};

// The ambient one-shots of a map. Built once when the play scene takes the map, from the ground
// shares, the rows of the map's dominant collection and a seed derived from that collection's
// name; asked once per simulation tick (dt 0.1 s) which one-shots to start. Every 0.1 s of
// accumulated time is one pass over the collections: a row is drawn, a chance test against the
// collection's share decides whether it plays (night-only rows need the night), and its volume and
// pan are drawn when its flags say so. Three 32-bit linear congruential generators (row, chance,
// shape) make it deterministic: equal inputs, seeds and ticks give equal shots. It plays nothing
// itself.
//
// Belongs to the play scene on the game thread.
class AmbienceState {
  public:
    static constexpr float kStep = 0.1f;

    AmbienceState(const std::vector<GroundShare>& shares, const std::vector<AmbienceRow>& rows,
                  std::uint64_t seed);

    // The shots of every whole step in dt (carried over between calls); nothing, and no change, for
    // a dt that is not a positive finite number.
    std::vector<AmbienceShot> tick(float dt, bool night);

    // Rows over all active collections.
    std::uint64_t source_count() const;
    // The summed weight of the collections named like the trimmed name (ASCII case ignored); -0.0
    // without a match.
    float share(std::string_view name) const;

    const std::vector<ActiveCollection>& collections() const { return collections_; }
    float accumulated() const { return accumulated_; }
    std::uint32_t pick_state() const { return pick_; }
    std::uint32_t gate_state() const { return gate_; }
    std::uint32_t shape_state() const { return shape_; }

  private:
    std::vector<ActiveCollection> collections_;  // in ascending texture number
    std::uint32_t pick_ = 0;
    std::uint32_t gate_ = 0;
    std::uint32_t shape_ = 0;
    float accumulated_ = 0.0f;
};

}  // namespace ks::sound
