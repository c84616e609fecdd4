// The mixer handle: the music player's view of the mixer, five operations in this order —
// load_clip, preload, play, fade, is_playing. The music player never touches the `Mixer`; once per
// sound update the sound front builds a `SharedMixerHandle` and passes it to the music code, which
// decodes music clips through it (at once, or on the background thread "music-decode"), starts
// them on the Stream bus with scheduled fades, fades a playing music voice and asks whether a
// voice still plays.
//
// Clips prepared by a handle wait in its clip table, keyed by a caller-chosen clip id, until
// `play` takes them out; the table is emptied with the handle at the end of the update, so a clip
// must be loaded (or reported Ready) and played within one update.
//
// The decode worker (`ClipDecodeWorker`) outlives the handles: it owns the "music-decode" thread,
// which owns a resolver of its own and talks to the game thread only through two channels of
// owned messages. Decoding never happens under the mixer's lock. Failures are never raised:
// load_clip answers nothing, preload answers Failed once, the worker answers without a clip.
//
// Threads: a handle and the worker are used on the game thread; the mixer is shared with the
// output callback behind its lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ks/sound/channel.hpp"
#include "ks/sound/clip/clip.hpp"
#include "ks/sound/cue/resolver.hpp"
#include "ks/sound/mixer/mixer.hpp"

namespace ks::sound {

// The mixer behind its one lock, shared by the game thread and the output callback.
struct SharedMixer {
    explicit SharedMixer(Mixer m) : mixer(std::move(m)) {}
    std::mutex lock;
    Mixer mixer;
};

// Milliseconds as frames at a rate: ms × rate / 1000, a negative time counting as 0 and an
// overflowing product saturating.
std::uint64_t ms_to_frames(std::int64_t ms, std::uint32_t rate);
// A clip's length: frames × 1000 / rate, the product saturating at 2^63 − 1.
std::uint64_t clip_length_ms(const Clip& clip);

struct PreloadState {
    enum class Kind : std::uint8_t { Ready = 0, Pending = 1, Failed = 2 };
    Kind kind = Kind::Failed;
    std::uint64_t length_ms = 0;  // Ready: the clip's length

    static PreloadState ready(std::uint64_t length) { return {Kind::Ready, length}; }
    static PreloadState pending() { return {Kind::Pending, 0}; }
    static PreloadState failed() { return {Kind::Failed, 0}; }
    friend bool operator==(const PreloadState&, const PreloadState&) = default;
};

struct MusicFade {
    std::int64_t delay_ms = 0;  // counted from the play's delay
    std::int64_t duration_ms = 0;
    float target = 0.0f;
    friend bool operator==(const MusicFade&, const MusicFade&) = default;
};

struct MusicPlay {
    std::uint32_t clip_id = 0;
    float volume = 1.0f;
    float start_gain = 1.0f;
    std::int64_t delay_ms = 0;
    std::int64_t offset_ms = 0;  // where in the clip to begin
    std::vector<MusicFade> fades;
    friend bool operator==(const MusicPlay&, const MusicPlay&) = default;
};

class MixerHandle {
  public:
    virtual ~MixerHandle() = default;
    // Decodes the stream cue of the name now and keeps it under the id; its length in ms.
    virtual std::optional<std::uint64_t> load_clip(std::uint32_t id, std::string_view name) = 0;
    virtual PreloadState preload(std::uint32_t id, std::string_view name) = 0;
    virtual std::optional<VoiceId> play(const MusicPlay& play) = 0;
    virtual void fade(VoiceId voice, std::int64_t delay_ms, std::int64_t duration_ms, float target,
                      bool stop) = 0;
    virtual bool is_playing(VoiceId voice) = 0;
};

// Decodes a stream cue into a clip; none on any failure (the report is dropped).
std::optional<Clip> decode_music_clip(CueResolver& resolver, std::string_view name);

// The background decoding of music clips, kept across updates.
class ClipDecodeWorker {
  public:
    // When disabled, or without a resolver, every preload decodes synchronously.
    ClipDecodeWorker(bool enabled, std::unique_ptr<CueResolver> reserved);
    ClipDecodeWorker(const ClipDecodeWorker&) = delete;
    ClipDecodeWorker& operator=(const ClipDecodeWorker&) = delete;
    // Closes the request channel and waits for the thread to finish the decode it is in.
    ~ClipDecodeWorker();

    bool enabled() const { return enabled_; }
    bool started() const { return thread_.joinable(); }
    const std::set<std::uint32_t>& pending() const { return pending_; }
    const std::map<std::uint32_t, Clip>& decoded() const { return decoded_; }
    std::size_t requests_sent() const { return requests_sent_; }

  private:
    friend class SharedMixerHandle;

    // The answer of the worker to one preload; none means "decode synchronously".
    std::optional<PreloadState> request(std::uint32_t id, std::string_view name,
                                        std::map<std::uint32_t, Clip>& clip_table);
    bool start();
    void drain();

    using Request = std::pair<std::uint32_t, std::string>;
    using Answer = std::pair<std::uint32_t, std::optional<Clip>>;

    bool enabled_ = false;
    bool start_tried_ = false;
    std::unique_ptr<CueResolver> reserved_;
    std::optional<Sender<Request>> requests_;
    std::optional<Receiver<Answer>> answers_;
    std::set<std::uint32_t> pending_;
    std::map<std::uint32_t, Clip> decoded_;
    std::set<std::uint32_t> failed_;
    std::size_t requests_sent_ = 0;
    std::thread thread_;
};

// The handle of one sound update over the shared mixer.
class SharedMixerHandle final : public MixerHandle {
  public:
    SharedMixerHandle(std::shared_ptr<SharedMixer> mixer, CueResolver& resolver, ClipDecodeWorker& worker)
        : mixer_(std::move(mixer)), resolver_(resolver), worker_(worker) {}

    std::optional<std::uint64_t> load_clip(std::uint32_t id, std::string_view name) override;
    PreloadState preload(std::uint32_t id, std::string_view name) override;
    std::optional<VoiceId> play(const MusicPlay& play) override;
    void fade(VoiceId voice, std::int64_t delay_ms, std::int64_t duration_ms, float target,
              bool stop) override;
    bool is_playing(VoiceId voice) override;

    const std::map<std::uint32_t, Clip>& clips() const { return clips_; }

  private:
    std::shared_ptr<SharedMixer> mixer_;
    CueResolver& resolver_;
    ClipDecodeWorker& worker_;
    std::map<std::uint32_t, Clip> clips_;
};

}  // namespace ks::sound
