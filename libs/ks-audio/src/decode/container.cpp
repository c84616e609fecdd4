// Container decoding: the one driver of the decoder kit. Probe, take the first track, make its
// decoder, then decode every packet of that track in order; packets of other tracks are dropped
// unread. The first decoded buffer fills in a rate or channel count the container did not state,
// and later buffers never change them. Any failure to get the next packet is the end of the
// stream, so a file cut short is returned as far as it decoded; a packet that fails to decode
// stops the whole decode and the report says how far it got.
#include <algorithm>

#include "ks/audio/decode/decoder_kit.hpp"
#include "pcm_bytes.hpp"

namespace ks::audio {
namespace {

Unexpected stopped(std::string_view label, std::uint64_t frames, const KsError& inner) {
    KsError e(ErrorKind::Parse, fmt::format("{}: decode stopped after {} frames", label, frames));
    return fail(std::move(e).with(inner.to_string()));
}

}  // namespace

Result<DecodedAudio> decode_container(Bytes payload, std::uint64_t start, std::string_view label,
                                      DecodeBound bound, const DecoderKit& kit) {
    const Bytes stream = start >= payload.size() ? Bytes{} : payload.subspan(start);
    auto reader = kit.probe(stream);
    if (!reader) {
        KsError e(ErrorKind::Parse,
                  fmt::format("{}: no format reader of the decoder kit accepted the payload", label));
        for (const auto& line : reader.error().parts()) e = std::move(e).with(line);
        return fail(std::move(e));
    }
    const auto& tracks = (*reader)->tracks();
    if (tracks.empty()) return fail(ErrorKind::Parse, "{}: the container has no audio track", label);
    const KitTrack track = tracks.front();
    auto decoder = (*reader)->make_decoder(track);
    if (!decoder) {
        KsError e(ErrorKind::Unsupported, fmt::format("{}: no decoder for this codec", label));
        for (const auto& line : decoder.error().parts()) e = std::move(e).with(line);
        return fail(std::move(e));
    }

    DecodedAudio out;
    out.sample_rate = track.sample_rate;
    out.channels = track.channels;
    std::uint64_t packets = 0;
    std::uint64_t samples = 0;
    for (;;) {
        auto packet = (*reader)->next_packet();
        if (!packet) break;
        if (packet->track != track.id) continue;
        packets = add_saturating(packets, 1);
        if (packets > kPacketBound)
            return stopped(label, out.frames,
                           KsError(ErrorKind::Limit, fmt::format("{}: exceeded the {}-packet decode bound",
                                                                 label, kPacketBound)));
        auto buffer = (*decoder)->decode(*packet);
        if (!buffer) {
            KsError inner(ErrorKind::Parse, fmt::format("{}: decode failed", label));
            for (const auto& line : buffer.error().parts()) inner = std::move(inner).with(line);
            return stopped(label, out.frames, inner);
        }
        if (out.sample_rate == 0) out.sample_rate = buffer->sample_rate;
        if (out.channels == 0) out.channels = buffer->channels;
        out.frames = add_saturating(out.frames, buffer->frames());
        samples = add_saturating(samples, buffer->samples.size());
        if (samples > bound.max_samples) return fail(sample_bound_error(samples, bound.max_samples));
        append_pcm(out.pcm, buffer->samples);
    }
    if (out.sample_rate == 0) return fail(ErrorKind::Parse, "{}: decoded without a sample rate", label);
    if (out.channels == 0) return fail(ErrorKind::Parse, "{}: decoded without a channel count", label);
    return out;
}

}  // namespace ks::audio
