// Fuzz target of payload decoding: arbitrary bytes recognised by content and decoded by their
// kind's reader (the WAV reader and libsndfile, libmpg123, libfaad, libvorbis, libFLAC, libopus),
// bounded as a clip's decode is.
#include <cstdint>
#include <vector>

#include "ks/audio/decode/decode.hpp"
#include "ks/testsupport/audio.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto decoded = ks::audio::decode_payload(ks::Bytes(data, size), ks::audio::kClipBound);
    if (decoded) {
        (void)decoded->samples_i16();
    } else {
        (void)decoded.error().to_string();
    }
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    namespace ts = ks::testsupport;
    const auto mono = ts::chirp(8000, 1, 800);
    const auto stereo48 = ts::chirp(48000, 2, 1920);
    ts::Mp3Spec mp3;
    mp3.rate = 8000;
    mp3.channels = 1;
    mp3.kbps = 16;
    std::vector<std::vector<std::uint8_t>> seeds;
    seeds.push_back(ts::pcm16_wav(8000, 1, mono));
    seeds.push_back(ts::sndfile_wav(ts::SndEncoding::MsAdpcm, 8000, 1, mono));
    seeds.push_back(ts::lame_mp3(mp3, mono));
    seeds.push_back(ts::adts_aac(8000, 1, mono));
    seeds.push_back(ts::ogg_vorbis(8000, 1, mono));
    seeds.push_back(ts::flac_file(8000, 1, mono));
    seeds.push_back(ts::ogg_opus(ts::OpusSpec(), stereo48));
    return seeds;
}
