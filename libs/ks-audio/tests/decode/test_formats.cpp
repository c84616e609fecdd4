// Real files from the real encoders, decoded through decode_payload: the kind, rate and channel
// count of every format; lossless formats bit for bit, lossy ones against their source by a
// signal-to-noise floor (decoded samples are fixed only up to each codec).
#include <gtest/gtest.h>

#include "ks/audio/decode/decode.hpp"
#include "ks/audio/decode/mpeg.hpp"
#include "ks/audio/decode/window.hpp"
#include "ks/testsupport/audio.hpp"

namespace ks::audio {
namespace {

namespace ts = ks::testsupport;

ts::Mp3Spec mp3_spec(bool id3v2, bool crc = false, std::uint32_t rate = 44100, std::uint16_t channels = 2,
                     int kbps = 128) {
    ts::Mp3Spec s;
    s.id3v2 = id3v2;
    s.crc = crc;
    s.rate = rate;
    s.channels = channels;
    s.kbps = kbps;
    return s;
}

// The MPEG frames of an MP3 file, walked from its first confirmed frame.
std::vector<std::pair<std::size_t, std::size_t>> mpeg_frames(Bytes data) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    auto first = mp3::first_frame(data);
    std::size_t p = first.pos;
    while (auto h = mp3::parse_frame_header(data, p)) {
        const std::size_t len = mp3::frame_length(*h);
        if (p + len > data.size()) break;
        out.emplace_back(p, len);
        p += len;
    }
    return out;
}

TEST(AudioFormats, EveryEncoderDecodesWithItsKindRateAndChannels) {
    const auto s44 = ts::chirp(44100, 2, 22050);
    const auto s22 = ts::chirp(22050, 1, 11025);
    const auto s48 = ts::chirp(48000, 2, 24000);
    std::vector<float> f22;
    for (auto s : s22) f22.push_back(s / 32768.0f);

    struct Row {
        const char* name;
        ByteBuf file;
        AudioKind kind;
        std::uint32_t rate;
        std::uint16_t channels;
        const std::vector<std::int16_t>* source;
        double min_snr;       // 1000: bit exact
        std::size_t max_lag;  // frames of codec delay the comparison may skip
    };
    const Row rows[] = {
        {"PCM WAV", ts::pcm16_wav(22050, 1, s22), AudioKind::Wav, 22050, 1, &s22, 1000, 0},
        {"float WAV", ts::float_wav(22050, 1, f22), AudioKind::Wav, 22050, 1, &s22, 1000, 0},
        {"24-bit PCM WAV", ts::sndfile_wav(ts::SndEncoding::Pcm24, 44100, 2, s44), AudioKind::Wav, 44100, 2,
         &s44, 1000, 0},
        {"A-law WAV", ts::sndfile_wav(ts::SndEncoding::Alaw, 22050, 1, s22), AudioKind::Wav, 22050, 1, &s22,
         30, 0},
        {"mu-law WAV", ts::sndfile_wav(ts::SndEncoding::Mulaw, 22050, 1, s22), AudioKind::Wav, 22050, 1, &s22,
         30, 0},
        {"MS ADPCM WAV", ts::sndfile_wav(ts::SndEncoding::MsAdpcm, 44100, 2, s44), AudioKind::Wav, 44100, 2,
         &s44, 30, 0},
        {"IMA ADPCM WAV", ts::sndfile_wav(ts::SndEncoding::ImaAdpcm, 22050, 1, s22), AudioKind::Wav, 22050, 1,
         &s22, 30, 0},
        {"FLAC", ts::flac_file(44100, 2, s44), AudioKind::Flac, 44100, 2, &s44, 1000, 0},
        {"24-bit FLAC", ts::flac_file(22050, 1, s22, 24), AudioKind::Flac, 22050, 1, &s22, 1000, 0},
        {"MP3", ts::lame_mp3(mp3_spec(false), s44), AudioKind::Mp3, 44100, 2, &s44, 18, 3000},
        {"MP3 with ID3v2", ts::lame_mp3(mp3_spec(true), s44), AudioKind::Mp3, 44100, 2, &s44, 18, 3000},
        {"MP3 mono 22050 with CRC", ts::lame_mp3(mp3_spec(false, true, 22050, 1, 64), s22), AudioKind::Mp3,
         22050, 1, &s22, 18, 3000},
        {"ADTS AAC", ts::adts_aac(44100, 2, s44), AudioKind::Aac, 44100, 2, &s44, 18, 3000},
        {"Ogg Vorbis", ts::ogg_vorbis(44100, 2, s44), AudioKind::Vorbis, 44100, 2, &s44, 30, 0},
        // The pre-skip of the fixture is the encoder's look-ahead: the trimmed sound lines up with its
        // source.
        {"Ogg Opus", ts::ogg_opus(ts::OpusSpec(), s48), AudioKind::Opus, 48000, 2, &s48, 30, 0},
    };
    for (const auto& r : rows) {
        auto d = decode_payload(r.file);
        ASSERT_TRUE(d) << r.name << ": " << d.error().to_string();
        EXPECT_EQ(d->kind, r.kind) << r.name;
        EXPECT_EQ(d->sample_rate, r.rate) << r.name;
        EXPECT_EQ(d->channels, r.channels) << r.name;
        EXPECT_EQ(d->pcm.size(), d->frames * d->channels * 2) << r.name;
        const auto samples = d->samples_i16();
        if (r.min_snr >= 1000) {
            EXPECT_EQ(samples, *r.source) << r.name;
        } else {
            EXPECT_GE(ts::snr_db(*r.source, samples, r.channels, r.max_lag), r.min_snr) << r.name;
        }
    }
}

TEST(AudioFormats, Mp3GivesEveryFrameWithoutGaplessTrimming) {
    const auto signal = ts::chirp(44100, 2, 44100);
    for (bool tag : {false, true}) {
        const ByteBuf file = ts::lame_mp3(mp3_spec(tag), signal);
        const auto frames = mpeg_frames(file);
        ASSERT_GT(frames.size(), 30u);
        auto d = decode_payload(file);
        ASSERT_TRUE(d) << d.error().to_string();
        EXPECT_EQ(d->frames, frames.size() * 1152) << tag;
    }
}

TEST(AudioFormats, Mp3DecodeStopsAtABrokenFrameAndSaysHowFarItGot) {
    const ByteBuf good = ts::lame_mp3(mp3_spec(false, true), ts::chirp(44100, 2, 44100));
    const auto frames = mpeg_frames(good);
    ASSERT_GT(frames.size(), 11u);
    ByteBuf broken = good;
    broken[frames[10].first + 8] ^= 0x5A;  // a side-information byte of the eleventh frame
    auto d = decode_payload(broken);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind(), ErrorKind::Parse);
    ASSERT_EQ(d.error().parts().size(), 2u);
    EXPECT_EQ(d.error().parts()[0], "mp3: decode stopped after 11520 frames");
    EXPECT_EQ(d.error().parts()[1].rfind("ks error [parse]: mp3: decode failed: mpa: frame CRC mismatch", 0),
              0u)
        << d.error().parts()[1];
}

