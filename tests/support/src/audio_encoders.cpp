// Sound fixtures from the real encoders. Each writer encodes an interleaved i16 signal completely
// in memory and returns the file's bytes; a failure of an encoder is a broken test machine, so it
// aborts the test program with a message rather than returning a half-made fixture.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}
#include <FLAC/stream_encoder.h>
#include <lame/lame.h>
#include <ogg/ogg.h>
#include <opus/opus.h>
#include <sndfile.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ks/testsupport/audio.hpp"

namespace ks::testsupport {
namespace {

[[noreturn]] void encoder_broke(const char* what) {
    std::fprintf(stderr, "audio fixture: %s\n", what);
    std::abort();
}

void append_page(ByteVec& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// ---- libsndfile: a growing in-memory file behind virtual I/O ----

struct MemoryFile {
    ByteVec bytes;
    sf_count_t pos = 0;
};

sf_count_t mem_length(void* u) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(u)->bytes.size());
}
sf_count_t mem_seek(sf_count_t offset, int whence, void* u) {
    auto& f = *static_cast<MemoryFile*>(u);
    const sf_count_t base = whence == SEEK_CUR ? f.pos : whence == SEEK_END ? sf_count_t(f.bytes.size()) : 0;
    f.pos = std::max<sf_count_t>(0, base + offset);
    return f.pos;
}
sf_count_t mem_read(void* ptr, sf_count_t count, void* u) {
    auto& f = *static_cast<MemoryFile*>(u);
    const sf_count_t n = std::clamp<sf_count_t>(sf_count_t(f.bytes.size()) - f.pos, 0, count);
    if (n > 0) std::memcpy(ptr, f.bytes.data() + f.pos, static_cast<std::size_t>(n));
    f.pos += n;
    return n;
}
sf_count_t mem_write(const void* ptr, sf_count_t count, void* u) {
    auto& f = *static_cast<MemoryFile*>(u);
    const auto end = static_cast<std::size_t>(f.pos + count);
    if (f.bytes.size() < end) f.bytes.resize(end);
    std::memcpy(f.bytes.data() + f.pos, ptr, static_cast<std::size_t>(count));
    f.pos += count;
    return count;
}
sf_count_t mem_tell(void* u) {
    return static_cast<MemoryFile*>(u)->pos;
}

// ---- libFLAC ----

FLAC__StreamEncoderWriteStatus flac_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                          uint32_t, uint32_t, void* client) {
    auto& out = *static_cast<ByteVec*>(client);
    out.insert(out.end(), buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

constexpr std::array<std::uint32_t, 13> kAdtsRateTable = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                          22050, 16000, 12000, 11025, 8000,  7350};

}  // namespace

