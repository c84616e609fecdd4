// The riff area of the audio library: the RIFF/WAVE chunk walk. `riff::parse` reads the RIFF
// header, walks every chunk itself (odd sizes take a pad byte, a chunk that runs past the end is
// kept with its cut length) and reads the 16-byte PCM header of the first "fmt " chunk, so that a
// broken file is refused with a precise message and the decoder can be chosen by the format tag.
// It never reads outside the payload. A pure function: any thread may call it.
#pragma once

#include <cstdint>
#include <vector>

#include "ks/assets/byte_reader.hpp"
#include "ks/audio/error_report.hpp"

namespace ks::audio::riff {

struct RiffChunk {
    std::uint64_t body_offset = 0;  // chunk start + 8
    std::uint64_t body_len = 0;     // the declared size, cut at the payload's end
    std::uint32_t id = 0;           // the four characters as stored (first character in the low byte)
    std::uint32_t size = 0;         // the declared body size

    friend bool operator==(const RiffChunk&, const RiffChunk&) = default;
};

// The four-character id as a chunk stores it ("data" → 0x61746164).
constexpr std::uint32_t fourcc(const char (&id)[5]) {
    return std::uint32_t(std::uint8_t(id[0])) | std::uint32_t(std::uint8_t(id[1])) << 8 |
           std::uint32_t(std::uint8_t(id[2])) << 16 | std::uint32_t(std::uint8_t(id[3])) << 24;
}

struct WavInfo {
    std::vector<RiffChunk> chunks;  // every walked chunk, in file order
    std::uint64_t data_offset = 0;  // of the first "data" chunk
    std::uint64_t data_len = 0;
    std::uint32_t data_size = 0;
    std::uint32_t riff_size = 0;  // the RIFF header's size field, not compared with the payload
    std::uint32_t sample_rate = 0;
    std::uint32_t byte_rate = 0;
    std::uint32_t fmt_size = 0;  // declared size of the first "fmt " chunk
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
};

inline constexpr std::uint16_t kTagPcm = 0x0001;
inline constexpr std::uint16_t kTagMsAdpcm = 0x0002;
inline constexpr std::uint16_t kTagFloat = 0x0003;
inline constexpr std::uint16_t kTagAlaw = 0x0006;
inline constexpr std::uint16_t kTagMulaw = 0x0007;
inline constexpr std::uint16_t kTagImaAdpcm = 0x0011;
inline constexpr std::uint16_t kTagMpegLayer3 = 0x0055;
inline constexpr std::uint16_t kTagExtensible = 0xFFFE;

// The walked file, or a parse error of one line "wav: " + what is wrong.
Result<WavInfo> parse(Bytes payload);

}  // namespace ks::audio::riff
