// Cue loading and playback. A cue key is the category's key text and the name in ASCII lower case,
// so one clip serves every spelling of a name. A miss asks the resolver with the name as written;
// a failed name enters the missing set and is never cached, so the next request asks again.
// Sample, environment and interface cues fall back to the install's silent cue, cached under its
// own key. The cache evicts least recently used entries (by a use stamp) once the bytes of its
// samples pass the budget; the entry just inserted carries the newest stamp and goes last.
//
// The cue lane: the first asynchronous play of an uncached cue starts the "cue-decode" thread with
// the resolver factory reserved for it; requests and results travel as owned messages, and the
// game thread never waits for the worker (a non-blocking receive, at most one result per poll).
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ks/sound/system/sound_system.hpp"
#include "text_scan.hpp"

namespace ks::sound {
namespace {

std::uint64_t sat_inc(std::uint64_t v) {
    return v == UINT64_MAX ? v : v + 1;
}

std::uint64_t sat_add_u64(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// One step of SplitMix64 on the state.
std::uint64_t splitmix64(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

bool has_silent_fallback(SoundCategory category) {
    return category == SoundCategory::Sample || category == SoundCategory::Environment ||
           category == SoundCategory::Ui;
}

std::string_view silent_fallback_name(SoundCategory category) {
    return category == SoundCategory::Ui ? "dummy_silence.wav" : "dummy_silence";
}

Result<audio::DecodedAudio> resolve_with(CueResolver& resolver, SoundCategory category, std::string_view name,
                                         bool speech_pc_female) {
    if (category == SoundCategory::SpeechPc)
        return resolver.resolve_speech_pc(speech_pc_female ? 1 : 0, name);
    return resolver.resolve_cue(category, name);
}

}  // namespace

SoundSystem::CueKey SoundSystem::cue_key(SoundCategory category, std::string_view name,
                                         bool speech_pc_female) const {
    return {std::string(category_key(category, speech_pc_female)), text_scan::ascii_lower(name)};
}

std::optional<std::uint64_t> SoundSystem::owner_id(SoundCategory category, std::string_view name) const {
    auto it = owner_ids_.find(cue_key(category, name, speech_pc_female_));
    if (it == owner_ids_.end()) return std::nullopt;
    return it->second;
}

std::uint64_t SoundSystem::next_stamp() {
    cache_clock_ = sat_inc(cache_clock_);
    return cache_clock_;
}

std::optional<Clip> SoundSystem::cached(const CueKey& key, std::uint64_t stamp) {
    auto it = cache_.find(key);
    if (it == cache_.end()) return std::nullopt;
    it->second.stamp = stamp;
    cache_hits_ = sat_inc(cache_hits_);
    return it->second.clip;
}

void SoundSystem::cache_insert(const CueKey& key, Clip clip) {
    const std::uint64_t size =
        clip.samples().size() > UINT64_MAX / 2 ? UINT64_MAX : clip.samples().size() * 2;
    if (auto old = cache_.find(key); old != cache_.end()) {
        cache_bytes_ -= std::min(cache_bytes_, old->second.size);
        cache_.erase(old);
    }
    cache_bytes_ = sat_add_u64(cache_bytes_, size);
    cache_inserts_ = sat_inc(cache_inserts_);
    cache_.insert_or_assign(key, CacheEntry{std::move(clip), size, next_stamp()});
    while (cache_bytes_ > cache_budget_ && !cache_.empty()) {
        auto oldest = std::min_element(cache_.begin(), cache_.end(), [](const auto& a, const auto& b) {
            return a.second.stamp < b.second.stamp;
        });
        cache_bytes_ -= std::min(cache_bytes_, oldest->second.size);
        cache_.erase(oldest);
    }
}

Result<Clip> SoundSystem::load_cue(SoundCategory category, std::string_view name) {
    const CueKey key = cue_key(category, name, speech_pc_female_);
    if (auto clip = cached(key, next_stamp())) return std::move(*clip);

    auto decoded = resolve_with(*resolver_, category, name, speech_pc_female_);
    if (decoded) {
        auto clip = Clip::from_decoded(*decoded);
        if (!clip) {
            missing_.emplace(category_name(category), name);
            return fail(std::move(clip.error()));
        }
        cache_insert(key, *clip);
        return std::move(*clip);
    }
    missing_.emplace(category_name(category), name);
    if (!has_silent_fallback(category)) return fail(std::move(decoded.error()));

    const std::string_view fallback = silent_fallback_name(category);
    const CueKey fallback_key{key.first, std::string(fallback)};
    if (auto clip = cached(fallback_key, next_stamp())) return std::move(*clip);
    auto silence = resolver_->resolve_cue(category, fallback);
    if (!silence) return fail(std::move(decoded.error()));
    auto clip = Clip::from_decoded(*silence);
    if (!clip) return fail(std::move(decoded.error()));
    cache_insert(fallback_key, *clip);
    return std::move(*clip);
}

Result<VoiceId> SoundSystem::play_clip(Clip clip, SoundCategory category, float volume, float pan,
                                       bool looping) {
    PlayRequest request(std::move(clip));
    request.volume = volume;
    request.pan = pan;
    request.looping = looping;
    request.bus = category_bus(category);
    std::lock_guard guard(mixer_->lock);
    return mixer_->mixer.play(std::move(request));
}

Result<VoiceId> SoundSystem::play_2d(SoundCategory category, std::string_view name, float volume, float pan,
                                     bool looping) {
    auto clip = load_cue(category, name);
    if (!clip) return fail(std::move(clip.error()));
    return play_clip(std::move(*clip), category, volume, pan, looping);
}

Result<VoiceId> SoundSystem::play(SoundCategory category, std::string_view name) {
    return play_2d(category, name, 1.0f, 0.0f, false);
}

Result<VoiceId> SoundSystem::play_with(SoundCategory category, std::string_view name, float volume,
                                       float pan) {
    return play_2d(category, name, volume, pan, false);
}

Result<VoiceId> SoundSystem::play_looped(SoundCategory category, std::string_view name) {
    return play_2d(category, name, 1.0f, 0.0f, true);
}

Result<VoiceId> SoundSystem::play_cue_at(SoundCategory category, std::string_view name, Vec3 position,
                                         const audio::CueSpatial& spatial, bool looped, MixBus bus) {
    if (!std::all_of(position.begin(), position.end(), [](float c) { return std::isfinite(c); }))
        return fail(ErrorKind::Schema, "play_cue_at: position must be finite");
    auto clip = load_cue(category, name);
    if (!clip) return fail(std::move(clip.error()));
    const CueKey key = cue_key(category, name, speech_pc_female_);
    auto owner = owner_ids_.find(key);
    if (owner == owner_ids_.end()) {
        next_owner_ = sat_inc(next_owner_);
        owner = owner_ids_.emplace(key, next_owner_).first;
    }
    PlayRequest request(std::move(*clip));
    request.owner = owner->second;
    request.position = position;
    request.rule = audio::PositionalRule::for_cue(spatial, default_falloff_);
    request.looping = looped;
    request.bus = bus;
    std::lock_guard guard(mixer_->lock);
    return mixer_->mixer.play(std::move(request));
}

Result<std::optional<VoiceId>> SoundSystem::play_effect(const EffectCueTable& effects, std::string_view name,
                                                        Vec3 position, bool looped) {
    const EffectCue* cue = effects.get(name);
    if (!cue || cue->volume <= 0.0f || cue->files.empty()) return std::optional<VoiceId>();
    auto spatial = audio::CueSpatial::make(cue->volume, cue->fall_off_min, cue->fall_off_max);
    if (!spatial) return fail(std::move(spatial.error()));
    const std::size_t n = cue->files.size();
    const std::size_t start = static_cast<std::size_t>(splitmix64(pick_state_) % n);
    std::optional<ErrorReport> last;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& file = cue->files[(start + i) % n];
        if (file.find("silence") != std::string::npos) return std::optional<VoiceId>();
        auto voice = play_cue_at(SoundCategory::Sample, file, position, *spatial, looped,
                                 cue->atmo ? MixBus::Env : MixBus::Sfx);
        if (voice) return std::optional<VoiceId>(*voice);
        last = std::move(voice.error());
    }
    return fail(std::move(*last));
}

Result<std::optional<VoiceId>> SoundSystem::play_effect_at(const EffectCueTable& effects,
                                                           std::string_view name, Vec3 position) {
    return play_effect(effects, name, position, false);
}

Result<std::optional<VoiceId>> SoundSystem::loop_effect_at(const EffectCueTable& effects,
                                                           std::string_view name, Vec3 position) {
    return play_effect(effects, name, position, true);
}

Result<std::optional<VoiceId>> SoundSystem::play_step_at(const EffectCueTable& effects,
                                                         std::string_view model_name, bool is_avatar,
                                                         Vec3 position) {
    return play_effect_at(effects, step_cue(model_name, is_avatar), position);
}

Result<std::optional<VoiceId>> SoundSystem::play_work_at(const EffectCueTable& effects,
                                                         std::uint8_t work_sound, Vec3 position) {
    const auto name = WorkSound::name(work_sound);
    if (!name) return std::optional<VoiceId>();
    return play_effect_at(effects, *name, position);
}

Result<VoiceId> SoundSystem::play_env(std::string_view name, float volume, float pan) {
    return play_with(SoundCategory::Environment, name, volume, pan);
}

Result<VoiceId> SoundSystem::loop_env(std::string_view name) {
    return play_looped(SoundCategory::Environment, name);
}

Result<VoiceId> SoundSystem::play_ui(std::uint8_t ui_cue) {
    if (ui_cue >= UiCue::kCount) return fail(ErrorKind::Schema, "ui cue: id {} is outside 0..=105", ui_cue);
    return play(SoundCategory::Ui, UiCue::file(ui_cue));
}

void SoundSystem::run_cue_decode(ResolverFactory factory, Receiver<CueRequest> requests,
                                 Sender<CueResult> results) {
    std::unique_ptr<CueResolver> resolver = std::move(factory)();
    while (auto request = requests.recv()) {
        std::optional<Clip> clip;
        if (resolver) {
            auto decoded =
                resolve_with(*resolver, request->category, request->name, request->speech_pc_female);
            if (decoded) {
                if (auto made = Clip::from_decoded(*decoded)) clip = std::move(*made);
            }
        }
        if (!results.send(CueResult{std::move(request->name), request->speech_pc_female, request->category,
                                    std::move(clip)}))
            break;
    }
}

bool SoundSystem::start_cue_lane() {
    if (!cue_factory_) return false;
    ResolverFactory factory = std::move(*cue_factory_);
    cue_factory_.reset();
    auto [request_tx, request_rx] = make_channel<CueRequest>();
    auto [result_tx, result_rx] = make_channel<CueResult>();
    auto thread = start_named_thread("cue-decode", run_cue_decode, std::move(factory), std::move(request_rx),
                                     std::move(result_tx));
    if (!thread) return false;
    cue_thread_ = std::move(*thread);
    cue_requests_ = std::move(request_tx);
    cue_results_ = std::move(result_rx);
    return true;
}

Result<std::optional<VoiceId>> SoundSystem::play_async(SoundCategory category, std::string_view name) {
    auto play_now = [&]() -> Result<std::optional<VoiceId>> {
        auto voice = play(category, name);
        if (!voice) return fail(std::move(voice.error()));
        return std::optional<VoiceId>(*voice);
    };
    if (!lane_enabled_ || cache_.contains(cue_key(category, name, speech_pc_female_))) return play_now();
    if (!cue_requests_ && !start_cue_lane()) return play_now();
    if (!cue_requests_->send(CueRequest{std::string(name), category, speech_pc_female_})) return play_now();
    return std::optional<VoiceId>();
}

std::optional<std::pair<std::string, Result<VoiceId>>> SoundSystem::poll_decoded() {
    if (!cue_results_) return std::nullopt;
    std::optional<CueResult> result = cue_results_->try_recv();
    if (!result) return std::nullopt;
    if (!result->clip) {
        missing_.emplace(category_name(result->category), result->name);
        auto error = KsError(ErrorKind::Io, fmt::format("{} cue '{}' could not be loaded",
                                                        category_name(result->category), result->name));
        return std::pair<std::string, Result<VoiceId>>(std::move(result->name), fail(std::move(error)));
    }
    cache_insert(cue_key(result->category, result->name, result->speech_pc_female), *result->clip);
    Result<VoiceId> voice = play_clip(std::move(*result->clip), result->category, 1.0f, 0.0f, false);
    return std::pair<std::string, Result<VoiceId>>(std::move(result->name), std::move(voice));
}

}  // namespace ks::sound
