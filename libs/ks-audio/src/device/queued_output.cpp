// The queued output: a bounded queue of i16 samples drained by the device's audio thread. The
// format choice is a pure rule over what a device offers; through SDL the device offers exactly
// the configuration it obtained when asked, so the rule then validates that configuration.
#include "ks/audio/device/device.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace ks::audio::device {
namespace {

bool offers_rate(const OfferedConfig& c, std::uint32_t rate) {
    return c.min_rate <= rate && rate <= c.max_rate;
}

tl::expected<StreamConfig, std::string> checked_config(StreamConfig config, std::string_view device_name) {
    auto format = AudioFormat::make(config.sample_rate, config.channels);
    if (!format)
        return tl::unexpected(
            fmt::format("{}: device {}: {}", kLayerName, device_name, format.error().to_string()));
    return config;
}

class QueuedOutput final : public AudioSink {
  public:
    QueuedOutput(LayerStream stream, std::shared_ptr<SampleQueue> queue, AudioFormat format)
        : stream_(std::move(stream)), queue_(std::move(queue)), format_(format) {}

    AudioFormat format() const override { return format_; }

    Result<std::uint64_t> push(std::span<const std::int16_t> samples) override {
        auto pushed = queue_->push(samples, stream_.name());
        if (!pushed) return fail(std::move(pushed.error()));
        return samples.size() / std::max<std::uint16_t>(format_.channels(), 1);
    }

    std::uint64_t queued_frames() const override {
        return queue_->size() / std::max<std::uint16_t>(format_.channels(), 1);
    }

  private:
    LayerStream stream_;  // its render function holds the queue too
    std::shared_ptr<SampleQueue> queue_;
    AudioFormat format_;
};

template <typename Sample>
std::span<Sample> samples_of(std::span<std::byte> bytes) {
    return {reinterpret_cast<Sample*>(bytes.data()), bytes.size() / sizeof(Sample)};
}

}  // namespace

Result<AudioFormat> AudioFormat::make(std::uint32_t sample_rate, std::uint16_t channels) {
    if (sample_rate == 0 || sample_rate > 384000)
        return fail(ErrorKind::Limit, "output format: sample rate {} is outside 1..=384000", sample_rate);
    if (channels == 0 || channels > 32)
        return fail(ErrorKind::Limit, "output format: {} channels is outside 1..=32", channels);
    return AudioFormat(sample_rate, channels);
}

Result<void> SampleQueue::push(std::span<const std::int16_t> samples, std::string_view device_name) {
    std::lock_guard guard(lock_);
    const std::uint64_t held = samples_.size();
    const std::uint64_t added = samples.size();
    const std::uint64_t would_be = held > UINT64_MAX - added ? UINT64_MAX : held + added;
    if (would_be > kMaxQueuedSamples)
        return fail(ErrorKind::Limit, "device {}: {} queued samples would exceed the {} bound", device_name,
                    would_be, kMaxQueuedSamples);
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    return {};
}

std::uint64_t SampleQueue::size() const {
    std::lock_guard guard(lock_);
    return samples_.size();
}

template <typename Sample, typename Convert>
void SampleQueue::drain_with(std::span<Sample> out, Sample silence, Convert convert) {
    std::lock_guard guard(lock_);
    const std::size_t taken = std::min(out.size(), samples_.size());
    std::transform(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(taken), out.begin(),
                   convert);
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(taken));
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(taken), out.end(), silence);
}

void SampleQueue::drain(std::span<float> out) {
    drain_with(out, 0.0f, [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
}

void SampleQueue::drain(std::span<std::int16_t> out) {
    drain_with(out, std::int16_t{0}, [](std::int16_t s) { return s; });
}

void SampleQueue::drain(std::span<std::uint16_t> out) {
    drain_with(out, std::uint16_t{0x8000}, [](std::int16_t s) {
        return static_cast<std::uint16_t>(static_cast<std::uint16_t>(s) ^ 0x8000u);
    });
}

tl::expected<StreamConfig, std::string> choose_stream_config(
    std::uint32_t rate, std::uint16_t channels, const std::optional<StreamConfig>& default_config,
    std::span<const OfferedConfig> offered, std::string_view device_name, std::string_view default_error) {
    if (default_config && default_config->sample_rate == rate && default_config->channels == channels)
        return *default_config;
    const OfferedConfig* same_channels = nullptr;
    for (const OfferedConfig& c : offered) {
        if (c.channels != channels || !offers_rate(c, rate)) continue;
        if (c.format == SampleFormat::I16) {
            same_channels = &c;
            break;
        }
        if (!same_channels) same_channels = &c;
    }
    if (same_channels) return StreamConfig{channels, rate, same_channels->format, 0};
    const OfferedConfig* fewest = nullptr;
    for (const OfferedConfig& c : offered)
        if (offers_rate(c, rate) && (!fewest || c.channels < fewest->channels)) fewest = &c;
    if (fewest) return checked_config(StreamConfig{fewest->channels, rate, fewest->format, 0}, device_name);
    if (!default_config)
        return tl::unexpected(fmt::format("{}: device {} has no default output configuration: {}", kLayerName,
                                          device_name, default_error));
    return checked_config(*default_config, device_name);
}

tl::expected<std::unique_ptr<AudioSink>, std::string> open_output(std::uint32_t rate,
                                                                  std::uint16_t channels) {
    auto stream = LayerStream::open_default(rate, channels, SampleFormat::I16);
    if (!stream) {
        if (stream.error().stage == LayerError::Stage::Init)
            return tl::unexpected(fmt::format("{}: the default host reports no output device: {}", kLayerName,
                                              stream.error().text));
        return tl::unexpected(fmt::format("{}: no output stream could be built on device {}: {}", kLayerName,
                                          kUnnamedDevice, stream.error().text));
    }
    const StreamConfig obtained = stream->obtained();
    const std::array offered{
        OfferedConfig{obtained.channels, obtained.sample_rate, obtained.sample_rate, obtained.format}};
    auto chosen = choose_stream_config(rate, channels, obtained, offered, stream->name());
    if (!chosen) return tl::unexpected(std::move(chosen.error()));
    auto format = AudioFormat::make(chosen->sample_rate, chosen->channels);
    if (!format)
        return tl::unexpected(
            fmt::format("{}: device {}: {}", kLayerName, stream->name(), format.error().to_string()));

    auto queue = std::make_shared<SampleQueue>();
    LayerStream::Render render;
    switch (chosen->format) {
        case SampleFormat::F32:
            render = [queue](std::span<std::byte> bytes) { queue->drain(samples_of<float>(bytes)); };
            break;
        case SampleFormat::I16:
            render = [queue](std::span<std::byte> bytes) { queue->drain(samples_of<std::int16_t>(bytes)); };
            break;
        case SampleFormat::U16:
            render = [queue](std::span<std::byte> bytes) { queue->drain(samples_of<std::uint16_t>(bytes)); };
            break;
        default:
            return tl::unexpected(fmt::format("{}: device {} wants {} samples", kLayerName, stream->name(),
                                              sample_format_name(chosen->format)));
    }
    stream->set_render(std::move(render));
    stream->start();
    return std::make_unique<QueuedOutput>(std::move(*stream), std::move(queue), *format);
}

}  // namespace ks::audio::device