TEST(AudioFormats, MpegDataInsideAWavFileDecodesFromItsFirstFrame) {
    const ByteBuf mp3 = ts::lame_mp3(mp3_spec(false, false, 22050, 1, 64), ts::chirp(22050, 1, 22050));
    ByteBuf data = {0x00, 0x13, 0x37};  // filler before the first frame
    data.insert(data.end(), mp3.begin(), mp3.end());
    const ByteBuf file = ts::riff_wave({{"fmt ", ts::wav_fmt(0x0055, 1, 22050, 0, 30)}, {"data", data}});
    auto d = decode_payload(file);
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(d->kind, AudioKind::Wav);
    EXPECT_EQ(d->frames, mpeg_frames(mp3).size() * 576);

    const ByteBuf no_frame = ts::riff_wave({{"fmt ", ts::wav_fmt(0x0055, 1, 22050, 0)}, {"data", {1, 2, 3}}});
    auto none = decode_payload(no_frame);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().parts(), std::vector<std::string>{"mp3: no confirmed MPEG frame in the payload"});
}

TEST(AudioFormats, AacTrackOfTenSecondsCutsToItsWindow) {
    const ByteBuf file = ts::adts_aac(44100, 2, ts::chirp(44100, 2, 441000));
    auto d = decode_aac(file);
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(d->frames, 442368u);
    auto w = cut_aac_window(*d, 10.0);
    ASSERT_TRUE(w) << w.error().to_string();
    EXPECT_EQ(w->front_delay, 1024u);
    EXPECT_EQ(w->wanted_frames, 441000u);
    EXPECT_EQ(w->tail_frames, 344u);
    EXPECT_EQ(w->audio.pcm.size(), 441000u * 4);
    EXPECT_EQ(w->audio.kind, AudioKind::Aac);
}

TEST(AudioFormats, DecodeBoundStopsAsSoonAsSamplesPassIt) {
    const ByteBuf file = ts::flac_file(44100, 2, ts::chirp(44100, 2, 44100));
    auto d = decode_payload(file, DecodeBound{10000});
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind(), ErrorKind::Limit);
    ASSERT_EQ(d.error().parts().size(), 1u);
    EXPECT_EQ(d.error().parts()[0].rfind("clip: ", 0), 0u);
    EXPECT_NE(d.error().parts()[0].find(" samples exceed the maximum of 10000"), std::string::npos);
    EXPECT_TRUE(decode_payload(file, DecodeBound{44100 * 2}));
}

}  // namespace
}  // namespace ks::audio
