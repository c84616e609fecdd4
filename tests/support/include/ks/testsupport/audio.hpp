// Sound fixtures, made in code: RIFF/WAVE files by our own writer (any chunk layout), and real
// encoded files from the real encoders — libsndfile (ADPCM, A-law, mu-law, 24-bit PCM), libmp3lame,
// libavcodec's AAC encoder behind our own 7-byte ADTS header, libvorbisenc, libFLAC, and libopus
// with libogg pages whose pre-skip, final granule and end-of-stream flag the test chooses. Signals
// are interleaved i16; lossy results are compared with their source by a signal-to-noise ratio.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

// A test signal: a chirp from 200 Hz rising 900 Hz a second at `amplitude` of full scale, channel c
// a quarter turn ahead of channel c - 1. Interleaved.
std::vector<std::int16_t> chirp(std::uint32_t rate, std::uint16_t channels, std::uint64_t frames,
                                double amplitude = 0.3);

// Signal-to-noise ratio (dB) of `decoded` against `reference`, both interleaved with `channels`,
// after shifting `decoded` by the lag (0..max_lag frames) that best matches the first frames;
// compared over the frames both hold after the shift.
double snr_db(std::span<const std::int16_t> reference, std::span<const std::int16_t> decoded,
              std::uint16_t channels, std::size_t max_lag = 0);

// ---- RIFF/WAVE by our own writer ----

struct RiffChunkSpec {
    RiffChunkSpec(std::string chunk_id, ByteVec chunk_body, std::optional<std::uint32_t> size = {},
                  bool pad_odd = true)
        : id(std::move(chunk_id)), body(std::move(chunk_body)), declared_size(size), pad(pad_odd) {}

    std::string id;  // four characters
    ByteVec body;
    std::optional<std::uint32_t> declared_size;  // the size field; the body's length when unset
    bool pad = true;                             // an odd body gets its pad byte
};

// "RIFF", the size (the file's length − 8 unless given), "WAVE", then the chunks in order.
ByteVec riff_wave(const std::vector<RiffChunkSpec>& chunks, std::optional<std::uint32_t> riff_size = {});

// A "fmt " body: tag, channels, rate, byte rate, block align, bits; `body_size` below 16 cuts it,
// above 16 appends a cbSize of 0 and zeros.
ByteVec wav_fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                std::size_t body_size = 16);

ByteVec pcm16_bytes(std::span<const std::int16_t> samples);
ByteVec pcm16_wav(std::uint32_t rate, std::uint16_t channels, std::span<const std::int16_t> samples);
// IEEE float samples (full scale ±1).
ByteVec float_wav(std::uint32_t rate, std::uint16_t channels, std::span<const float> samples);

// ---- real encoders ----

enum class SndEncoding { MsAdpcm, ImaAdpcm, Alaw, Mulaw, Pcm24 };
ByteVec sndfile_wav(SndEncoding encoding, std::uint32_t rate, std::uint16_t channels,
                    std::span<const std::int16_t> samples);

struct Mp3Spec {
    std::uint32_t rate = 44100;
    std::uint16_t channels = 2;
    int kbps = 128;
    bool id3v2 = false;  // a leading ID3v2 tag with a title
    bool crc = false;    // CRC-protected frames
};
// Constant bitrate, no Xing/Info frame.
ByteVec lame_mp3(const Mp3Spec& spec, std::span<const std::int16_t> samples);

// AAC-LC from libavcodec, each packet behind a 7-byte ADTS header (no CRC).
ByteVec adts_aac(std::uint32_t rate, std::uint16_t channels, std::span<const std::int16_t> samples);
// The 7-byte ADTS header of one frame (profile LC).
ByteVec adts_header(std::uint32_t rate, std::uint16_t channels, std::uint32_t frame_length);

ByteVec ogg_vorbis(std::uint32_t rate, std::uint16_t channels, std::span<const std::int16_t> samples);

ByteVec flac_file(std::uint32_t rate, std::uint16_t channels, std::span<const std::int16_t> samples,
                  unsigned bits = 16);

struct OpusSpec {
    std::uint16_t channels = 2;       // the encoder's channels
    std::uint16_t head_channels = 0;  // the channel count the OpusHead states (0: `channels`)
    std::uint16_t pre_skip = 312;
    std::uint32_t frame_size = 960;  // frames per packet at 48000 Hz
    bool tags = true;                // an OpusTags packet after the head
    bool eos = true;                 // the last page is flagged end of stream
    // The last page's granule position; unset: pre-skip + the signal's frames.
    std::optional<std::int64_t> final_granule;
};
// 48000 Hz input, padded with silence to whole packets; one packet per page.
ByteVec ogg_opus(const OpusSpec& spec, std::span<const std::int16_t> samples);

}  // namespace ks::testsupport
