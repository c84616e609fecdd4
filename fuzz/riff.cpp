// Fuzz target of the RIFF/WAVE chunk walk: arbitrary bytes through riff::parse, then the WAV
// decoder on what it accepted.
#include <cstdint>
#include <vector>

#include "ks/audio/decode/decode.hpp"
#include "ks/audio/riff/riff.hpp"
#include "ks/testsupport/audio.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ks::Bytes bytes(data, size);
    auto info = ks::audio::riff::parse(bytes);
    if (!info) {
        (void)info.error().to_string();
        return 0;
    }
    (void)ks::audio::decode_wav(bytes, ks::audio::kClipBound);
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    namespace ts = ks::testsupport;
    const auto mono = ts::chirp(8000, 1, 400);
    std::vector<std::vector<std::uint8_t>> seeds;
    seeds.push_back(ts::pcm16_wav(8000, 1, mono));
    seeds.push_back(
        ts::riff_wave({{"LIST", ts::ByteVec(25, 'x')}, {"fmt ", ts::wav_fmt(1, 2, 8000, 16)}, {"data", {}}}));
    seeds.push_back(ts::sndfile_wav(ts::SndEncoding::ImaAdpcm, 8000, 1, mono));
    seeds.push_back(ts::sndfile_wav(ts::SndEncoding::Alaw, 8000, 1, mono));
    return seeds;
}
