// Decoded audio windows: the part of a decoded sound that a container's duration covers after a
// front delay. A video's AAC sound track starts with the encoder's 1024 priming frames and may run
// past the duration its container declares; the video player plays exactly the window, and a
// track that does not fit its video is refused with the numbers in the message instead of
// drifting against the pictures. Pure functions; the source is only read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ks/audio/decode/decode.hpp"

namespace ks::audio {

struct WindowedAudio {
    DecodedAudio audio;  // the window: frames = wanted_frames, the source's rate and channels
    std::uint64_t decoded_frames = 0;
    std::uint64_t front_delay = 0;
    std::uint64_t tail_frames = 0;  // decoded frames after the window's end
    std::uint64_t wanted_frames = 0;
};

inline constexpr std::uint64_t kAacFrontDelay = 1024;

// The window of `duration` seconds after min(front_delay, frames); every failure names {label}.
Result<WindowedAudio> cut_window(const DecodedAudio& source, double duration, std::uint64_t front_delay,
                                 AudioKind kind, std::string_view label);

// cut_window with the label "aac", the front delay 1024 and the kind Aac.
Result<WindowedAudio> cut_aac_window(const DecodedAudio& source, double duration);

// A duration as messages print it: the shortest decimal that reads back to the same value, without
// an exponent ("0.00001", "10", "-1.5"); NaN as "NaN", infinities as "inf" and "-inf".
std::string duration_text(double seconds);

}  // namespace ks::audio
