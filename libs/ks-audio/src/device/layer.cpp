// The SDL2 audio layer. Every opened stream holds one count of SDL's audio subsystem, taken and
// released under one process-wide lock, so the subsystem starts with the first stream and stops
// with the last. The SDL callback reaches the stream through a heap slot whose address outlives
// every move of the stream; the slot also carries the flag a removal event sets, and a registry
// from device ids to slots lets the shell's event loop find it.
#include "ks/audio/device/layer.hpp"

#include <SDL.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace ks::audio::device {

struct LayerStream::Slot {
    Render render;
    std::uint8_t silence = 0;
    std::atomic<bool> removed{false};
};

namespace {

std::mutex& sdl_layer_lock() {
    static std::mutex lock;
    return lock;
}

// Open streams by SDL device id, under sdl_layer_lock.
std::map<std::uint32_t, LayerStream::Slot*>& open_slots() {
    static std::map<std::uint32_t, LayerStream::Slot*> slots;
    return slots;
}

void SDLCALL fill_request(void* user, Uint8* stream, int len) {
    auto* slot = static_cast<LayerStream::Slot*>(user);
    const std::size_t bytes = len > 0 ? static_cast<std::size_t>(len) : 0;
    if (!slot->render) {
        std::memset(stream, slot->silence, bytes);
        return;
    }
    slot->render(std::span<std::byte>(reinterpret_cast<std::byte*>(stream), bytes));
}

SDL_AudioFormat to_sdl(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
            return AUDIO_S8;
        case SampleFormat::U8:
            return AUDIO_U8;
        case SampleFormat::I16:
            return AUDIO_S16SYS;
        case SampleFormat::U16:
            return AUDIO_U16SYS;
        case SampleFormat::I32:
            return AUDIO_S32SYS;
        default:
            return AUDIO_F32SYS;
    }
}

std::optional<SampleFormat> from_sdl(SDL_AudioFormat format) {
    const bool native = SDL_AUDIO_BITSIZE(format) == 8 ||
                        (SDL_AUDIO_ISBIGENDIAN(format) != 0) == (SDL_BYTEORDER == SDL_BIG_ENDIAN);
    if (!native) return std::nullopt;
    const bool is_signed = SDL_AUDIO_ISSIGNED(format) != 0;
    if (SDL_AUDIO_ISFLOAT(format))
        return SDL_AUDIO_BITSIZE(format) == 32 ? SampleFormat::F32 : SampleFormat::F64;
    switch (SDL_AUDIO_BITSIZE(format)) {
        case 8:
            return is_signed ? SampleFormat::I8 : SampleFormat::U8;
        case 16:
            return is_signed ? SampleFormat::I16 : SampleFormat::U16;
        case 32:
            return is_signed ? SampleFormat::I32 : SampleFormat::U32;
        default:
            return is_signed ? SampleFormat::I64 : SampleFormat::U64;
    }
}

// The default output's name from the driver; the audio subsystem must be running.
std::optional<std::string> default_name_locked() {
    char* name = nullptr;
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) != 0 || name == nullptr) return std::nullopt;
    std::string out(name);
    SDL_free(name);
    return out;
}

}  // namespace

std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
            return "I8";
        case SampleFormat::I16:
            return "I16";
        case SampleFormat::I32:
            return "I32";
        case SampleFormat::I64:
            return "I64";
        case SampleFormat::U8:
            return "U8";
        case SampleFormat::U16:
            return "U16";
        case SampleFormat::U32:
            return "U32";
        case SampleFormat::U64:
            return "U64";
        case SampleFormat::F32:
            return "F32";
        case SampleFormat::F64:
            return "F64";
    }
    return "F32";
}

tl::expected<LayerStream, LayerError> LayerStream::open_default(std::uint32_t rate, std::uint16_t channels,
                                                                SampleFormat format) {
    std::lock_guard guard(sdl_layer_lock());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return tl::unexpected(LayerError{LayerError::Stage::Init, SDL_GetError()});

    LayerStream stream;
    stream.slot_ = std::make_unique<Slot>();
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(std::min<std::uint32_t>(rate, INT32_MAX));
    want.format = to_sdl(format);
    want.channels = static_cast<Uint8>(std::min<std::uint16_t>(channels, 255));
    want.samples = 0;  // the host's default buffer
    want.callback = fill_request;
    want.userdata = stream.slot_.get();
    SDL_AudioSpec got{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (id == 0) {
        LayerError error{LayerError::Stage::Open, SDL_GetError()};
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return tl::unexpected(std::move(error));
    }
    const auto obtained_format = from_sdl(got.format);
    if (!obtained_format) {
        SDL_CloseAudioDevice(id);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return tl::unexpected(
            LayerError{LayerError::Stage::Open, "the device's samples are in non-native byte order"});
    }
    stream.id_ = id;
    stream.slot_->silence = got.silence;
    stream.obtained_ = StreamConfig{got.channels, static_cast<std::uint32_t>(std::max(got.freq, 0)),
                                    *obtained_format, got.samples};
    stream.name_ = default_name_locked().value_or(std::string(kUnnamedDevice));
    open_slots()[id] = stream.slot_.get();
    return stream;
}

LayerStream::LayerStream(LayerStream&& other) noexcept
    : slot_(std::move(other.slot_)),
      obtained_(other.obtained_),
      name_(std::move(other.name_)),
      id_(std::exchange(other.id_, 0)) {}

LayerStream& LayerStream::operator=(LayerStream&& other) noexcept {
    if (this != &other) {
        close();
        slot_ = std::move(other.slot_);
        obtained_ = other.obtained_;
        name_ = std::move(other.name_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

LayerStream::~LayerStream() {
    close();
}

void LayerStream::close() {
    if (id_ == 0) return;
    std::lock_guard guard(sdl_layer_lock());
    open_slots().erase(id_);
    SDL_CloseAudioDevice(id_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    id_ = 0;
    slot_.reset();
}

void LayerStream::set_render(Render render) {
    if (id_ == 0) return;
    SDL_LockAudioDevice(id_);
    slot_->render = std::move(render);
    SDL_UnlockAudioDevice(id_);
}

void LayerStream::start() {
    if (id_ != 0) SDL_PauseAudioDevice(id_, 0);
}

bool LayerStream::stopped() const {
    if (id_ == 0) return true;
    return slot_->removed.load() || SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED;
}

std::optional<std::string> default_output_name() {
    std::lock_guard guard(sdl_layer_lock());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::nullopt;
    auto name = default_name_locked();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return name;
}

void note_device_removed(std::uint32_t device_id) {
    std::lock_guard guard(sdl_layer_lock());
    auto it = open_slots().find(device_id);
    if (it != open_slots().end()) it->second->removed.store(true);
}

}  // namespace ks::audio::device
