#include "ks/testsupport/disk_audio.hpp"

#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace ks::testsupport {
namespace {

std::string delay_text(int delay_ms) {
    return std::to_string(delay_ms);
}

}  // namespace

DiskAudio::DiskAudio(int delay_ms)
    : file_(dir_ / "device.raw"),
      driver_("SDL_AUDIODRIVER", "disk"),
      target_("SDL_DISKAUDIOFILE", file_.c_str()),
      delay_("SDL_DISKAUDIODELAY", delay_text(delay_ms).c_str()) {}

ByteVec DiskAudio::bytes() const {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return {};
    return read_file(file_);
}

bool DiskAudio::wait_for_size(std::uint64_t size, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::error_code ec;
        const auto have = std::filesystem::file_size(file_, ec);
        if (!ec && have >= size) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

NoAudioDriver::NoAudioDriver() : driver_("SDL_AUDIODRIVER", "no-such-audio-driver") {}

std::vector<float> floats_of(const ByteVec& bytes) {
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

}  // namespace ks::testsupport
