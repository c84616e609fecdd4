// The music choice and the music player's step.
//
// The choice gathers candidates in a fixed order (menu, movie, night, the map's plain track, the
// requested track, the events' openers and deaths, the location track), drops those whose type
// must mind the gap, and takes the best by type priority, then the lowest id. The step is the
// player's state machine: ended track, holds and gap, choice (or the choice kept while its clip was
// decoding), the checks against replacing the playing track, the preload, the plan of the change
// (a transition's, an interrupting cut, a follow-on after a pause, or a start from idle), then the
// fades of the old voice and the play of the new one.
#include "ks/sound/music/player.hpp"

#include <algorithm>
#include <limits>

namespace ks::sound {
namespace {

std::int64_t as_i64(std::uint64_t v) {
    return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(v);
}

// The change after starting a track of length `length` at `begin`, with no transition.
std::int64_t plain_change_after(std::int64_t begin, std::int64_t length) {
    return std::max(begin, sat_sub(sat_add(begin, length), MusicPlayer::kChangeLeadMs));
}

}  // namespace

MusicPlayer::MusicPlayer(MusicLibrary library, std::uint64_t seed)
    : library_(std::move(library)), random_{seed} {}

std::optional<std::uint32_t> MusicPlayer::playing_track() const {
    if (const auto* p = std::get_if<Playing>(&playing_)) return p->track;
    return std::nullopt;
}

void MusicPlayer::set_situation(MusicSituation situation) {
    std::vector<std::uint8_t> events = std::move(situation_.events);
    events.insert(events.end(), situation.events.begin(), situation.events.end());
    situation_ = std::move(situation);
    situation_.events = std::move(events);
}

void MusicPlayer::add_event(std::uint8_t code) {
    situation_.events.push_back(code);
}

std::optional<MusicChoice> MusicPlayer::choose(const MusicLibrary& library, const MusicSituation& situation,
                                               std::span<const std::uint8_t> events,
                                               std::optional<std::uint32_t> playing,
                                               std::optional<std::int64_t> playing_type_start,
                                               std::int64_t now, MusicRandom& random) {
    const MapMusic* record = nullptr;
    if (situation.map) {
        auto it = library.map_music.find(music_map_key(*situation.map));
        if (it != library.map_music.end()) record = &it->second;
    }
    std::vector<std::uint32_t> candidates;
    auto add = [&](std::uint32_t id) {
        if (library.track(id)) candidates.push_back(id);
    };
    auto add_pick = [&](std::string_view type) {
        if (auto id = library.pick_track_of_type(type, random)) candidates.push_back(*id);
    };
    auto add_opener = [&](bool fits) {
        if (record && record->opener && fits) add(*record->opener);
    };

    bool location = false;
    if (!situation.in_game) add_pick("MainMenu");
    if (situation.movie) add_pick("Movie");
    if (situation.in_game) {
        if (situation.time_of_day < 0.16f || situation.time_of_day > 0.82f) add_pick("Night");
        if (!situation.suppress_map_music) {
            const bool own_plain = record && record->plain && situation.use_map_plain;
            add(own_plain ? *record->plain : kDefaultPlainTrack);
            if (situation.requested_track) add(*situation.requested_track);
            location = true;
        }
    }
    for (std::uint8_t code : events) {
        if (code == 0) add_opener(record && !record->opener_wait_for_cutscene);
        if (code == 1) add_opener(true);
        if (code == 2) add_pick("Death");
        if (code >= 3) add_opener(record && record->opener_wait_for_cutscene);
    }
    if (location && situation.location_opener) {
        const bool on_location =
            playing && (*playing == *situation.location_opener || *playing == situation.location_loop);
        add(on_location ? situation.location_loop : *situation.location_opener);
    }

    if (playing && playing_type_start) {
        const std::int64_t since = sat_sub(now, *playing_type_start);
        std::erase_if(candidates, [&](std::uint32_t id) {
            const TrackType* type = library.type_of(id);
            return type && type->mind_the_gap && since <= *type->mind_the_gap;
        });
    }
    if (candidates.empty()) return std::nullopt;

    auto priority = [&](std::uint32_t id) {
        const TrackType* type = library.type_of(id);
        return type ? type->priority : 0;
    };
    std::stable_sort(candidates.begin(), candidates.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::int32_t pa = priority(a), pb = priority(b);
        return pa != pb ? pa > pb : a < b;
    });
    MusicChoice choice{candidates.front(), false};
    if (playing && choice.track != *playing) {
        const MusicTrack* current = library.track(*playing);
        const TrackType* chosen_type = library.type_of(choice.track);
        choice.interrupt = current && chosen_type && chosen_type->interrupts.contains(current->type_name);
    }
    return choice;
}

