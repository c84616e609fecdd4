// The mixer handle of one sound update and the music decode worker behind it.
//
// A preload asks the worker first: the worker starts its thread on first use (taking the reserved
// resolver, so it is never started twice), drains the answers that arrived, reports a failure
// once, hands a decoded clip to the handle's table, or sends one request per clip id. Whenever the
// worker cannot be used the handle decodes in the caller's thread. Each mixer operation takes the
// mixer's lock for its own duration only.
#include "ks/sound/clip/mixer_handle.hpp"

#include <limits>

#include "ks/sound/music/transition.hpp"

namespace ks::sound {
namespace {

void run_music_decode(std::unique_ptr<CueResolver> resolver,
                      Receiver<std::pair<std::uint32_t, std::string>> requests,
                      Sender<std::pair<std::uint32_t, std::optional<Clip>>> answers) {
    while (auto request = requests.recv()) {
        std::optional<Clip> clip = decode_music_clip(*resolver, request->second);
        if (!answers.send({request->first, std::move(clip)})) break;
    }
}

}  // namespace

std::uint64_t ms_to_frames(std::int64_t ms, std::uint32_t rate) {
    if (ms <= 0) return 0;
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(ms), static_cast<std::uint64_t>(rate), &product))
        product = std::numeric_limits<std::uint64_t>::max();
    return product / 1000;
}

std::uint64_t clip_length_ms(const Clip& clip) {
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(clip.frames(), std::uint64_t{1000}, &product) || product > kMax)
        product = kMax;
    return product / clip.sample_rate();
}

std::optional<Clip> decode_music_clip(CueResolver& resolver, std::string_view name) {
    auto key = cue::stem(name);
    if (!key) return std::nullopt;
    auto decoded = resolver.resolve_cue(SoundCategory::Stream, *key);
    if (!decoded) return std::nullopt;
    auto clip = Clip::from_decoded(*decoded);
    if (!clip) return std::nullopt;
    return std::move(*clip);
}

ClipDecodeWorker::ClipDecodeWorker(bool enabled, std::unique_ptr<CueResolver> reserved)
    : enabled_(enabled), reserved_(std::move(reserved)) {}

ClipDecodeWorker::~ClipDecodeWorker() {
    requests_.reset();
    answers_.reset();
    if (thread_.joinable()) thread_.join();
}

bool ClipDecodeWorker::start() {
    if (thread_.joinable()) return true;
    if (!reserved_) return false;
    std::unique_ptr<CueResolver> resolver = std::move(reserved_);
    auto [request_tx, request_rx] = make_channel<Request>();
    auto [answer_tx, answer_rx] = make_channel<Answer>();
    auto thread = start_named_thread("music-decode", run_music_decode, std::move(resolver),
                                     std::move(request_rx), std::move(answer_tx));
    if (!thread) return false;
    thread_ = std::move(*thread);
    requests_ = std::move(request_tx);
    answers_ = std::move(answer_rx);
    return true;
}

void ClipDecodeWorker::drain() {
    if (!answers_) return;
    while (auto answer = answers_->try_recv()) {
        pending_.erase(answer->first);
        if (answer->second) {
            decoded_.insert_or_assign(answer->first, std::move(*answer->second));
        } else {
            failed_.insert(answer->first);
        }
    }
}

std::optional<PreloadState> ClipDecodeWorker::request(std::uint32_t id, std::string_view name,
                                                      std::map<std::uint32_t, Clip>& clip_table) {
    if (!enabled_ || !start()) return std::nullopt;
    drain();
    if (failed_.erase(id) > 0) return PreloadState::failed();
    if (auto it = decoded_.find(id); it != decoded_.end()) {
        const std::uint64_t length = clip_length_ms(it->second);
        clip_table.insert_or_assign(id, std::move(it->second));
        decoded_.erase(it);
        return PreloadState::ready(length);
    }
    if (!pending_.insert(id).second) return PreloadState::pending();
    if (!requests_ || !requests_->send({id, std::string(name)})) {
        pending_.erase(id);
        return std::nullopt;
    }
    ++requests_sent_;
    return PreloadState::pending();
}

std::optional<std::uint64_t> SharedMixerHandle::load_clip(std::uint32_t id, std::string_view name) {
    auto clip = decode_music_clip(resolver_, name);
    if (!clip) return std::nullopt;
    const std::uint64_t length = clip_length_ms(*clip);
    clips_.insert_or_assign(id, std::move(*clip));
    return length;
}

PreloadState SharedMixerHandle::preload(std::uint32_t id, std::string_view name) {
    if (auto state = worker_.request(id, name, clips_)) return *state;
    auto length = load_clip(id, name);
    return length ? PreloadState::ready(*length) : PreloadState::failed();
}

std::optional<VoiceId> SharedMixerHandle::play(const MusicPlay& play) {
    auto it = clips_.find(play.clip_id);
    if (it == clips_.end()) return std::nullopt;
    Clip clip = std::move(it->second);
    clips_.erase(it);
    std::lock_guard guard(mixer_->lock);
    Mixer& mixer = mixer_->mixer;
    const std::uint32_t rate = mixer.sample_rate();
    PlayRequest request(clip);
    request.delay = ms_to_frames(play.delay_ms, rate);
    request.start = ms_to_frames(play.offset_ms, clip.sample_rate());
    request.volume = play.volume;
    request.start_gain = play.start_gain;
    request.bus = MixBus::Stream;
    auto voice = mixer.play(std::move(request));
    if (!voice) return std::nullopt;
    for (const auto& f : play.fades)
        mixer.add_fade(*voice, ms_to_frames(sat_add(play.delay_ms, f.delay_ms), rate),
                       ms_to_frames(f.duration_ms, rate), f.target, false);
    return *voice;
}

void SharedMixerHandle::fade(VoiceId voice, std::int64_t delay_ms, std::int64_t duration_ms, float target,
                             bool stop) {
    std::lock_guard guard(mixer_->lock);
    const std::uint32_t rate = mixer_->mixer.sample_rate();
    mixer_->mixer.add_fade(voice, ms_to_frames(delay_ms, rate), ms_to_frames(duration_ms, rate), target,
                           stop);
}

bool SharedMixerHandle::is_playing(VoiceId voice) {
    std::lock_guard guard(mixer_->lock);
    return mixer_->mixer.is_playing(voice);
}

}  // namespace ks::sound
