#include "ks/render/post/precipitation.hpp"

#include <cctype>
#include <cmath>
#include <string>

#include "switches/switch_text.hpp"

namespace ks::render::precipitation {

std::uint8_t rain_quality_from_text(std::optional<std::string_view> text) {
    if (!text) return 2;
    std::string word(switch_text::trim(*text));
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "0" || word == "off") return 0;
    if (word == "1" || word == "low") return 1;
    return 2;
}

std::uint8_t rain_quality() {
    return rain_quality_from_text(switch_text::text("HALVENDOR_RAIN"));
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> instance_ranges(float rain, float snow, std::uint8_t quality) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    const std::uint32_t q = quality > 2 ? 2u : quality;
    auto add = [&](std::uint32_t first, std::uint32_t count) {
        if (count > 0) out.emplace_back(first, first + count);
    };
    if (rain >= 0.002f) {
        add(0, q == 2 ? kMidBase : 0);
        add(kMidBase, 4096 * q);
        add(kFarBase, 4096 * q);
        add(kSplashBase, 4096 * q);
    }
    if (snow >= 0.002f) add(kSnowBase, kInstances - kSnowBase);
    return out;
}

float animation_time(double clock) {
    return static_cast<float>(std::fmod(clock, 3600.0));
}

}  // namespace ks::render::precipitation
