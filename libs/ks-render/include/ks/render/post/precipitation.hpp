// Rain and snow: which instance ranges of the precipitation pass a frame draws, from the
// weather's rain and snow amounts and the rain quality switch, and the pass's animation clock.
// (The pass itself, its cover and ground maps and its shader are not built yet.)
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace ks::render::precipitation {

// The instance layout: near rain, mid rain, far rain, splashes (two instances a slot), snow.
inline constexpr std::uint32_t kMidBase = 3072, kFarBase = 11264, kSplashBase = 19456, kSnowBase = 27648,
                               kInstances = 31744;

// HALVENDOR_RAIN trimmed and lower-cased: "0" or "off" 0, "1" or "low" 1, anything else
// (unset or empty too) 2.
std::uint8_t rain_quality_from_text(std::optional<std::string_view> text);
std::uint8_t rain_quality();

// The ranges (first, end) to draw: with rain of at least 0.002 the near layer (3072 instances
// at quality 2 only), the mid, far and splash layers (4096 x quality each); with snow of at
// least 0.002 the whole snow layer whatever the quality. Empty ranges are left out.
std::vector<std::pair<std::uint32_t, std::uint32_t>> instance_ranges(float rain, float snow, std::uint8_t quality);

// The animation time of a frame clock: the clock modulo 3600 seconds.
float animation_time(double clock);

}  // namespace ks::render::precipitation
