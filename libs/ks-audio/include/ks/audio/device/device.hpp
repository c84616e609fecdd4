// The device area of the audio library: the ways the system reaches the audio device. The audio
// output layer (layer.hpp) opens the default output through SDL2; this header holds the checked
// output format (`AudioFormat`) and the queued output: one producer (the video player, for a
// film's sound track) opens the default output at a rate and channel count it asks for, pushes
// interleaved signed 16-bit samples into a bounded queue, and the device's audio thread drains
// the queue, playing silence once it is empty. Frames pushed minus frames still queued are the
// frames played: the producer's audio clock.
//
// Opening asks the layer for the producer's rate and channels in signed 16-bit and takes what the
// device obtained; the producer reads the format back. Nothing reopens a queued output.
//
// Threads: the producer calls every operation of an `AudioSink` on its own thread; the audio
// thread drains the queue. They share only the queue's lock, held for one push, one request or one
// length read.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "ks/audio/device/layer.hpp"
#include "ks/audio/error_report.hpp"

namespace ks::audio::device {

// A checked output format: a rate of 1..=384000 Hz and 1..=32 channels.
class AudioFormat {
  public:
    // Limit "output format: sample rate {} is outside 1..=384000", then (rate good) limit
    // "output format: {} channels is outside 1..=32".
    static Result<AudioFormat> make(std::uint32_t sample_rate, std::uint16_t channels);

    std::uint32_t sample_rate() const { return sample_rate_; }
    std::uint16_t channels() const { return channels_; }
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;

  private:
    AudioFormat(std::uint32_t rate, std::uint16_t channels) : sample_rate_(rate), channels_(channels) {}
    std::uint32_t sample_rate_ = 1;
    std::uint16_t channels_ = 1;
};

// Ten minutes of 48000 Hz stereo.
inline constexpr std::uint64_t kMaxQueuedSamples = 57'600'000;

// The samples waiting for the device, shared by the producer and the audio thread.
class SampleQueue {
  public:
    // Appends all samples, or none when the queue would then hold more than kMaxQueuedSamples:
    // limit "device {}: {} queued samples would exceed the {} bound" (the device name, the would-be
    // length, saturating, and the bound).
    Result<void> push(std::span<const std::int16_t> samples, std::string_view device_name);
    std::uint64_t size() const;

    // One device request from the front of the queue, then silence once it is empty: s / 32768 for
    // float, s for signed 16-bit, s with its top bit flipped for unsigned 16-bit.
    void drain(std::span<float> out);
    void drain(std::span<std::int16_t> out);
    void drain(std::span<std::uint16_t> out);

  private:
    template <typename Sample, typename Convert>
    void drain_with(std::span<Sample> out, Sample silence, Convert convert);

    mutable std::mutex lock_;
    std::deque<std::int16_t> samples_;
};

// The producer's view of a queued output.
class AudioSink {
  public:
    virtual ~AudioSink() = default;
    // The rate and channel count the output was opened with.
    virtual AudioFormat format() const = 0;
    // The frames accepted (samples / max(channels, 1)); the queue's refusal otherwise.
    virtual Result<std::uint64_t> push(std::span<const std::int16_t> samples) = 0;
    virtual std::uint64_t queued_frames() const = 0;
};

// One configuration a device offers: a channel count, a rate range and a sample format.
struct OfferedConfig {
    std::uint16_t channels = 2;
    std::uint32_t min_rate = 0;
    std::uint32_t max_rate = 0;
    SampleFormat format = SampleFormat::I16;
};

// The stream configuration for a producer asking `rate` and `channels`, the first rule that
// applies winning: the default configuration when it has exactly that rate and channel count; an
// offered configuration with those channels whose range holds the rate, signed 16-bit first (the
// stream gets the rate and channels asked); the offered configuration with the fewest channels
// whose range holds the rate (the first of equal counts; the stream gets the rate and its
// channels); the default configuration. The last two are checked by AudioFormat. Failures are the
// opening's texts: "{layer}: device {name} has no default output configuration: {default_error}"
// and "{layer}: device {name}: {format report}".
tl::expected<StreamConfig, std::string> choose_stream_config(
    std::uint32_t rate, std::uint16_t channels, const std::optional<StreamConfig>& default_config,
    std::span<const OfferedConfig> offered, std::string_view device_name,
    std::string_view default_error = {});

// Opens the default output for a producer. The layer offers one configuration, the one it
// obtained when asked for `rate` and `channels` in signed 16-bit with any change allowed, and the
// choice above runs over it. Failures are texts headed by the layer's name: the host reports no
// output device, the device has no default output configuration, a format other than I16, U16
// and F32 ("... wants {} samples"), no output stream could be built.
tl::expected<std::unique_ptr<AudioSink>, std::string> open_output(std::uint32_t rate, std::uint16_t channels);

}  // namespace ks::audio::device
