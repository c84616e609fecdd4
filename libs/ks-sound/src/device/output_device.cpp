// Opening the mixer's output device. The layer opens the default device paused, asking for 48000
// Hz float stereo with any change allowed; what it obtained is the device's configuration. The
// opening then builds the render state at the mixer's rate, installs the callback for the sample
// format and unpauses. The layer has no error callback: a device it reports stopped (unplugged,
// its driver gone) or a noted removal event goes through the error path when the game thread next
// asks whether the output failed.
#include <fmt/format.h>

#include "ks/sound/device/device.hpp"

namespace ks::sound {
namespace {

template <typename Sample>
std::span<Sample> device_samples(std::span<std::byte> bytes) {
    return {reinterpret_cast<Sample*>(bytes.data()), bytes.size() / sizeof(Sample)};
}

class DeviceStream final : public OutputStream {
  public:
    explicit DeviceStream(OutputDevice device) : device_(std::move(device)) {}
    bool is_failed() const override { return device_.is_failed(); }
    OutputStatsSnapshot stats() const override { return device_.stats(); }

  private:
    OutputDevice device_;
};

}  // namespace

namespace device {

Result<DefaultOutput> default_output() {
    auto opened = audio::device::LayerStream::open_default(kAskedRate, kAskedChannels, SampleFormat::F32);
    if (!opened) {
        if (opened.error().stage == audio::device::LayerError::Stage::Init)
            return fail(ErrorKind::Io, "no default audio output device: {}", opened.error().text);
        return fail(ErrorKind::Io, "default output config: {}", opened.error().text);
    }
    const audio::device::StreamConfig got = opened->obtained();
    return DefaultOutput{std::move(*opened), OutputConfig{got.channels, got.sample_rate, got.buffer_frames},
                         got.format};
}

std::string device_name(const audio::device::LayerStream& device) {
    return device.name().empty() ? std::string(audio::device::kUnnamedDevice) : device.name();
}

std::string describe(std::string_view name, std::uint32_t rate, std::uint16_t channels, SampleFormat format) {
    return fmt::format("{}, {} Hz, {} ch, {}", name, rate, channels,
                       audio::device::sample_format_name(format));
}

void on_stream_error(OutputStats& stats, std::atomic<bool>& failed, std::string_view error) {
    {
        std::lock_guard guard(stats.lock);
        stats.last_error = std::string(error);
    }
    failed.store(true);
}

}  // namespace device

Result<OutputDevice> OutputDevice::open(device::DefaultOutput output, std::shared_ptr<SharedMixer> mixer) {
    const SampleFormat format = output.format;
    if (format != SampleFormat::I16 && format != SampleFormat::U16 && format != SampleFormat::F32)
        return fail(ErrorKind::Unsupported, "output sample format {}",
                    audio::device::sample_format_name(format));

    OutputDevice d(std::move(output.device));
    d.name_ = device::device_name(d.stream_);
    d.description_ = device::describe(d.name_, output.config.sample_rate, output.config.channels, format);
    d.failed_ = std::make_shared<std::atomic<bool>>(false);
    d.stats_ = std::make_shared<OutputStats>();
    d.sample_rate_ = output.config.sample_rate;
    std::uint32_t mixer_rate = 0;
    {
        std::lock_guard guard(mixer->lock);
        mixer_rate = mixer->mixer.sample_rate();
    }
    auto state = std::make_shared<RenderState>(std::move(mixer), d.stats_, output.config.channels, mixer_rate,
                                               output.config.sample_rate, output.config.buffer_frames);
    audio::device::LayerStream::Render render;
    switch (format) {
        case SampleFormat::I16:
            render = [state](std::span<std::byte> bytes) {
                state->render_i16(device_samples<std::int16_t>(bytes));
            };
            break;
        case SampleFormat::U16:
            render = [state](std::span<std::byte> bytes) {
                state->render_u16(device_samples<std::uint16_t>(bytes));
            };
            break;
        default:
            render = [state](std::span<std::byte> bytes) { state->render_f32(device_samples<float>(bytes)); };
            break;
    }
    d.stream_.set_render(std::move(render));
    d.stream_.start();
    return d;
}

OpenedOutput OutputDevice::into_opened() && {
    OpenedOutput opened;
    opened.name = name_;
    opened.description = description_;
    opened.sample_rate = sample_rate_;
    opened.stream = std::make_unique<DeviceStream>(std::move(*this));
    return opened;
}

bool OutputDevice::is_failed() const {
    if (!failed_->load() && stream_.stopped())
        device::on_stream_error(*stats_, *failed_,
                                "the output device stopped (disconnected or its driver failed)");
    return failed_->load();
}

OutputStatsSnapshot OutputDevice::stats() const {
    return snapshot(*stats_);
}

Result<OpenedOutput> DefaultOutputBackend::open(std::shared_ptr<SharedMixer> mixer) {
    auto output = device::default_output();
    if (!output) return fail(std::move(output.error()));
    auto opened = OutputDevice::open(std::move(*output), std::move(mixer));
    if (!opened) return fail(std::move(opened.error()));
    return std::move(*opened).into_opened();
}

std::optional<std::string> DefaultOutputBackend::default_device_name() {
    return audio::device::default_output_name();
}

}  // namespace ks::sound
