// The music area of the sound library: the music library read from the install's music scripts
// (this header), its transitions and their plans (transition.hpp), and the music choice and the
// music player that keep music going (player.hpp).
//
// The music library: the catalogue from which the music player chooses what plays — the tracks,
// the track types with their priorities and interrupt rules, the music of each map, the location
// tracks of each map, and the transitions between tracks. It is filled once per sound set-up: each
// call of the track script ("SndAddTrack", "SndAddTrackType", "SndDefineMapPlain",
// "SndDefineLocationTrack") and of the transition script ("SndAddTransition") reaches it as a
// function name and a map of named fields, whether the script was read as text (the stream
// reader) or run as a precompiled chunk. A call whose required field is missing or of the wrong
// kind, or that passes a limit, is ignored without a message.
//
// Ownership: a plain value. It is filled on the game thread, then moved into the music player,
// which only reads it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ks/sound/music/transition.hpp"
#include "ks/sound/stream/stream.hpp"

namespace ks::sound {

// The music random source: one SplitMix64 state. The choice, the transition choice and the
// picks of a track type all draw from it, in the order in which they run.
struct MusicRandom {
    std::uint64_t state = 0;
    // One SplitMix64 step taken modulo n (n = 0 counts as 1).
    std::uint64_t below(std::uint64_t n);
};

struct MusicTrack {
    std::string file;  // as written; its last path part names the sound file
    std::string type_name;
    std::uint32_t id = 0;
    float volume = 1.0f;  // not negative
    friend bool operator==(const MusicTrack&, const MusicTrack&) = default;
};

struct TrackType {
    std::optional<std::int64_t> mind_the_gap;  // ms
    std::string name;
    std::set<std::string> interrupts;  // type names, sorted by bytes
    std::int32_t priority = 0;
    friend bool operator==(const TrackType&, const TrackType&) = default;
};

struct MapMusic {
    std::string map;  // the map key
    std::optional<std::uint32_t> opener;
    std::optional<std::uint32_t> plain;
    bool opener_wait_for_cutscene = false;
    friend bool operator==(const MapMusic&, const MapMusic&) = default;
};

struct LocationTrack {
    std::string map;  // as written
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t radius = 0;
    std::uint32_t opener_id = 0;
    std::uint32_t loop_id = 0;
    friend bool operator==(const LocationTrack&, const LocationTrack&) = default;
};

// A map text trimmed of white space with A-Z lowered; other bytes stay.
std::string music_map_key(std::string_view map);
// The last part of a file path (after the last "/" or "\"), trimmed, A-Z lowered.
std::string music_file_key(std::string_view path);

struct MusicLibrary {
    static constexpr std::size_t kMaxTransitions = 8192;
    static constexpr std::size_t kMaxTrackTypes = 256;
    static constexpr std::size_t kMaxTracks = 4096;
    static constexpr std::size_t kMaxLocationTracks = 8192;  // per map
    static constexpr std::size_t kMaxInterrupts = 64;        // list items examined

    // Applies one call of "SndAddTrack", "SndAddTrackType", "SndDefineMapPlain" or
    // "SndDefineLocationTrack" (names compared exactly); answers whether the name was one of them.
    bool call(std::string_view function, const StreamFields& fields);
    // The track script through the stream reader, every call through call(); a reader error
    // fails the load.
    Result<void> read_tracks_script(std::string_view text, bool addon_installed, bool addon2_installed);
    // The transition script through the stream reader (both add-on flags set): each
    // "SndAddTransition" is appended until the list is full, then the rest of the script is
    // ignored. A reader error appends nothing.
    Result<void> read_transitions_script(std::string_view text);
    // The host-function form of "SndAddTransition": ignored when the list is full.
    void add_transition(const StreamFields& fields);

    const MusicTrack* track(std::uint32_t id) const;
    const TrackType* type_of(std::uint32_t track_id) const;
    // Ids of the tracks of the type (exact name), ascending.
    std::vector<std::uint32_t> tracks_of_type(std::string_view type_name) const;
    // One of those ids by one draw of the random source; none (and no draw) when there is none.
    std::optional<std::uint32_t> pick_track_of_type(std::string_view type_name, MusicRandom& random) const;
    // True when some transition leads from the track's file to itself (by file key).
    bool has_self_transition(std::uint32_t id) const;
    // The transition for a change from the playing to the chosen track (see the music choice).
    const MusicTransition* find_transition(std::uint32_t playing, std::uint32_t chosen, bool interrupt,
                                           std::int64_t elapsed, MusicRandom& random) const;

    std::vector<MusicTransition> transitions;
    std::map<std::string, TrackType> track_types;
    std::map<std::uint32_t, MusicTrack> tracks;
    std::map<std::string, MapMusic> map_music;
    std::map<std::string, std::vector<LocationTrack>> location_tracks;

    friend bool operator==(const MusicLibrary&, const MusicLibrary&) = default;
};

}  // namespace ks::sound
