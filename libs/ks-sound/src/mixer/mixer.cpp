// The software mixer. A request passes five gates in order (distance, owner, 2D channels, 3D cap,
// overall cap) before it becomes a voice; a voice starts at its target gains, without a ramp.
// Rendering runs voice by voice over the chunk: a voice waits silent and motionless until its
// start frame, runs its fades, eases its gains toward their targets by the smoothing coefficient,
// reads two neighbouring frames of its clip and interpolates between them, and adds the result;
// 3D voices are heard as mono and then panned. The sum is clamped to ±1, the clock advances, and
// voices that finished are removed by compacting the list (no allocation while rendering).
#include "ks/sound/mixer/mixer.hpp"

#include <algorithm>
#include <cmath>

namespace ks::sound {
namespace {

constexpr float kHalfPower = 0.70710677f;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// A stored volume or gain: the value when finite and not negative, 0 otherwise.
float level(float v) {
    return std::isfinite(v) ? std::max(v, 0.0f) : 0.0f;
}

float clamp_unit(float v) {
    return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
}

float distance(Vec3 a, Vec3 b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

std::string_view speaker_type_name(SpeakerType type) {
    switch (type) {
        case SpeakerType::TwoSpeakers:
            return "2 speakers";
        case SpeakerType::Headphones:
            return "Headphones";
        case SpeakerType::Surround:
            return "Surround";
        case SpeakerType::FourSpeakers:
            return "4 speakers";
    }
    return "2 speakers";
}

Result<Mixer> Mixer::make(std::uint64_t max_voices, std::uint32_t sample_rate, MixerTuning tuning) {
    if (sample_rate < 8000 || sample_rate > 384000)
        return fail(ErrorKind::Schema, "mixer: sample rate {} is outside 8000..=384000", sample_rate);
    if (max_voices == 0 || max_voices > 1024)
        return fail(ErrorKind::Schema, "mixer: max_voices is outside 1..=1024");
    Mixer m;
    m.max_voices_ = max_voices;
    m.flat_voice_cap_ = max_voices / 2;
    m.sample_rate_ = sample_rate;
    m.tuning_ = tuning;
    const float seconds = tuning.smooth_seconds > 0.000001f ? tuning.smooth_seconds : 0.000001f;
    // A time constant shorter than one output frame moves the gains at once; a coefficient above 1
    // would overshoot and make the gains diverge.
    m.smoothing_ = std::min(1.0f, 1.0f / (static_cast<float>(sample_rate) * seconds));
    m.voices_.reserve(static_cast<std::size_t>(max_voices));
    return m;
}

float Mixer::distance_to_listener(Vec3 p) const {
    return distance(p, listener_->position);
}

Result<VoiceId> Mixer::play(PlayRequest request) {
    const bool has_rule = request.rule.has_value();
    float d = 0;
    if (has_rule && listener_) {
        d = distance_to_listener(request.position);
        if (request.rule->max_distance > 0 && d > request.rule->max_distance) {
            ++counters_.gate_far;
            return kDroppedVoice;
        }
        if (request.owner) {
            std::vector<VoiceId> farther;
            for (const Voice& v : voices_) {
                if (v.owner != request.owner || v.finished || !v.rule) continue;
                if (d >= distance_to_listener(v.world)) {
                    ++counters_.suppressed;
                    return kDroppedVoice;
                }
                farther.push_back(v.id);
            }
            std::erase_if(voices_, [&](const Voice& v) {
                return std::find(farther.begin(), farther.end(), v.id) != farther.end();
            });
        }
    }
    if (!has_rule && request.bus != MixBus::Stream && voices_2d() >= flat_voice_cap_) {
        ++counters_.refused;
        ++counters_.dropped_2d;
        return fail(ErrorKind::Limit, "mixer: all {} 2D channels are full", flat_voice_cap_);
    }
    if (has_rule && voice_cap_ && voices_3d() >= *voice_cap_) {
        auto oldest = voices_.end();
        for (auto it = voices_.begin(); it != voices_.end(); ++it)
            if (it->rule && (oldest == voices_.end() || it->start_frame < oldest->start_frame)) oldest = it;
        if (oldest == voices_.end()) {
            ++counters_.refused;
            return fail(ErrorKind::Limit, "mixer: the 3D pool is empty but full");
        }
        voices_.erase(oldest);
        ++counters_.steals_3d;
    }
    if (voices_.size() >= max_voices_) {
        auto victim = std::find_if(voices_.begin(), voices_.end(),
                                   [](const Voice& v) { return !v.looping && v.bus != MixBus::Stream; });
        if (victim == voices_.end()) {
            ++counters_.refused;
            return fail(ErrorKind::Limit, "mixer: {} voices playing and none can be stolen", max_voices_);
        }
        voices_.erase(victim);
        ++counters_.steals;
    }

    const VoiceId id = next_id_++;
    ++counters_.started;
    const std::uint64_t frames = request.clip.frames();
    double position = static_cast<double>(request.start);
    if (frames >= 1 && position >= static_cast<double>(frames))
        position =
            request.looping ? std::fmod(position, static_cast<double>(frames)) : static_cast<double>(frames);
    float bus_gain = 1.0f;
    switch (request.bus) {
        case MixBus::Sfx:
            bus_gain = bus_sfx_;
            break;
        case MixBus::Env:
            bus_gain = bus_env_;
            break;
        case MixBus::Speech:
            bus_gain = bus_speech_;
            break;
        case MixBus::Stream:
            bus_gain = 1.0f;
            break;
    }
    Voice v(std::move(request.clip));
    v.owner = request.owner;
    v.id = id;
    v.position = position;
    v.start_frame = saturating_add(clock_, request.delay);
    v.world = request.position;
    v.rule = request.rule;
    v.volume = level(request.volume);
    v.pan = clamp_unit(request.pan);
    v.bus_gain = bus_gain;
    v.fade_gain = level(request.start_gain);
    v.looping = request.looping;
    v.finished = frames < 1;
    v.bus = request.bus;
    v.step = static_cast<double>(v.clip.sample_rate()) / static_cast<double>(sample_rate_);
    const auto [left, right] = voice_gains(v);
    v.gain_left = v.target_left = left;
    v.gain_right = v.target_right = right;
    voices_.push_back(std::move(v));
    return id;
}

std::pair<float, float> Mixer::voice_gains(const Voice& v) const {
    float b = 0;
    if (v.bus == MixBus::Stream) {
        b = v.volume * stream_.volume * stream_.second * stream_.base *
            (stream_.selector ? stream_.speech : stream_.global);
        b = std::isfinite(b) ? std::clamp(b, 0.0f, 1.0f) : 0.0f;
        b *= master_;
    } else {
        b = v.volume * v.bus_gain * master_;
    }
    if (!v.rule) {
        if (!std::isfinite(b)) return {0.0f, 0.0f};
        const float c = clamp_unit(v.bus == MixBus::Stream ? 0.0f : v.pan);
        return {std::min(1.0f - c, 1.0f) * b, std::min(1.0f + c, 1.0f) * b};
    }
    float left = 0, right = 0;
    if (listener_) {
        const auto [g, q] = v.rule->gain_and_pan(*listener_, v.world);
        const float c = clamp_unit(q);
        left = std::sqrt((1.0f - c) * 0.5f) * g;
        right = std::sqrt((1.0f + c) * 0.5f) * g;
    } else {
        left = right = v.rule->volume * kHalfPower;
    }
    return {left * b, right * b};
}

float Mixer::stream_gain() const {
    const float g =
        stream_.volume * stream_.second * stream_.base * (stream_.selector ? stream_.speech : stream_.global);
    return std::isfinite(g) ? std::clamp(g, 0.0f, 1.0f) : 0.0f;
}

void Mixer::refresh_gains() {
    for (Voice& v : voices_) {
        const auto [left, right] = voice_gains(v);
        v.target_left = left;
        v.target_right = right;
    }
}

void Mixer::set_listener(const Listener& listener) {
    listener_ = listener;
    refresh_gains();
}

void Mixer::set_bus_volume(MixBus bus, float volume) {
    const float v = level(volume);
    switch (bus) {
        case MixBus::Sfx:
            bus_sfx_ = v;
            break;
        case MixBus::Env:
            bus_env_ = v;
            break;
        case MixBus::Speech:
            bus_speech_ = v;
            stream_.speech = v;
            break;
        case MixBus::Stream:
            stream_.global = v;
            break;
    }
    refresh_gains();
}

void Mixer::set_master_volume(float volume) {
    master_ = level(volume);
    refresh_gains();
}

void Mixer::set_second_target(float target) {
    stream_.second_target = level(target);
    refresh_gains();
}

void Mixer::add_fade(VoiceId id, std::uint64_t delay, std::uint64_t duration, float target, bool stop) {
    const std::uint64_t cap = std::max<std::uint64_t>(tuning_.max_fades_per_voice, 1);
    const std::uint64_t start = saturating_add(clock_, delay);
    const std::uint64_t end = saturating_add(start, duration);
    auto it = std::find_if(voices_.begin(), voices_.end(), [id](const Voice& v) { return v.id == id; });
    if (it == voices_.end()) return;
    if (it->fades.size() >= cap) it->fades.erase(it->fades.begin());
    it->fades.push_back(Fade{false, 0.0f, start, end, level(target), stop});
}

void Mixer::stop(VoiceId id) {
    std::erase_if(voices_, [id](const Voice& v) { return v.id == id; });
}

void Mixer::stop_one_shots() {
    std::erase_if(voices_, [](const Voice& v) { return !v.looping && v.bus != MixBus::Stream; });
}

std::size_t Mixer::voices_3d() const {
    return static_cast<std::size_t>(
        std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.rule.has_value(); }));
}

std::size_t Mixer::voices_2d() const {
    return static_cast<std::size_t>(std::count_if(
        voices_.begin(), voices_.end(), [](const Voice& v) { return !v.rule && v.bus != MixBus::Stream; }));
}

bool Mixer::is_playing(VoiceId id) const {
    return std::any_of(voices_.begin(), voices_.end(),
                       [id](const Voice& v) { return v.id == id && !v.finished; });
}

bool Mixer::fade_step(Voice& v, std::uint64_t a) {
    bool stop = false;
    for (std::size_t i = 0; i < v.fades.size();) {
        Fade& f = v.fades[i];
        if (f.start_frame > a) {
            ++i;
            continue;
        }
        if (!f.started) {
            f.started = true;
            f.from = v.fade_gain;
        }
        if (a >= f.end_frame) {
            v.fade_gain = f.target;
            stop = stop || f.stop;
            v.fades.erase(v.fades.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        const float ratio =
            static_cast<float>(a - f.start_frame) / static_cast<float>(f.end_frame - f.start_frame);
        v.fade_gain = f.from + (f.target - f.from) * ratio;
        ++i;
    }
    return stop;
}

void Mixer::render(std::span<float> out) {
    std::fill(out.begin(), out.end(), 0.0f);
    const std::size_t frames = out.size() / 2;
    if (frames >= 1) {
        const float target = level(stream_.second_target);
        const float step = 0.3f / static_cast<float>(sample_rate_);
        for (std::size_t j = 0; j < frames; ++j) {
            if (stream_.second < target) {
                stream_.second = std::min(stream_.second + step, target);
            } else if (stream_.second > target) {
                stream_.second = std::max(stream_.second - step, target);
            }
        }
    }

    for (Voice& v : voices_) {
        if (v.finished) continue;
        const std::span<const std::int16_t> s = v.clip.samples();
        const std::uint64_t clip_frames = v.clip.frames();
        const bool stereo = v.clip.channels() == 2;
        auto sample = [&](std::uint64_t k) {
            return k < s.size() ? static_cast<float>(s[k]) / 32768.0f : 0.0f;
        };
        for (std::size_t j = 0; j < frames; ++j) {
            const std::uint64_t a = saturating_add(clock_, j);
            if (a < v.start_frame) continue;
            if (!v.fades.empty() && fade_step(v, a)) {
                v.finished = true;
                break;
            }
            v.gain_left += (v.target_left - v.gain_left) * smoothing_;
            v.gain_right += (v.target_right - v.gain_right) * smoothing_;
            const std::uint64_t i0 = v.position > 0 ? static_cast<std::uint64_t>(v.position) : 0;
            const float f = static_cast<float>(v.position - static_cast<double>(i0));
            const std::uint64_t i1 = i0 + 1 < clip_frames ? i0 + 1 : (v.looping ? 0 : i0);
            float l0, r0, l1, r1;
            if (stereo) {
                l0 = sample(2 * i0), r0 = sample(2 * i0 + 1), l1 = sample(2 * i1), r1 = sample(2 * i1 + 1);
            } else {
                l0 = r0 = sample(i0);
                l1 = r1 = sample(i1);
            }
            float left = l0 + (l1 - l0) * f;
            float right = r0 + (r1 - r0) * f;
            if (v.rule) left = right = (left + right) * 0.5f;
            out[2 * j] += left * v.gain_left * v.fade_gain;
            out[2 * j + 1] += right * v.gain_right * v.fade_gain;
            v.position += v.step;
            if (v.position >= static_cast<double>(clip_frames)) {
                if (v.looping && clip_frames >= 1) {
                    v.position = std::fmod(v.position, static_cast<double>(clip_frames));
                } else {
                    v.finished = true;
                    break;
                }
            }
        }
    }

    for (float& x : out) x = std::clamp(x, -1.0f, 1.0f);
    clock_ = saturating_add(clock_, frames);
    std::erase_if(voices_, [](const Voice& v) { return v.finished; });
}

}  // namespace ks::sound
