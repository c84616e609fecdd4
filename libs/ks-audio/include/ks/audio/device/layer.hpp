// The audio output layer: SDL2's audio behind the few operations the sound code needs — open the
// system's default output device, read back the configuration it was opened with, install the
// function that fills each request of the device's audio thread, start it, and see whether it
// stopped. Both outputs of the system (the mixer's output device in the sound library, the queued
// output of a video's sound track here) reach the device through it, so SDL stays private to this
// library.
//
// An opening asks for a rate, a channel count and a sample format with every change allowed, and
// takes what SDL obtained as the device's configuration. Until a render function is installed,
// and before `start`, the device plays silence. The audio thread runs the render function under
// the device's own lock, which `set_render` takes too, so installing one never races a request.
//
// Threads: opening, closing and the name look-up may be called from any thread (one process-wide
// lock serialises them around SDL's subsystem count); a `LayerStream` is used by one thread at a
// time, its render function runs on SDL's audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace ks::audio::device {

// A device's sample format; names as the device descriptions print them.
enum class SampleFormat : std::uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I8", "I16", "I32", "I64", "U8", "U16", "U32", "U64", "F32", "F64".
std::string_view sample_format_name(SampleFormat format);

// What a stream runs with.
struct StreamConfig {
    std::uint16_t channels = 2;
    std::uint32_t sample_rate = 48000;
    SampleFormat format = SampleFormat::F32;
    std::uint32_t buffer_frames = 0;  // frames of one request of the audio thread; 0 when unknown
    friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

// The layer's name at the head of the queued output's opening failures.
inline constexpr std::string_view kLayerName = "SDL audio";
// The name of a device whose name the layer cannot tell.
inline constexpr std::string_view kUnnamedDevice = "<unnamed output device>";

struct LayerError {
    enum class Stage : std::uint8_t {
        Init,  // no audio driver could be started: the host has no output device
        Open,  // the default device refused the opening
    };
    Stage stage = Stage::Init;
    std::string text;  // SDL's own text
};

class LayerStream {
  public:
    // Fills one request of the device: the bytes of whole samples in the stream's format.
    using Render = std::function<void(std::span<std::byte>)>;

    // Opens the default output device, paused, asking for the rate, the channels and the format.
    static tl::expected<LayerStream, LayerError> open_default(std::uint32_t rate, std::uint16_t channels,
                                                              SampleFormat format);

    LayerStream(LayerStream&& other) noexcept;
    LayerStream& operator=(LayerStream&& other) noexcept;
    LayerStream(const LayerStream&) = delete;
    LayerStream& operator=(const LayerStream&) = delete;
    // Closes the device (waiting for a request in progress) and releases the audio subsystem.
    ~LayerStream();

    const StreamConfig& obtained() const { return obtained_; }
    // The default device's name as the layer tells it at the opening, or kUnnamedDevice.
    const std::string& name() const { return name_; }
    std::uint32_t id() const { return id_; }

    void set_render(Render render);
    // Unpauses the device: its requests go to the render function from now on.
    void start();
    // True once SDL reports the device stopped (lost or disconnected) or a removal was noted.
    bool stopped() const;

    // What the SDL callback reaches the stream through (internal to the layer).
    struct Slot;

  private:
    LayerStream() = default;
    void close();

    std::unique_ptr<Slot> slot_;
    StreamConfig obtained_;
    std::string name_;
    std::uint32_t id_ = 0;
};

// The name of the current default output device, or none where the driver cannot tell.
std::optional<std::string> default_output_name();

// Marks the open stream of that SDL device id as stopped; the shell calls it for an
// SDL_AUDIODEVICEREMOVED event of an output device. Unknown ids are ignored.
void note_device_removed(std::uint32_t device_id);

}  // namespace ks::audio::device
