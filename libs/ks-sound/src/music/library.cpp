// The music library: one handler per track-script function, a table from function name to
// handler, the two text readers over the stream reader, and the queries the music choice asks.
// Handlers read their fields by the library's rules (integer, track id, 32-bit integer, text) and
// ignore a call quietly when a required field is missing or a limit is reached.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "ks/sound/music/music.hpp"
#include "music/music_values.hpp"
#include "text_scan.hpp"

namespace ks::sound {
namespace {

namespace mv = music_values;

std::string trimmed_lower(std::string_view text) {
    return text_scan::ascii_lower(text_scan::trim(text));
}

std::optional<std::uint32_t> track_id(const StreamFields& fields, const char* name) {
    auto v = mv::integer_field(fields, name);
    if (!v || *v < 0 || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

std::optional<std::int32_t> int32_field(const StreamFields& fields, const char* name) {
    auto v = mv::integer_field(fields, name);
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

void add_track(MusicLibrary& lib, const StreamFields& fields) {
    if (lib.tracks.size() >= MusicLibrary::kMaxTracks) return;
    auto id = track_id(fields, "Id");
    auto file = mv::text_field(fields, "File");
    auto type = mv::text_field(fields, "Type");
    if (!id || !file || !type || !lib.track_types.contains(*type)) return;
    float volume = 1.0f;
    if (const StreamValue* v = mv::field(fields, "Volume")) {
        if (auto f = mv::finite_f32(*v); f && *f >= 0.0f) volume = *f + 0.0f;  // -0 counts as 0
    }
    lib.tracks.insert_or_assign(*id, MusicTrack{std::move(*file), std::move(*type), *id, volume});
}

void add_track_type(MusicLibrary& lib, const StreamFields& fields) {
    if (lib.track_types.size() >= MusicLibrary::kMaxTrackTypes) return;
    auto name = mv::text_field(fields, "Name");
    if (!name) return;
    TrackType type;
    type.name = *name;
    if (const StreamValue* v = mv::field(fields, "Interrupts"); v && v->is_table()) {
        const auto& items = v->table().items;
        const std::size_t n = std::min(items.size(), MusicLibrary::kMaxInterrupts);
        for (std::size_t i = 0; i < n; ++i)
            if (items[i].is_text()) type.interrupts.insert(items[i].text);
    }
    type.priority = int32_field(fields, "Priority").value_or(0);
    type.mind_the_gap = mv::integer_field(fields, "MindTheGap");
    lib.track_types.insert_or_assign(std::move(*name), std::move(type));
}

void define_map_plain(MusicLibrary& lib, const StreamFields& fields) {
    auto map = mv::text_field(fields, "Map");
    if (!map) return;
    auto known = [&](const char* name) -> std::optional<std::uint32_t> {
        auto id = track_id(fields, name);
        if (id && lib.tracks.contains(*id)) return id;
        return std::nullopt;
    };
    MapMusic record;
    record.map = music_map_key(*map);
    record.opener = known("OpenerId");
    record.plain = known("PlainId");
    record.opener_wait_for_cutscene = mv::integer_field(fields, "OpenerWaitForCutscene").value_or(0) != 0;
    lib.map_music.insert_or_assign(record.map, std::move(record));
}

void define_location_track(MusicLibrary& lib, const StreamFields& fields) {
    auto map = mv::text_field(fields, "Map");
    auto opener = track_id(fields, "OpenerId");
    auto loop = track_id(fields, "LoopId");
    auto x = int32_field(fields, "X");
    auto y = int32_field(fields, "Y");
    auto radius = int32_field(fields, "Radius");
    if (!map || !opener || !loop || !x || !y || !radius) return;
    auto& list = lib.location_tracks[music_map_key(*map)];
    if (list.size() >= MusicLibrary::kMaxLocationTracks) return;
    list.push_back({std::move(*map), *x, *y, *radius, *opener, *loop});
}

using Handler = void (*)(MusicLibrary&, const StreamFields&);
constexpr std::array<std::pair<std::string_view, Handler>, 4> kHandlers = {{
    {"SndAddTrack", add_track},
    {"SndAddTrackType", add_track_type},
    {"SndDefineMapPlain", define_map_plain},
    {"SndDefineLocationTrack", define_location_track},
}};

}  // namespace

std::uint64_t MusicRandom::below(std::uint64_t n) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return z % (n == 0 ? 1 : n);
}

std::string music_map_key(std::string_view map) {
    return trimmed_lower(map);
}

std::string music_file_key(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return trimmed_lower(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool MusicLibrary::call(std::string_view function, const StreamFields& fields) {
    for (const auto& [name, handler] : kHandlers) {
        if (name != function) continue;
        handler(*this, fields);
        return true;
    }
    return false;
}

Result<void> MusicLibrary::read_tracks_script(std::string_view text, bool addon_installed,
                                              bool addon2_installed) {
    auto calls = stream_script::read(text, addon_installed, addon2_installed);
    if (!calls) return fail(std::move(calls.error()));
    for (const auto& c : *calls) call(c.name, c.fields);
    return {};
}

Result<void> MusicLibrary::read_transitions_script(std::string_view text) {
    auto calls = stream_script::read(text, true, true);
    if (!calls) return fail(std::move(calls.error()));
    for (const auto& c : *calls) {
        if (c.name != "SndAddTransition") continue;
        if (transitions.size() >= kMaxTransitions) break;
        transitions.push_back(MusicTransition::from_fields(c.fields));
    }
    return {};
}

void MusicLibrary::add_transition(const StreamFields& fields) {
    if (transitions.size() >= kMaxTransitions) return;
    transitions.push_back(MusicTransition::from_fields(fields));
}

const MusicTrack* MusicLibrary::track(std::uint32_t id) const {
    auto it = tracks.find(id);
    return it == tracks.end() ? nullptr : &it->second;
}

const TrackType* MusicLibrary::type_of(std::uint32_t track_id) const {
    const MusicTrack* t = track(track_id);
    if (!t) return nullptr;
    auto it = track_types.find(t->type_name);
    return it == track_types.end() ? nullptr : &it->second;
}

std::vector<std::uint32_t> MusicLibrary::tracks_of_type(std::string_view type_name) const {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, t] : tracks)
        if (t.type_name == type_name) ids.push_back(id);
    return ids;
}

std::optional<std::uint32_t> MusicLibrary::pick_track_of_type(std::string_view type_name,
                                                              MusicRandom& random) const {
    const auto ids = tracks_of_type(type_name);
    if (ids.empty()) return std::nullopt;
    const std::uint64_t r = random.below(ids.size());
    return ids[std::min<std::uint64_t>(r, ids.size() - 1)];
}

bool MusicLibrary::has_self_transition(std::uint32_t id) const {
    const MusicTrack* t = track(id);
    if (!t) return false;
    const std::string key = music_file_key(t->file);
    return std::any_of(transitions.begin(), transitions.end(), [&](const MusicTransition& tr) {
        return tr.from && tr.to && music_file_key(*tr.from) == key && music_file_key(*tr.to) == key;
    });
}

const MusicTransition* MusicLibrary::find_transition(std::uint32_t playing, std::uint32_t chosen,
                                                     bool interrupt, std::int64_t elapsed,
                                                     MusicRandom& random) const {
    const MusicTrack* to_track = track(chosen);
    if (!to_track) return nullptr;
    const std::string to_key = music_file_key(to_track->file);
    std::optional<std::string> from_key;
    if (const MusicTrack* from_track = track(playing)) from_key = music_file_key(from_track->file);

    using List = std::vector<const MusicTransition*>;
    List exact_interrupt, exact_early, general_interrupt, general_early;
    for (const auto& t : transitions) {
        const std::optional<std::string> from =
            t.from ? std::optional(music_file_key(*t.from)) : std::nullopt;
        const std::optional<std::string> to = t.to ? std::optional(music_file_key(*t.to)) : std::nullopt;
        const bool from_fits = !from || (from_key && *from == *from_key);
        const bool general = from_fits && (!to || *to == to_key);
        if (!general) continue;
        const bool exact = to && (from ? true : !from_key);
        const bool early = elapsed < t.first_start_ms;
        if (exact && t.interrupt) exact_interrupt.push_back(&t);
        if (exact && early) exact_early.push_back(&t);
        if (t.interrupt) general_interrupt.push_back(&t);
        if (early) general_early.push_back(&t);
    }
    auto most_specific = [](List& list) {
        auto specificity = [](const MusicTransition* t) { return (t->from ? 1 : 0) + (t->to ? 2 : 0); };
        int best = -1;
        for (const auto* t : list) best = std::max(best, specificity(t));
        std::erase_if(list, [&](const MusicTransition* t) { return specificity(t) != best; });
    };
    most_specific(general_interrupt);
    most_specific(general_early);

    const List* pick = nullptr;
    if (interrupt) {
        pick = !exact_interrupt.empty() ? &exact_interrupt : &general_interrupt;
    } else {
        for (const List* l : {&exact_early, &general_early, &exact_interrupt, &general_interrupt}) {
            if (l->empty()) continue;
            pick = l;
            break;
        }
    }
    if (!pick || pick->empty()) return nullptr;
    const std::uint64_t r = random.below(pick->size());
    return (*pick)[std::min<std::uint64_t>(r, pick->size() - 1)];
}

}  // namespace ks::sound
