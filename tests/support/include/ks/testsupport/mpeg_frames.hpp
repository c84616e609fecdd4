// MPEG audio frames written by hand for measuring tests and fuzz seeds: a run of silent MPEG-1
// layer III frames (128 kbit/s, 44100 Hz, 417 bytes each), optionally behind an ID3v2 tag and
// with the last frame cut short.
#pragma once

#include <cstddef>

#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

struct MpegFrames {
    std::size_t count = 1;
    bool id3v2 = false;           // a 10-byte ID3v2.4 header and 20 bytes of tag body first
    std::size_t cut_last_by = 0;  // bytes missing from the end of the last frame
};

ByteVec mpeg_frames(const MpegFrames& spec);

}  // namespace ks::testsupport
