// The music choice and the music player.
//
// The game reports a `MusicSituation` (in a menu or in game, the map, a requested track, the
// location tracks, the time of day, a movie) and queues events (a fresh map, a cutscene, a death).
// At each step the player notices that its track has ended, waits out its own pauses (holds after
// a start or a failure, a 2000 ms gap after a track ended), chooses a track (the candidates of the
// situation and the events, minus those whose type must mind the gap, by type priority then id),
// has the mixer handle prepare the track's clip, applies a transition when the library has one,
// and starts the new voice, fading or cutting the old one. It never blocks: while a clip is still
// being decoded it keeps its choice and tries again at the next step. It writes no log lines.
//
// All clock values are milliseconds of the sound system's music clock; every addition and
// subtraction saturates. Choices repeat from run to run: every draw comes from one random state
// seeded with the sound system's seed word.
//
// Ownership: the sound system owns the player and steps it on the game thread; the player holds
// no lock across a step (each mixer-handle operation locks the mixer for its own duration).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "ks/sound/clip/mixer_handle.hpp"
#include "ks/sound/music/music.hpp"

namespace ks::sound {

// What the game reports to the music player.
struct MusicSituation {
    std::vector<std::uint8_t> events;  // codes not yet consumed, oldest first
    std::optional<std::string> map;    // "map\campaign\" and the map's file name, lower case
    std::optional<std::uint32_t> requested_track;
    std::optional<std::uint32_t> location_opener;
    std::uint32_t location_loop = 0;  // meaningful only with location_opener
    float time_of_day = 0.5f;
    bool in_game = false;
    bool movie = false;
    bool suppress_map_music = false;
    bool use_map_plain = true;
    friend bool operator==(const MusicSituation&, const MusicSituation&) = default;
};

// Event codes: 0 a freshly loaded map, 1 the opener whatever its wait flag, 2 a death, 3 and
// above the opener of a map that waits for its cutscene.
inline constexpr std::uint8_t kMusicEventMapLoaded = 0;

struct MusicChoice {
    std::uint32_t track = 0;
    bool interrupt = false;
    friend bool operator==(const MusicChoice&, const MusicChoice&) = default;
};

class MusicPlayer {
  public:
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Playing {
        VoiceId voice = 0;
        std::int64_t start = 0;  // the clock time of the track's position 0
        std::int64_t length = 0;
        std::uint32_t track = 0;
        friend bool operator==(const Playing&, const Playing&) = default;
    };
    using State = std::variant<Idle, Playing>;

    // How long the player waits after a start without transition or a failure, after a
    // transition plan's start, and after a track ended by itself.
    static constexpr std::int64_t kHoldMs = 1000;
    static constexpr std::int64_t kEndedGapMs = 2000;
    // A change is decided at the earliest this long before the playing track's end.
    static constexpr std::int64_t kChangeLeadMs = 15000;
    // The plain track of a map without a record of its own.
    static constexpr std::uint32_t kDefaultPlainTrack = 33;

    MusicPlayer(MusicLibrary library, std::uint64_t seed);

    // The track the situation and the events call for, and whether it may cut off the playing
    // track; none when no candidate qualifies. playing_type_start is the last start time of the
    // playing track's type.
    static std::optional<MusicChoice> choose(const MusicLibrary& library, const MusicSituation& situation,
                                             std::span<const std::uint8_t> events,
                                             std::optional<std::uint32_t> playing,
                                             std::optional<std::int64_t> playing_type_start, std::int64_t now,
                                             MusicRandom& random);

    // One step at clock time now.
    void update(std::int64_t now, MixerHandle& mixer);

    // Replaces the situation; the events not yet taken stay, the new ones queue behind them.
    void set_situation(MusicSituation situation);
    void add_event(std::uint8_t code);

    const State& state() const { return playing_; }
    std::optional<std::uint32_t> playing_track() const;
    std::optional<std::int64_t> gap() const { return gap_; }
    const MusicLibrary& library() const { return library_; }
    const MusicSituation& situation() const { return situation_; }
    std::optional<MusicChoice> pending() const { return pending_; }
    std::uint64_t random_state() const { return random_.state; }
    std::int64_t change_after() const { return change_after_; }
    std::int64_t hold_until() const { return hold_until_; }
    const std::map<std::string, std::int64_t>& type_starts() const { return type_starts_; }

  private:
    State playing_ = Idle{};
    std::optional<std::int64_t> gap_;
    MusicLibrary library_;
    MusicSituation situation_;
    std::optional<MusicChoice> pending_;
    MusicRandom random_;
    std::int64_t change_after_ = 0;
    std::int64_t hold_until_ = 0;
    std::map<std::string, std::int64_t> type_starts_;
};

}  // namespace ks::sound
