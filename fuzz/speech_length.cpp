// Fuzz target of speech lengths: arbitrary bytes measured as an MP3 speech file by walking its
// frame headers.
#include <cstdint>
#include <vector>

#include "ks/scriptapi/pump/speech.hpp"
#include "ks/testsupport/mpeg_frames.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)ks::scriptapi::speech_tenths(ks::Bytes(data, size));
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    namespace ts = ks::testsupport;
    return {ts::mpeg_frames({3, false, 0}), ts::mpeg_frames({2, true, 100}), ts::mpeg_frames({1, false, 416})};
}
