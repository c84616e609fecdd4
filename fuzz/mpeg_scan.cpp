// Fuzz target of the MPEG audio frame scan: the first confirmed frame of arbitrary bytes, and a
// walk over the frames from there as the script pump measures MP3 speech.
#include <cstdint>
#include <vector>

#include "ks/audio/decode/mpeg.hpp"
#include "ks/testsupport/audio.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace mp3 = ks::audio::mp3;
    const ks::Bytes bytes(data, size);
    const auto first = mp3::first_frame(bytes);
    if (!first.found) return 0;
    std::uint64_t pos = first.pos, samples = 0;
    while (auto h = mp3::parse_frame_header(bytes, pos)) {
        const std::uint32_t len = mp3::frame_length(*h);
        if (len == 0) break;
        samples += h->samples_per_frame;
        pos += len;
    }
    (void)samples;
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    namespace ts = ks::testsupport;
    const auto tone = ts::chirp(22050, 1, 2205);
    ts::Mp3Spec spec;
    spec.rate = 22050;
    spec.channels = 1;
    spec.kbps = 32;
    std::vector<std::vector<std::uint8_t>> seeds;
    seeds.push_back(ts::lame_mp3(spec, tone));
    spec.id3v2 = true;
    spec.crc = true;
    seeds.push_back(ts::lame_mp3(spec, tone));
    return seeds;
}
