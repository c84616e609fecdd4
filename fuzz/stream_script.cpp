// Fuzz target of the declarative readers of the install's sound scripts: arbitrary text through
// the stream script reader (with the add-on flags from the first byte), the library's handlers,
// the effect sound table and the ambience text scan.
#include <cstdint>
#include <string>
#include <vector>

#include "ks/sound/ambience/ambience.hpp"
#include "ks/sound/music/music.hpp"
#include "ks/sound/names/names.hpp"
#include "ks/testsupport/sound_scripts.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    ks::sound::MusicLibrary lib;
    (void)lib.read_tracks_script(text, data[0] & 1, data[0] & 2);
    (void)lib.read_transitions_script(text);
    (void)ks::sound::drw_sound::parse(text);
    (void)ks::sound::ambience::load(ks::Bytes(data + 1, size - 1));
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    namespace ts = ks::testsupport;
    auto seed = [](const std::string& s) {
        std::vector<std::uint8_t> out{3};
        out.insert(out.end(), s.begin(), s.end());
        return out;
    };
    return {
        seed(ts::script_text(ts::music_script_calls(3, 6, 2))),
        seed(ts::script_text(ts::transition_script_calls(4))),
        seed("if SndAddonInstalled then A{X=1} elseif not SndAddon2Installed then B{} else C{} end\n"
             "function f() D{Y=ms(1, 2, 3), Z={[1] = 'a', \"b\"}} end --[[ x ]]\n"),
        seed("local Data = {\n Hit = { File = {3, \"hit1-3\", 1, \"b\"}, Volume = .5, Atmo = 1 },\n}\n"),
        seed("EnvSoundCol:AttachTexture(\"landscape_island_005\", \"Grass\")\n"
             "EnvSoundCol:AttachSound(\"bird\", 80, 5, 1, \"grass\")\n"),
    };
}