ByteVec sndfile_wav(SndEncoding encoding, std::uint32_t rate, std::uint16_t channels,
                    std::span<const std::int16_t> samples) {
    int subtype = SF_FORMAT_PCM_24;
    switch (encoding) {
        case SndEncoding::MsAdpcm:
            subtype = SF_FORMAT_MS_ADPCM;
            break;
        case SndEncoding::ImaAdpcm:
            subtype = SF_FORMAT_IMA_ADPCM;
            break;
        case SndEncoding::Alaw:
            subtype = SF_FORMAT_ALAW;
            break;
        case SndEncoding::Mulaw:
            subtype = SF_FORMAT_ULAW;
            break;
        case SndEncoding::Pcm24:
            subtype = SF_FORMAT_PCM_24;
            break;
    }
    MemoryFile file;
    SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (!sf) encoder_broke(sf_strerror(nullptr));
    sf_writef_short(sf, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(sf);
    return file.bytes;
}

ByteVec lame_mp3(const Mp3Spec& spec, std::span<const std::int16_t> samples) {
    lame_t gf = lame_init();
    if (!gf) encoder_broke("lame_init");
    lame_set_in_samplerate(gf, static_cast<int>(spec.rate));
    lame_set_out_samplerate(gf, static_cast<int>(spec.rate));
    lame_set_num_channels(gf, spec.channels);
    lame_set_mode(gf, spec.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(gf, spec.kbps);
    lame_set_bWriteVbrTag(gf, 0);
    lame_set_error_protection(gf, spec.crc ? 1 : 0);
    if (spec.id3v2) {
        id3tag_init(gf);
        id3tag_v2_only(gf);
        id3tag_set_title(gf, "Halvendor test tone");
    }
    if (lame_init_params(gf) < 0) encoder_broke("lame_init_params");
    const int frames = static_cast<int>(samples.size() / spec.channels);
    ByteVec out(static_cast<std::size_t>(frames) * 5 / 4 + 7200 + 65536);
    std::vector<short> pcm(samples.begin(), samples.end());
    int n = spec.channels == 1 ? lame_encode_buffer(gf, pcm.data(), pcm.data(), frames, out.data(),
                                                    static_cast<int>(out.size()))
                               : lame_encode_buffer_interleaved(gf, pcm.data(), frames, out.data(),
                                                                static_cast<int>(out.size()));
    if (n < 0) encoder_broke("lame_encode_buffer");
    const int m = lame_encode_flush(gf, out.data() + n, static_cast<int>(out.size()) - n);
    if (m < 0) encoder_broke("lame_encode_flush");
    out.resize(static_cast<std::size_t>(n + m));
    lame_close(gf);
    return out;
}

ByteVec adts_header(std::uint32_t rate, std::uint16_t channels, std::uint32_t len) {
    std::uint32_t index = 0;
    while (index < kAdtsRateTable.size() && kAdtsRateTable[index] != rate) ++index;
    return {0xFF,
            0xF1,
            static_cast<std::uint8_t>(1 << 6 | index << 2 | (channels >> 2 & 1)),
            static_cast<std::uint8_t>((channels & 3) << 6 | (len >> 11 & 3)),
            static_cast<std::uint8_t>(len >> 3 & 0xFF),
            static_cast<std::uint8_t>((len & 7) << 5 | 0x1F),
            0xFC};
}

ByteVec adts_aac(std::uint32_t rate, std::uint16_t channels, std::span<const std::int16_t> samples) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) encoder_broke("no AAC encoder in libavcodec");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = static_cast<int>(rate);
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->bit_rate = 64000 * channels;
    ctx->profile = FF_PROFILE_AAC_LOW;
    if (avcodec_open2(ctx, codec, nullptr) < 0) encoder_broke("avcodec_open2");
    ByteVec out;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, packet) == 0) {
            const ByteVec header = adts_header(rate, channels, static_cast<std::uint32_t>(packet->size + 7));
            out.insert(out.end(), header.begin(), header.end());
            out.insert(out.end(), packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    };
    const std::size_t frames = samples.size() / channels;
    for (std::size_t at = 0; at < frames;) {
        const int n =
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(ctx->frame_size), frames - at));
        frame->nb_samples = n;
        frame->format = ctx->sample_fmt;
        frame->sample_rate = ctx->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        if (av_frame_get_buffer(frame, 0) < 0) encoder_broke("av_frame_get_buffer");
        for (std::uint16_t c = 0; c < channels; ++c) {
            auto* plane = reinterpret_cast<float*>(frame->data[c]);
            for (int i = 0; i < n; ++i)
                plane[i] = samples[(at + static_cast<std::size_t>(i)) * channels + c] / 32768.0f;
        }
        frame->pts = static_cast<std::int64_t>(at);
        if (avcodec_send_frame(ctx, frame) < 0) encoder_broke("avcodec_send_frame");
        av_frame_unref(frame);
        drain();
        at += static_cast<std::size_t>(n);
    }
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

ByteVec ogg_vorbis(std::uint32_t rate, std::uint16_t channels, std::span<const std::int16_t> samples) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, static_cast<long>(rate), 0.4f) != 0)
        encoder_broke("vorbis_encode_init_vbr");
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x4b53);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ByteVec out;
    ogg_page page;
    while (ogg_stream_flush(&os, &page)) append_page(out, page);

    const std::size_t frames = samples.size() / channels;
    auto pump = [&] {
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &page)) append_page(out, page);
            }
        }
    };
    for (std::size_t at = 0; at < frames;) {
        const std::size_t n = std::min<std::size_t>(1024, frames - at);
        float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
        for (std::size_t i = 0; i < n; ++i)
            for (std::uint16_t c = 0; c < channels; ++c)
                buffer[c][i] = samples[(at + i) * channels + c] / 32768.0f;
        vorbis_analysis_wrote(&vd, static_cast<int>(n));
        pump();
        at += n;
    }
    vorbis_analysis_wrote(&vd, 0);
    pump();
    while (ogg_stream_flush(&os, &page)) append_page(out, page);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

