// MPEG audio frame scanning: the 4-byte frame header, the frame length, and the search for the
// first frame that a second header exactly one frame length later confirms. It keeps ID3 tags,
// album art and leading junk away from the decoder, is the last recognition test of `sniff`, and
// lets the script pump measure MP3 speech by walking frames. Pure functions over a byte slice:
// they allocate nothing and may run on any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "ks/assets/byte_reader.hpp"

namespace ks::audio::mp3 {

struct MpegFrameHeader {
    std::uint32_t bitrate = 0;            // kbit/s
    std::uint32_t sample_rate = 0;        // Hz
    std::uint32_t samples_per_frame = 0;  // 384, 576 or 1152
    std::uint8_t channel_mode = 0;        // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    std::uint8_t version = 0;             // 0 MPEG 2.5, 1 MPEG-2, 2 MPEG-1
    std::uint8_t layer = 0;               // 0 Layer I, 1 Layer II, 2 Layer III
    bool crc_protected = false;           // the protection bit is 0
    std::uint8_t padding = 0;             // 0 or 1

    friend bool operator==(const MpegFrameHeader&, const MpegFrameHeader&) = default;
};

// The header at `pos`, or none: no sync, a reserved version or layer, a free-format or invalid
// bitrate index, a reserved sample-rate index, or fewer than 4 bytes left.
std::optional<MpegFrameHeader> parse_frame_header(Bytes bytes, std::uint64_t pos);

// The frame's length in bytes, header included.
std::uint32_t frame_length(const MpegFrameHeader& header);

struct FrameSearch {
    bool found = false;
    std::uint64_t pos = 0;  // the frame's offset; the slice length (or the start) when not found

    friend bool operator==(const FrameSearch&, const FrameSearch&) = default;
};

// The first position at or after `start` holding a header whose frame length leads to a second
// header (which need not agree with the first).
FrameSearch find_confirmed_frame(Bytes bytes, std::uint64_t start);

// The first confirmed frame of a payload: after a leading ID3v2 tag when there is one (falling back
// to a search from byte 0 when nothing follows the tag), else from byte 0.
FrameSearch first_frame(Bytes bytes);

// The 28-bit value of four bytes each below 0x80, or none.
std::optional<std::uint32_t> synchsafe(Bytes four);

// Whether the slice begins with a valid ID3v2 header ("ID3", major version 2..4, revision not 0xFF,
// synchsafe size bytes).
bool has_id3v2_header(Bytes bytes);

}  // namespace ks::audio::mp3
