// The device area of the sound library: the mixer's output device and its render callback.
//
// The default output device is opened through the audio output layer (ks-audio's layer.hpp) asking
// for 48000 Hz float stereo with every change allowed; what the device obtained is its default
// configuration. The render callback (`RenderState`) runs on the layer's audio thread: it pulls
// interleaved stereo f32 frames from the shared `Mixer`, spreads the pair over the device's
// channels by the mixer's speaker type, converts them to the device's sample format, and resamples
// linearly when the device rate differs from the mixer's (after a reopening on another device; the
// first opening builds the mixer at the device rate). Each opened output publishes counters and
// the last stream error (`OutputStats`), which the device watch reads to see whether the device
// still asks for samples.
//
// The watch opens outputs only through an `OutputBackend`; `DefaultOutputBackend` is the real
// device, and another backend can stand in for it.
//
// Threads: opening, snapshots and the failed flag belong to the game thread; the render callback
// runs on the audio thread and takes the mixer's lock once per chunk of at most 2048 frames
// (direct) or at most twice per request (resampling). The callback never allocates: the
// resampling buffers are sized at opening for the largest request the obtained device buffer
// allows, and a larger request is served in pieces.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ks/audio/device/layer.hpp"
#include "ks/sound/clip/mixer_handle.hpp"

namespace ks::sound {

using audio::device::SampleFormat;

// Shared by the render callback, the error path and the game thread.
struct OutputStats {
    std::mutex lock;  // guards last_error
    std::optional<std::string> last_error;
    std::atomic<std::uint64_t> callbacks_started{0};
    std::atomic<std::uint64_t> frames{0};
};

struct OutputStatsSnapshot {
    std::optional<std::string> last_error;
    std::uint64_t callbacks_started = 0;
    std::uint64_t frames = 0;
    friend bool operator==(const OutputStatsSnapshot&, const OutputStatsSnapshot&) = default;
};

// A copy taken under the stats lock.
OutputStatsSnapshot snapshot(OutputStats& stats);

// The data callback's own state.
class RenderState {
  public:
    static constexpr std::size_t kChunkFrames = 2048;
    // When the device tells no buffer size.
    static constexpr std::size_t kDefaultMaxRequestFrames = 4096;

    // `resampling` when both rates are non-zero and differ; step = mixer rate / device rate.
    // `max_request_frames` (0: kDefaultMaxRequestFrames) sizes the resampling buffers.
    RenderState(std::shared_ptr<SharedMixer> mixer, std::shared_ptr<OutputStats> stats,
                std::uint16_t channels, std::uint32_t mixer_rate, std::uint32_t device_rate,
                std::size_t max_request_frames = 0);

    // Fill one request of interleaved device samples completely.
    void render_f32(std::span<float> out);
    void render_i16(std::span<std::int16_t> out);
    void render_u16(std::span<std::uint16_t> out);

    bool resampling() const { return resampling_; }
    double step() const { return step_; }
    double position() const { return position_; }
    std::uint16_t channels() const { return channels_; }
    // Stereo source frames held for the next request.
    std::size_t source_frames() const { return source_len_ / 2; }

  private:
    template <typename Sample>
    void render(std::span<Sample> out);
    template <typename Sample>
    void render_direct(std::span<Sample> out);
    // One piece of at most max_request_frames_ whole frames (out may end in a partial frame).
    template <typename Sample>
    void render_resampled(std::span<Sample> out, std::size_t frames);
    SpeakerType read_speaker_type();

    bool resampling_ = false;
    double step_ = 1.0;
    std::vector<float> mix_scratch_;  // one chunk of kChunkFrames stereo frames
    std::vector<float> out_scratch_;  // resampled stereo, max_request_frames_ frames
    std::vector<float> source_;       // stereo frames at the mixer rate; source_len_ floats in use
    std::size_t source_len_ = 0;
    std::size_t max_request_frames_ = kDefaultMaxRequestFrames;
    double position_ = 0.0;  // read position in source frames from the start of source_
    std::shared_ptr<SharedMixer> mixer_;
    std::shared_ptr<OutputStats> stats_;
    std::uint16_t channels_ = 2;
};

// An opened output as the watch holds it; dropping it stops the stream and releases the device.
class OutputStream {
  public:
    virtual ~OutputStream() = default;
    virtual bool is_failed() const = 0;
    virtual OutputStatsSnapshot stats() const = 0;
};

struct OpenedOutput {
    std::string name;
    std::string description;
    std::unique_ptr<OutputStream> stream;
    std::uint32_t sample_rate = 0;
};

class OutputBackend {
  public:
    virtual ~OutputBackend() = default;
    // Opens the default output over the shared mixer.
    virtual Result<OpenedOutput> open(std::shared_ptr<SharedMixer> mixer) = 0;
    // The current default output's name; none when there is none or it cannot be read.
    virtual std::optional<std::string> default_device_name() = 0;
};

namespace device {

// What the mixer's output asks of the device.
inline constexpr std::uint32_t kAskedRate = 48000;
inline constexpr std::uint16_t kAskedChannels = 2;

// The configuration a default output was opened with.
struct OutputConfig {
    std::uint16_t channels = 2;
    std::uint32_t sample_rate = 48000;
    std::uint32_t buffer_frames = 0;  // frames of one request; 0 when unknown
};

// The default output device, opened and paused, with its configuration and sample format.
struct DefaultOutput {
    audio::device::LayerStream device;
    OutputConfig config;
    SampleFormat format = SampleFormat::F32;
};

// Io "no default audio output device: {}" when no audio driver starts, Io "default output config:
// {}" when the default device refuses the opening (the layer's texts).
Result<DefaultOutput> default_output();

// The device's name as the layer tells it, or "<unnamed output device>".
std::string device_name(const audio::device::LayerStream& device);

// "{name}, {rate} Hz, {channels} ch, {format}".
std::string describe(std::string_view name, std::uint32_t rate, std::uint16_t channels, SampleFormat format);

// The error path of a stream: stores the error's text as last_error, then sets failed.
void on_stream_error(OutputStats& stats, std::atomic<bool>& failed, std::string_view error);

}  // namespace device

// One opened and playing output.
class OutputDevice {
  public:
    // Builds the render state for the device's format and starts the stream; unsupported "output
    // sample format {}" for a format other than I16, U16 and F32.
    static Result<OutputDevice> open(device::DefaultOutput output, std::shared_ptr<SharedMixer> mixer);

    OutputDevice(OutputDevice&&) noexcept = default;
    OutputDevice& operator=(OutputDevice&&) noexcept = default;

    // The name and description copied, the device boxed as an OutputStream.
    OpenedOutput into_opened() &&;

    // The failed flag; a device the layer reports stopped goes through the error path first.
    bool is_failed() const;
    OutputStatsSnapshot stats() const;

    const std::string& name() const { return name_; }
    const std::string& description() const { return description_; }
    std::uint32_t sample_rate() const { return sample_rate_; }

  private:
    explicit OutputDevice(audio::device::LayerStream stream) : stream_(std::move(stream)) {}

    audio::device::LayerStream stream_;
    std::string name_;
    std::string description_;
    std::shared_ptr<std::atomic<bool>> failed_;
    std::shared_ptr<OutputStats> stats_;
    std::uint32_t sample_rate_ = 0;
};

// The real default output device.
class DefaultOutputBackend final : public OutputBackend {
  public:
    Result<OpenedOutput> open(std::shared_ptr<SharedMixer> mixer) override;
    std::optional<std::string> default_device_name() override;
};

}  // namespace ks::sound
