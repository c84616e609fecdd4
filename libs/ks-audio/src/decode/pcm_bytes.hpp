// Small helpers shared by the decoders: samples as the little-endian bytes of DecodedAudio::pcm,
// conversions to 16 bits, a leading-text test and saturating addition.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "ks/assets/byte_reader.hpp"

namespace ks::audio {

inline void append_pcm(ByteBuf& pcm, std::span<const std::int16_t> samples) {
    const std::size_t at = pcm.size();
    pcm.resize(at + samples.size() * 2);
    std::uint8_t* out = pcm.data() + at;
    for (std::int16_t s : samples) {
        const auto u = static_cast<std::uint16_t>(s);
        *out++ = static_cast<std::uint8_t>(u & 0xFF);
        *out++ = static_cast<std::uint8_t>(u >> 8);
    }
}

// A float sample of full scale ±1 as i16: scaled by 32768, rounded to nearest, clamped.
inline std::int16_t float_to_i16(float x) {
    if (!(x == x)) return 0;
    const float v = std::nearbyint(x * 32768.0f);
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<std::int16_t>(v);
}

// An integer sample of `bits` bits as i16, keeping its top 16 bits (or widening a narrower one).
inline std::int16_t int_to_i16(std::int32_t s, unsigned bits) {
    if (bits > 16) return static_cast<std::int16_t>(s >> (bits - 16));
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(s) << (16 - bits));
}

// Whether the bytes begin with the text.
inline bool begins_with(Bytes bytes, std::string_view text) {
    return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

inline std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace ks::audio
