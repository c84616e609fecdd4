// The sound front's construction, its per-frame update and its one-call mixer operations.
//
// With an output device the first opening happens before the front exists: the mixer is built at
// the device's rate, the stream started over it, and the watch takes the opened output as current.
// The update then holds the sound time while the watch has no confirmed output, so music and
// delays never run ahead of what was heard. Each mixer operation below is one lock, one call.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "ks/sound/system/sound_system.hpp"

namespace ks::sound {
namespace {

constexpr std::uint64_t kPickSalt = 0x534E44504943;

Instant steady_now() {
    return WatchClock::now();
}

}  // namespace

SoundConfig SoundConfig::from_tuning(std::uint32_t sample_rate, std::uint64_t max_voices, MixerTuning mixer) {
    SoundConfig config;
    config.sample_rate = std::clamp<std::uint32_t>(sample_rate, 8000, 384000);
    config.max_voices = std::clamp<std::uint64_t>(max_voices, 1, 1024);
    config.mixer = mixer;
    return config;
}

SpeakerType speaker_type_from_setting(std::int64_t value) {
    static constexpr SpeakerType kBySetting[] = {SpeakerType::TwoSpeakers, SpeakerType::Headphones,
                                                 SpeakerType::Surround,    SpeakerType::FourSpeakers,
                                                 SpeakerType::Surround,    SpeakerType::Surround};
    return value >= 0 && value < 6 ? kBySetting[value] : SpeakerType::TwoSpeakers;
}

SoundSystem::SoundSystem(SoundConfig config, std::unique_ptr<CueResolver> resolver, MusicLibrary library,
                         std::shared_ptr<SharedMixer> mixer, std::optional<DeviceWatch> watch, Clock clock)
    : resolver_(std::move(resolver)),
      music_(std::move(library), config.seed),
      watch_(std::move(watch)),
      mixer_(std::move(mixer)),
      pick_state_(config.seed ^ kPickSalt),
      clock_(std::move(clock)) {
    const bool device = watch_.has_value();
    std::unique_ptr<CueResolver> music_resolver;
    if (device) {
        ResolverFactory music_factory = resolver_->factory();
        music_resolver = std::move(music_factory)();
        ResolverFactory cue_factory = resolver_->factory();
        if (cue_factory.valid()) cue_factory_.emplace(std::move(cue_factory));
    }
    music_lane_ = std::make_unique<ClipDecodeWorker>(device, std::move(music_resolver));
    lane_enabled_ = device;
}

SoundSystem::~SoundSystem() {
    cue_requests_.reset();
    cue_results_.reset();
    if (cue_thread_.joinable()) cue_thread_.join();
}

Result<std::unique_ptr<SoundSystem>> SoundSystem::make(SoundConfig config,
                                                       std::unique_ptr<CueResolver> resolver,
                                                       MusicLibrary library) {
    auto output = device::default_output();
    if (!output) return fail(std::move(output.error()));
    auto mixer = Mixer::make(config.max_voices, output->config.sample_rate, config.mixer);
    if (!mixer) return fail(std::move(mixer.error()));
    auto shared = std::make_shared<SharedMixer>(std::move(*mixer));
    auto opened = OutputDevice::open(std::move(*output), shared);
    if (!opened) return fail(std::move(opened.error()));
    const std::string description = opened->description();
    Clock clock = steady_now;
    DeviceWatch watch(std::move(*opened).into_opened(), clock(), std::make_unique<DefaultOutputBackend>(),
                      shared);
    std::unique_ptr<SoundSystem> system(new SoundSystem(config, std::move(resolver), std::move(library),
                                                        std::move(shared), std::move(watch),
                                                        std::move(clock)));
    system->notes_.push_back(fmt::format("sound: output device {}", description));
    return system;
}

Result<std::unique_ptr<SoundSystem>> SoundSystem::make_silent(SoundConfig config,
                                                              std::unique_ptr<CueResolver> resolver,
                                                              MusicLibrary library) {
    auto mixer = Mixer::make(config.max_voices, config.sample_rate, config.mixer);
    if (!mixer) return fail(std::move(mixer.error()));
    auto shared = std::make_shared<SharedMixer>(std::move(*mixer));
    return std::unique_ptr<SoundSystem>(new SoundSystem(config, std::move(resolver), std::move(library),
                                                        std::move(shared), std::nullopt, steady_now));
}

Result<std::unique_ptr<SoundSystem>> SoundSystem::make_with_backend(SoundConfig config,
                                                                    std::unique_ptr<CueResolver> resolver,
                                                                    MusicLibrary library,
                                                                    std::unique_ptr<OutputBackend> backend,
                                                                    Clock clock) {
    auto mixer = Mixer::make(config.max_voices, config.sample_rate, config.mixer);
    if (!mixer) return fail(std::move(mixer.error()));
    auto shared = std::make_shared<SharedMixer>(std::move(*mixer));
    auto opened = backend->open(shared);
    if (!opened) return fail(std::move(opened.error()));
    const std::string description = opened->description;
    DeviceWatch watch(std::move(*opened), clock(), std::move(backend), shared);
    std::unique_ptr<SoundSystem> system(new SoundSystem(config, std::move(resolver), std::move(library),
                                                        std::move(shared), std::move(watch),
                                                        std::move(clock)));
    system->notes_.push_back(fmt::format("sound: output device {}", description));
    return system;
}

void SoundSystem::update(std::chrono::nanoseconds dt) {
    if (watch_ && (!watch_->current() || !watch_->confirmed())) {
        pump_watch();
        return;
    }
    const auto step = static_cast<SoundNanos>(std::max<std::int64_t>(dt.count(), 0));
    constexpr auto kMaxNs = ~static_cast<SoundNanos>(0);
    clock_ns_ = clock_ns_ > kMaxNs - step ? kMaxNs : clock_ns_ + step;
    const SoundNanos ms = clock_ns_ / 1'000'000;
    constexpr auto kMaxMs = static_cast<SoundNanos>(std::numeric_limits<std::int64_t>::max());
    clock_ms_ = static_cast<std::int64_t>(std::min(ms, kMaxMs));
    pump_watch();
    {
        std::lock_guard guard(mixer_->lock);
        mixer_->mixer.refresh_gains();
    }
    SharedMixerHandle handle(mixer_, *resolver_, *music_lane_);
    music_.update(clock_ms_, handle);
}

void SoundSystem::pump_watch() {
    if (!watch_) return;
    watch_->poll(clock_());
    for (std::string& line : watch_->take_lines()) notes_.push_back(std::move(line));
    if (auto outage = watch_->take_outage_ms()) drop_after_outage(*outage);
}

void SoundSystem::drop_after_outage(std::uint64_t outage_ms) {
    if (outage_ms <= kOutageDropMs) return;
    {
        std::lock_guard guard(mixer_->lock);
        mixer_->mixer.stop_one_shots();
    }
    notes_.push_back(fmt::format("sound: the one-shots queued during the {:.1f} s silence are dropped",
                                 static_cast<double>(outage_ms) / 1000.0));
}

void SoundSystem::set_situation(MusicSituation situation) {
    const float second = situation.in_game || situation.movie ? 0.5f : 1.0f;
    music_.set_situation(std::move(situation));
    std::lock_guard guard(mixer_->lock);
    mixer_->mixer.set_second_target(second);
}

void SoundSystem::push_music_event(std::uint8_t code) {
    music_.add_event(code);
}

void SoundSystem::set_speech_overlay(std::optional<SpeechOverlay> overlay) {
    resolver_->set_speech_overlay(std::move(overlay));
    std::erase_if(cache_, [&](const auto& entry) {
        if (!entry.first.first.starts_with("speech")) return false;
        cache_bytes_ -= std::min(cache_bytes_, entry.second.size);
        return true;
    });
    missing_.clear();
}

std::vector<SoundSystem::MissingCue> SoundSystem::take_missing_cues() {
    std::vector<MissingCue> out(std::make_move_iterator(missing_.begin()),
                                std::make_move_iterator(missing_.end()));
    missing_.clear();
    return out;
}

void SoundSystem::set_listener(const Listener& listener) {
    std::lock_guard guard(mixer_->lock);
    mixer_->mixer.set_listener(listener);
}

float SoundSystem::master_volume() const {
    std::lock_guard guard(mixer_->lock);
    return mixer_->mixer.master_volume();
}

void SoundSystem::set_master_volume(float volume) {
    std::lock_guard guard(mixer_->lock);
    mixer_->mixer.set_master_volume(volume);
}

void SoundSystem::set_sfx_volume(float volume) {
    std::lock_guard guard(mixer_->lock);
    mixer_->mixer.set_bus_volume(MixBus::Sfx, volume);
}

void SoundSystem::set_env_volume(float volume) {
    std::lock_guard guard(mixer_->lock);
    mixer_->mixer.set_bus_volume(MixBus::Env, volume);
}

void SoundSystem::set_speech_volume(float volume) {
    std::lock_guard guard(mixer_->lock);
    mixer_->mixer.set_bus_volume(MixBus::Speech, volume);
}

void SoundSystem::set_music_volume(float volume) {
    std::lock_guard guard(mixer_->lock);
    mixer_->mixer.set_bus_volume(MixBus::Stream, volume);
}

SpeakerType SoundSystem::speaker_type() const {
    std::lock_guard guard(mixer_->lock);
    return mixer_->mixer.speaker_type();
}

void SoundSystem::set_speaker_type(SpeakerType type) {
    std::lock_guard guard(mixer_->lock);
    mixer_->mixer.set_speaker_type(type);
}

std::optional<std::uint64_t> SoundSystem::voice_cap() const {
    std::lock_guard guard(mixer_->lock);
    return mixer_->mixer.voice_cap();
}

void SoundSystem::set_voice_cap(bool present, std::uint64_t cap) {
    std::lock_guard guard(mixer_->lock);
    mixer_->mixer.set_voice_cap(present ? std::optional<std::uint64_t>(std::max<std::uint64_t>(cap, 1))
                                        : std::nullopt);
}

std::uint64_t SoundSystem::flat_voice_cap() const {
    std::lock_guard guard(mixer_->lock);
    return mixer_->mixer.flat_voice_cap();
}

std::size_t SoundSystem::voice_count() const {
    std::lock_guard guard(mixer_->lock);
    return mixer_->mixer.voices().size();
}

std::pair<std::size_t, std::size_t> SoundSystem::voice_split() const {
    std::lock_guard guard(mixer_->lock);
    return {mixer_->mixer.voices_3d(), mixer_->mixer.voices_2d()};
}

MixerCounters SoundSystem::mixer_counters() const {
    std::lock_guard guard(mixer_->lock);
    return mixer_->mixer.counters();
}

StreamChain SoundSystem::stream_chain() const {
    std::lock_guard guard(mixer_->lock);
    return mixer_->mixer.stream_chain();
}

std::uint32_t SoundSystem::sample_rate() const {
    std::lock_guard guard(mixer_->lock);
    return mixer_->mixer.sample_rate();
}

bool SoundSystem::is_playing(VoiceId voice) const {
    std::lock_guard guard(mixer_->lock);
    return mixer_->mixer.is_playing(voice);
}

void SoundSystem::stop(VoiceId voice) {
    std::lock_guard guard(mixer_->lock);
    mixer_->mixer.stop(voice);
}

void SoundSystem::render_i16(std::span<std::int16_t> out) {
    std::lock_guard guard(mixer_->lock);
    render_scratch_.assign(out.size(), 0.0f);
    mixer_->mixer.render(render_scratch_);
    std::transform(render_scratch_.begin(), render_scratch_.end(), out.begin(), [](float x) {
        const float scaled = std::round(x * 32767.0f);
        return std::isfinite(scaled) ? static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f))
                                     : std::int16_t{0};
    });
}

}  // namespace ks::sound
