// SDL's "disk" audio driver for tests on a machine without a sound card: for the scope of a
// `DiskAudio`, every output device the audio layer opens is a file that SDL's audio thread fills
// with the device's raw samples, one request after another (whole requests of silence while the
// device is paused). Tests compare those bytes with what the render code gives for the same
// requests.
//
// `NoAudioDriver` names a driver SDL does not have, so every opening fails as on a system with
// no usable audio driver.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

class DiskAudio {
  public:
    // `delay_ms`: the pause of the audio thread between two requests (SDL_DISKAUDIODELAY).
    explicit DiskAudio(int delay_ms = 2);
    DiskAudio(const DiskAudio&) = delete;
    DiskAudio& operator=(const DiskAudio&) = delete;

    const std::filesystem::path& file() const { return file_; }
    ByteVec bytes() const;
    // Waits until the file holds at least `size` bytes; false after `timeout`.
    bool wait_for_size(std::uint64_t size,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  private:
    TempDir dir_;
    std::filesystem::path file_;
    ScopedEnv driver_;
    ScopedEnv target_;
    ScopedEnv delay_;
};

class NoAudioDriver {
  public:
    NoAudioDriver();

  private:
    ScopedEnv driver_;
};

// The bytes as consecutive native floats (a trailing partial float is dropped).
std::vector<float> floats_of(const ByteVec& bytes);

}  // namespace ks::testsupport