ByteVec flac_file(std::uint32_t rate, std::uint16_t channels, std::span<const std::int16_t> samples,
                  unsigned bits) {
    FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
    if (!enc) encoder_broke("FLAC__stream_encoder_new");
    FLAC__stream_encoder_set_channels(enc, channels);
    FLAC__stream_encoder_set_bits_per_sample(enc, bits);
    FLAC__stream_encoder_set_sample_rate(enc, rate);
    FLAC__stream_encoder_set_compression_level(enc, 5);
    FLAC__stream_encoder_set_total_samples_estimate(enc, samples.size() / channels);
    ByteVec out;
    if (FLAC__stream_encoder_init_stream(enc, flac_write, nullptr, nullptr, nullptr, &out) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        encoder_broke("FLAC__stream_encoder_init_stream");
    std::vector<FLAC__int32> wide(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        wide[i] = bits >= 16 ? FLAC__int32(samples[i]) * (1 << (bits - 16)) : samples[i] >> (16 - bits);
    if (!FLAC__stream_encoder_process_interleaved(enc, wide.data(),
                                                  static_cast<uint32_t>(samples.size() / channels)))
        encoder_broke("FLAC__stream_encoder_process_interleaved");
    FLAC__stream_encoder_finish(enc);
    FLAC__stream_encoder_delete(enc);
    return out;
}

ByteVec ogg_opus(const OpusSpec& spec, std::span<const std::int16_t> samples) {
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(48000, spec.channels, OPUS_APPLICATION_AUDIO, &err);
    if (!enc || err != OPUS_OK) encoder_broke("opus_encoder_create");
    ogg_stream_state os;
    ogg_stream_init(&os, 0x4f70);
    ByteVec out;
    ogg_page page;
    std::int64_t packetno = 0;
    auto put = [&](ByteVec bytes, bool bos, bool eos, std::int64_t granule) {
        ogg_packet op{};
        op.packet = bytes.data();
        op.bytes = static_cast<long>(bytes.size());
        op.b_o_s = bos ? 1 : 0;
        op.e_o_s = eos ? 1 : 0;
        op.granulepos = granule;
        op.packetno = packetno++;
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_flush(&os, &page)) append_page(out, page);
    };

    ByteWriter head;
    head.text("OpusHead")
        .u8(1)
        .u8(static_cast<std::uint8_t>(spec.head_channels ? spec.head_channels : spec.channels));
    head.u16(spec.pre_skip).u32(48000).u16(0).u8(0);
    put(head.take(), true, false, 0);
    if (spec.tags) {
        ByteWriter tags;
        tags.text("OpusTags").u32(9).text("halvendor").u32(0);
        put(tags.take(), false, false, 0);
    }

    const std::size_t frames = samples.size() / spec.channels;
    const std::size_t packets = std::max<std::size_t>(1, (frames + spec.frame_size - 1) / spec.frame_size);
    std::vector<opus_int16> block(std::size_t{spec.frame_size} * spec.channels);
    std::vector<unsigned char> packet(4000);
    const std::int64_t final_granule =
        spec.final_granule.value_or(spec.pre_skip + static_cast<std::int64_t>(frames));
    for (std::size_t p = 0; p < packets; ++p) {
        std::fill(block.begin(), block.end(), 0);
        const std::size_t from = p * spec.frame_size * spec.channels;
        const std::size_t n = std::min(block.size(), samples.size() - std::min(samples.size(), from));
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(from), n, block.begin());
        const int bytes = opus_encode(enc, block.data(), static_cast<int>(spec.frame_size), packet.data(),
                                      static_cast<opus_int32>(packet.size()));
        if (bytes < 0) encoder_broke("opus_encode");
        const bool last = p + 1 == packets;
        const std::int64_t granule =
            last ? final_granule : spec.pre_skip + static_cast<std::int64_t>((p + 1) * spec.frame_size);
        put(ByteVec(packet.begin(), packet.begin() + bytes), false, last && spec.eos, granule);
    }
    ogg_stream_clear(&os);
    opus_encoder_destroy(enc);
    return out;
}

}  // namespace ks::testsupport