void MusicPlayer::update(std::int64_t now, MixerHandle& mixer) {
    if (const auto* p = std::get_if<Playing>(&playing_); p && !mixer.is_playing(p->voice)) {
        playing_ = Idle{};
        gap_ = sat_add(now, kEndedGapMs);
    }
    if (now < hold_until_) return;
    if (gap_) {
        if (now < *gap_) return;
        gap_.reset();
    }
    const std::vector<std::uint8_t> events = std::exchange(situation_.events, {});

    const Playing* old = std::get_if<Playing>(&playing_);
    std::optional<std::int64_t> type_start;
    if (old) {
        if (const MusicTrack* t = library_.track(old->track)) {
            auto it = type_starts_.find(t->type_name);
            if (it != type_starts_.end()) type_start = it->second;
        }
    }

    std::optional<MusicChoice> choice;
    if (pending_) {
        choice = std::exchange(pending_, std::nullopt);
    } else {
        choice = choose(library_, situation_, events, old ? std::optional(old->track) : std::nullopt,
                        type_start, now, random_);
    }
    if (!choice) return;

    bool interrupts = false;
    if (old) {
        interrupts = choice->track != old->track && choice->interrupt;
        if (!interrupts && now < change_after_) return;
        if (choice->track == old->track && !library_.has_self_transition(choice->track)) return;
    }
    const MusicTrack* track = library_.track(choice->track);
    if (!track) return;

    const PreloadState prepared = mixer.preload(choice->track, track->file);
    if (prepared.kind == PreloadState::Kind::Pending) {
        pending_ = choice;
        return;
    }
    if (prepared.kind == PreloadState::Kind::Failed) {
        hold_until_ = sat_add(now, kHoldMs);
        return;
    }
    const std::int64_t length = as_i64(prepared.length_ms);

    // The plan of the change.
    std::int64_t delay = 0;
    std::int64_t skip = 0;
    float gain = 1.0f;
    bool cut_old = false;
    bool transition_interrupts = false;
    std::vector<PlanFade> fades;
    std::int64_t next_change = plain_change_after(now, length);
    std::int64_t next_hold = sat_add(now, kHoldMs);
    if (old) {
        const MusicTransition* transition = library_.find_transition(old->track, choice->track, interrupts,
                                                                     sat_sub(now, old->start), random_);
        if (transition) {
            TransitionPlan plan = TransitionPlan::build(*transition, now, old->start, length, track->volume);
            cut_old = transition->interrupt;
            transition_interrupts = transition->interrupt;
            delay = std::max<std::int64_t>(plan.start_delay, 0);
            skip = plan.skip;
            gain = plan.volume_override.value_or(1.0f);
            fades = std::move(plan.fades);
            next_change = plan.change_after;
            next_hold = plan.hold_until;
        } else if (interrupts) {
            cut_old = true;
        } else {
            const std::int64_t remaining =
                std::max<std::int64_t>(sat_sub(sat_add(old->start, old->length), now), 0);
            delay = sat_add(remaining, kEndedGapMs);
            const std::int64_t begin = sat_add(now, delay);
            next_change = plain_change_after(begin, length);
            next_hold = sat_add(begin, kHoldMs);
        }

        // The old voice: its own fades from the plan, else a cut at the new track's start.
        const std::int64_t base = cut_old ? now : old->start;
        for (const auto& f : fades) {
            if (!f.on_old) continue;
            mixer.fade(old->voice, std::max<std::int64_t>(sat_sub(sat_add(base, f.start), now), 0),
                       std::max<std::int64_t>(sat_sub(f.stop, f.start), 0), f.volume, true);
            cut_old = false;
        }
        if (cut_old) mixer.fade(old->voice, delay, 0, 0.0f, true);
    }

    MusicPlay play;
    play.clip_id = choice->track;
    play.volume = track->volume;
    play.start_gain = gain;
    play.delay_ms = delay;
    play.offset_ms = std::max<std::int64_t>(skip, 0);
    for (const auto& f : fades) {
        if (!f.on_new) continue;
        const std::int64_t start = transition_interrupts ? sat_sub(f.start, play.offset_ms) : f.start;
        play.fades.push_back({std::max<std::int64_t>(start, 0),
                              std::max<std::int64_t>(sat_sub(f.stop, f.start), 0), f.volume});
    }
    auto voice = mixer.play(play);
    if (!voice) {
        hold_until_ = sat_add(now, kHoldMs);
        return;
    }
    const std::int64_t begin = sat_add(now, delay);
    playing_ = Playing{*voice, sat_sub(begin, play.offset_ms), length, choice->track};
    change_after_ = next_change;
    hold_until_ = next_hold;
    type_starts_[track->type_name] = begin;
}

}  // namespace ks::sound
