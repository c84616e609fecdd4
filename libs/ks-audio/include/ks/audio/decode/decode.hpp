// The decode area of the audio library: sound files turned into interleaved signed 16-bit PCM.
// This header holds the one result shape of every decoder (`DecodedAudio`, `AudioKind`) and the
// payload decoding that recognises a file by its bytes alone and hands it to its reader; beside it
// live the MPEG frame scan (mpeg.hpp), the decoder kit that decodes MP3, AAC, Vorbis, FLAC and the
// WAV encodings (decoder_kit.hpp), the Ogg Opus decoder (opus.hpp) and the windows that cut a
// video's AAC sound track to its container's duration (window.hpp).
//
// Every function here is a pure function of its arguments: nothing is cached or shared, and any
// thread may call any of them at any time.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "ks/assets/byte_reader.hpp"
#include "ks/audio/error_report.hpp"

namespace ks::audio {

// The kind of a payload, as recognised and as decoded (Wav also for MPEG data inside a WAV file).
enum class AudioKind : std::uint8_t {
    Wav = 0,
    Mp3 = 1,
    Aac = 2,
    Opus = 3,
    Vorbis = 4,
    Flac = 5,
    Unknown = 6
};

// "wav", "mp3", "aac", "opus", "vorbis", "flac", "unknown".
std::string_view kind_name(AudioKind kind);

// One decoded sound; it owns its samples. pcm holds frames × channels little-endian i16 values,
// channel by channel within each frame; a result from a decoder never has a rate or channel count
// of 0.
struct DecodedAudio {
    ByteBuf pcm;
    std::uint64_t frames = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    AudioKind kind = AudioKind::Unknown;

    // The pcm bytes as consecutive little-endian i16 values; a trailing odd byte is ignored.
    std::vector<std::int16_t> samples_i16() const;
};

// The most samples (frames × channels) a clip holds; a decode whose result becomes a clip is
// bounded by it (see DecodeBound).
inline constexpr std::uint64_t kClipMaxSamples = 134'217'728;

// A bound on the samples one decode may produce. A decode that becomes a clip passes kClipBound:
// an Ogg stream whose last granule position already announces more is refused before any packet is
// decoded, and every other decode stops as soon as its samples pass the bound, so an hour of music
// is never decoded only to be refused afterwards. Both refusals are the clip's own limit message.
struct DecodeBound {
    std::uint64_t max_samples = std::numeric_limits<std::uint64_t>::max();
};
inline constexpr DecodeBound kUnbounded{};
inline constexpr DecodeBound kClipBound{kClipMaxSamples};

// Limit: "clip: {samples} samples exceed the maximum of {bound}".
KsError sample_bound_error(std::uint64_t samples, std::uint64_t bound);

// The kind of a payload from its bytes alone, by the first test that holds: RIFF/WAVE; "OggS" with
// "OpusHead" in the first 400 bytes; "OggS" of at least 512 bytes with the Vorbis identification
// header in the first 512; "fLaC"; the ADTS sync word; a valid leading ID3v2 header; a confirmed
// MPEG frame anywhere; else Unknown.
AudioKind sniff(Bytes payload);

// Recognises the payload and decodes it with the reader of its kind. Every reader's failure comes
// back unchanged; an unknown payload fails (parse) with "audio: payload is neither RIFF/WAVE nor a
// leading ID3v2 tag or MPEG frame" and "first bytes: " followed by first_bytes_hex.
Result<DecodedAudio> decode_payload(Bytes payload, DecodeBound bound = kUnbounded);

// MPEG audio from the first confirmed frame (after a leading ID3v2 tag when there is one).
Result<DecodedAudio> decode_mp3(Bytes payload, DecodeBound bound = kUnbounded);

// An ADTS AAC stream; the payload must begin with the ADTS sync word.
Result<DecodedAudio> decode_aac(Bytes payload, DecodeBound bound = kUnbounded);

// A RIFF/WAVE file, dispatched by its format tag (PCM, ADPCM, float, A-law, mu-law and extensible
// through the decoder kit, MPEG Layer 3 data from its first confirmed frame).
Result<DecodedAudio> decode_wav(Bytes payload, DecodeBound bound = kUnbounded);

// The first min(length, 16) bytes as lower-case hex pairs separated by one blank ("4f 67 67 53").
std::string first_bytes_hex(Bytes payload);

}  // namespace ks::audio
