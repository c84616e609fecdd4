// Hand-written MPEG audio frames (see mpeg_frames.hpp).
#include "ks/testsupport/mpeg_frames.hpp"

namespace ks::testsupport {

ByteVec mpeg_frames(const MpegFrames& spec) {
    ByteVec out;
    if (spec.id3v2) {
        // A version-4 tag header announcing 20 bytes of (zero) tag body.
        out = ByteVec{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
        out.resize(30, 0);
    }
    constexpr std::size_t kFrameBytes = 417;  // 144000 * 128 / 44100
    for (std::size_t i = 0; i < spec.count; ++i) {
        const std::size_t start = out.size();
        out.push_back(0xFF);
        out.push_back(0xFB);  // MPEG-1, layer III, no CRC
        out.push_back(0x90);  // 128 kbit/s, 44100 Hz, no padding
        out.push_back(0x00);
        out.resize(start + kFrameBytes, 0);
    }
    if (spec.count > 0 && spec.cut_last_by < kFrameBytes) out.resize(out.size() - spec.cut_last_by);
    return out;
}

}  // namespace ks::testsupport
