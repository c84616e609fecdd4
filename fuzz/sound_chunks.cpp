// Fuzz target of the precompiled sound scripts: arbitrary bytes behind the Lua 4.0 signature run
// as the track script, the transition script and the ambience script, each under the sound
// scripts' step budget with recording host functions.
#include <cstdint>
#include <vector>

#include "ks/sound/ambience/ambience.hpp"
#include "ks/sound/system/system.hpp"
#include "ks/testsupport/sound_scripts.hpp"
#include "script_run.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ks::fuzz::CycleLeakCheck check;
    std::vector<std::uint8_t> chunk{0x1B, 'L', 'u', 'a'};
    chunk.insert(chunk.end(), data, data + size);
    (void)ks::sound::sound_scripts::build(chunk, chunk, true, true);
    (void)ks::sound::ambience::load(chunk);
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    namespace ts = ks::testsupport;
    using SV = ts::ScriptValue;
    auto strip = [](ts::ByteVec chunk) { return std::vector<std::uint8_t>(chunk.begin() + 4, chunk.end()); };
    return {
        strip(ts::script_chunk(ts::music_script_calls(3, 6, 2))),
        strip(ts::script_chunk(ts::transition_script_calls(4))),
        strip(ts::script_chunk({ts::ScriptCall::method(
            "EnvSoundCol", "AttachSound",
            {SV::str("bird"), SV::num(80), SV::num(5), SV::num(1), SV::str("grass")})})),
    };
}
