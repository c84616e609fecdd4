// Fuzzes the tuning text reader and the merge over the built-in registry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ks/game/world/rules.hpp"
#include "ks/game/world/tuning.hpp"
#include "seeds.hpp"

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    const std::string_view texts[] = {
        "\xEF\xBB\xBF# tuning\r\ncamera.ease_seconds = 0.5 ; c\r\nnet.name = \"a#b\"\n",
        "camera.zoom_distance = 1, 2, 3, 4\ncombat.chase_limit = 50\nsim.ai_knowledge = 1\nnet.upnp = off\n",
        "bad line\nx = 1\nfoo.bar = 2\ncamera.far = 1\ncamera.far = 2\n",
    };
    std::vector<std::vector<std::uint8_t>> seeds;
    for (std::string_view t : texts) seeds.emplace_back(t.begin(), t.end());
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto load = ks::game::tuning::load({ks::game::TuningSource::from_mod("m", "m/tuning.conf", text),
                                        ks::game::TuningSource::from_file("tuning.conf", text)});
    if (load.table.size() != 110) __builtin_trap();
    (void)ks::game::Tuning::from_table(load.table).fingerprint();
    for (const auto& w : load.warnings) (void)w.display();
    return 0;
}
