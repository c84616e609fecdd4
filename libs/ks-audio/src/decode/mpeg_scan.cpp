// MPEG audio frame scanning. The header tables are those of ISO/IEC 11172-3 (MPEG-1) and
// ISO/IEC 13818-3 (MPEG-2, also used for MPEG 2.5), indexed by version and layer; a search walks
// byte by byte and parses a header only where a 0xFF byte stands, so it is linear in the payload.
#include "ks/audio/decode/mpeg.hpp"

#include <array>

namespace ks::audio::mp3 {
namespace {

// kbit/s by bitrate index 1..14, for MPEG-1 Layers I, II, III and MPEG-2/2.5 Layers I and II/III.
constexpr std::array<std::array<std::uint16_t, 15>, 5> kBitrates = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
}};

// Hz by sample-rate index, for MPEG 2.5, MPEG-2 and MPEG-1 (the version numbering of the header).
constexpr std::array<std::array<std::uint32_t, 3>, 3> kRates = {{
    {11025, 12000, 8000},
    {22050, 24000, 16000},
    {44100, 48000, 32000},
}};

}  // namespace

std::optional<MpegFrameHeader> parse_frame_header(Bytes bytes, std::uint64_t pos) {
    if (pos >= bytes.size() || bytes.size() - pos < 2) return std::nullopt;
    const std::uint8_t b0 = bytes[pos], b1 = bytes[pos + 1];
    if (b0 != 0xFF || b1 < 0xE0) return std::nullopt;
    const int version_bits = (b1 >> 3) & 3;
    const int layer_bits = (b1 >> 1) & 3;
    if (version_bits == 1 || layer_bits == 0) return std::nullopt;
    if (bytes.size() - pos < 3) return std::nullopt;
    const std::uint8_t b2 = bytes[pos + 2];
    const int bitrate_index = b2 >> 4;
    const int rate_index = (b2 >> 2) & 3;
    if (bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) return std::nullopt;
    if (bytes.size() - pos < 4) return std::nullopt;
    const std::uint8_t b3 = bytes[pos + 3];

    MpegFrameHeader h;
    h.version = version_bits == 0 ? 0 : version_bits == 2 ? 1 : 2;
    h.layer = static_cast<std::uint8_t>(3 - layer_bits);
    h.channel_mode = b3 >> 6;
    const std::size_t table = h.version == 2 ? h.layer : (h.layer == 0 ? 3 : 4);
    h.bitrate = kBitrates[table][static_cast<std::size_t>(bitrate_index)];
    h.sample_rate = kRates[h.version][static_cast<std::size_t>(rate_index)];
    h.samples_per_frame = h.layer == 0 ? 384 : (h.layer == 1 || h.version == 2) ? 1152 : 576;
    h.crc_protected = (b1 & 1) == 0;
    h.padding = (b2 >> 1) & 1;
    return h;
}

std::uint32_t frame_length(const MpegFrameHeader& h) {
    const std::uint64_t bps = std::uint64_t{h.bitrate} * 1000;
    if (h.sample_rate == 0) return 0;
    std::uint64_t len = 0;
    if (h.layer == 0) {
        len = (12 * bps / h.sample_rate + h.padding) * 4;
    } else if (h.layer == 1 || h.version == 2) {
        len = 144 * bps / h.sample_rate + h.padding;
    } else {
        len = 72 * bps / h.sample_rate + h.padding;
    }
    return static_cast<std::uint32_t>(len);
}

FrameSearch find_confirmed_frame(Bytes bytes, std::uint64_t start) {
    const std::uint64_t n = bytes.size();
    for (std::uint64_t p = start; p < n; ++p) {
        if (bytes[p] != 0xFF) continue;
        auto first = parse_frame_header(bytes, p);
        if (!first) continue;
        const std::uint32_t len = frame_length(*first);
        if (len == 0) continue;
        auto second = parse_frame_header(bytes, p + len);
        if (second && frame_length(*second) != 0) return {true, p};
    }
    return {false, start >= n ? start : n};
}

std::optional<std::uint32_t> synchsafe(Bytes four) {
    if (four.size() < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (four[i] >= 0x80) return std::nullopt;
        v = (v << 7) | four[i];
    }
    return v;
}

bool has_id3v2_header(Bytes bytes) {
    return bytes.size() >= 10 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3' && bytes[3] >= 2 &&
           bytes[3] <= 4 && bytes[4] != 0xFF && synchsafe(bytes.subspan(6, 4)).has_value();
}

FrameSearch first_frame(Bytes bytes) {
    if (!has_id3v2_header(bytes)) return find_confirmed_frame(bytes, 0);
    const std::uint64_t tag_end = 10 + std::uint64_t{*synchsafe(bytes.subspan(6, 4))};
    const std::uint64_t from = tag_end <= bytes.size() ? tag_end : 10;
    auto after_tag = find_confirmed_frame(bytes, from);
    if (after_tag.found) return after_tag;
    return find_confirmed_frame(bytes, 0);
}

}  // namespace ks::audio::mp3
