// The running time of day derived from the simulation's tick count: a day lasts 14,400 ticks
// (24 minutes at 10 ticks a second) and tick 0 lies at 07:00. Pure function; any thread.
#pragma once

#include <cstdint>

namespace ks::clock {

inline constexpr std::uint64_t kTicksPerDay = 14400;
inline constexpr std::uint64_t kStartTick = 4200;  // 07:00

// The fraction of the day in [0, 1) (0 midnight, 0.5 noon) at `tick` plus `alpha` of the next
// tick; alpha is clamped to [0, 1] (a NaN counts as 0).
float day_fraction(std::uint64_t tick, float alpha);

}  // namespace ks::clock
