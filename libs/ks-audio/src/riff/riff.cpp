// The RIFF/WAVE chunk walk. The walk starts after the 12-byte header and records every chunk whose
// 8-byte header fits; it stops at the first empty "data" chunk (what follows a streamed file's
// placeholder is not its content) and when a header no longer fits. Positions saturate, so a
// hostile size can only end the walk.
#include "ks/audio/riff/riff.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace ks::audio::riff {
namespace {

Unexpected wav_error(std::string_view what) {
    return fail(ErrorKind::Parse, "wav: {}", what);
}

std::optional<std::uint16_t> u16_at(Bytes b, std::uint64_t at) {
    if (at > b.size() || b.size() - at < 2) return std::nullopt;
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::optional<std::uint32_t> u32_at(Bytes b, std::uint64_t at) {
    if (at > b.size() || b.size() - at < 4) return std::nullopt;
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

const RiffChunk* first_chunk(const std::vector<RiffChunk>& chunks, std::uint32_t id) {
    auto it = std::find_if(chunks.begin(), chunks.end(), [id](const RiffChunk& c) { return c.id == id; });
    return it == chunks.end() ? nullptr : &*it;
}

}  // namespace

Result<WavInfo> parse(Bytes payload) {
    if (payload.size() <= 11) return wav_error("shorter than a RIFF header");
    if (*u32_at(payload, 0) != fourcc("RIFF")) return wav_error("no 'RIFF' signature");
    if (*u32_at(payload, 8) != fourcc("WAVE")) return wav_error("'RIFF' form is not 'WAVE'");

    WavInfo info;
    info.riff_size = *u32_at(payload, 4);
    const std::uint64_t len = payload.size();
    std::uint64_t pos = 12;
    while (pos <= len && len - pos >= 8) {
        RiffChunk c;
        c.id = *u32_at(payload, pos);
        c.size = *u32_at(payload, pos + 4);
        c.body_offset = pos + 8;
        c.body_len = std::min<std::uint64_t>(c.size, len - c.body_offset);
        info.chunks.push_back(c);
        if (c.id == fourcc("data") && c.size == 0) break;
        pos = saturating_add(pos, 8 + std::uint64_t{c.size} + (c.size & 1));
    }

    const RiffChunk* fmt = first_chunk(info.chunks, fourcc("fmt "));
    if (!fmt) return wav_error("no 'fmt ' chunk");
    if (fmt->body_len < 16) return wav_error("'fmt ' chunk is shorter than the 16-byte PCM header");
    info.fmt_size = fmt->size;
    const std::uint64_t at = fmt->body_offset;
    auto tag = u16_at(payload, at);
    if (!tag) return wav_error("missing the format tag");
    auto channels = u16_at(payload, at + 2);
    if (!channels) return wav_error("missing the channel count");
    auto rate = u32_at(payload, at + 4);
    if (!rate) return wav_error("missing the sample rate");
    auto byte_rate = u32_at(payload, at + 8);
    if (!byte_rate) return wav_error("missing the byte rate");
    auto block_align = u16_at(payload, at + 12);
    if (!block_align) return wav_error("missing the block align");
    auto bits = u16_at(payload, at + 14);
    if (!bits) return wav_error("missing the bit depth");
    info.format_tag = *tag;
    info.channels = *channels;
    info.sample_rate = *rate;
    info.byte_rate = *byte_rate;
    info.block_align = *block_align;
    info.bits_per_sample = *bits;
    if (info.channels == 0 || info.sample_rate == 0 ||
        (info.bits_per_sample == 0 && info.format_tag != kTagMpegLayer3))
        return wav_error("'fmt ' chunk declares a zero dimension");

    const RiffChunk* data = first_chunk(info.chunks, fourcc("data"));
    if (!data) return wav_error("no 'data' chunk");
    info.data_offset = data->body_offset;
    info.data_len = data->body_len;
    info.data_size = data->size;
    return info;
}

}  // namespace ks::audio::riff
