// Day clock: wraps the tick into one day first, so the double-precision sum stays exact. The
// last step narrows to float, which rounds a fraction a hair below one day up to 1.0; that is
// kept inside [0, 1) as the largest float below 1.
#include "ks/assets/formats/day_clock.hpp"

#include <algorithm>
#include <cmath>

namespace ks::clock {

float day_fraction(std::uint64_t tick, float alpha) {
    const double a = std::isnan(alpha) ? 0.0 : std::clamp(static_cast<double>(alpha), 0.0, 1.0);
    const std::uint64_t t = (tick + kStartTick) % kTicksPerDay;  // unsigned addition wraps modulo 2^64
    const double d = (a + static_cast<double>(t)) / static_cast<double>(kTicksPerDay);
    const float f = static_cast<float>(d - std::floor(d));
    return f < 1.0f ? f : std::nextafter(1.0f, 0.0f);
}

}  // namespace ks::clock
