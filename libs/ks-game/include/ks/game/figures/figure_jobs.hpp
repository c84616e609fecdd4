// Figure job sets and reach tests of the per-figure step and its walking and fighting jobs.
//
// Job codes are the rows of the world's job table and double as the figure's animation. The
// sets below are fixed by the game: which jobs follow a formation, which count as walking,
// resting, fixed in place or idle for the swap rule of a blocked step, and which figure kinds
// are workers. The reach tests compare squared cell distances with a tolerance of one at both
// ends of the band.
//
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "ks/game/world/figure_record.hpp"

namespace ks::game::figure {

inline constexpr std::uint16_t kStanceMelee = 10000;
inline constexpr std::uint16_t kStanceRanged = 10001;
inline constexpr std::uint16_t kStanceBand = 10002;

// `job_flags` bits the step reads.
inline constexpr std::uint16_t kNoDispatch = 0x0002;
inline constexpr std::uint16_t kRepeatAttack = 0x0004;
inline constexpr std::uint16_t kKeepJob = 0x0008;
inline constexpr std::uint16_t kPursuing = 0x0020;
inline constexpr std::uint16_t kWatching = 0x0040;
inline constexpr std::uint16_t kReactive = 0x0080;
inline constexpr std::uint16_t kPersist = 0x0200;
inline constexpr std::uint16_t kRouteMark = 0x0400;

// Jobs during which a formation member follows its slot (besides 1, 40 and 42).
inline constexpr std::array<std::uint16_t, 50> kFormationJobs = {
    2,  6,  8,   9,   13,  15,  16,  17,  22,  24,  27,  29,  33,  36,  38,  39, 45,
    49, 53, 55,  58,  61,  66,  72,  73,  77,  79,  80,  84,  86,  88,  89,  91, 93,
    96, 99, 100, 102, 107, 110, 125, 127, 129, 132, 133, 139, 141, 144, 145, 146};
inline constexpr std::array<std::uint16_t, 58> kWalkingJobs = {
    1,  2,  6,  8,  9,  13, 15, 16, 17, 22,  23,  24,  27,  29,  32,  33,  36,  38,  39,  42,
    44, 45, 49, 52, 53, 55, 56, 58, 61, 66,  72,  73,  76,  77,  79,  80,  84,  86,  88,  89,
    91, 93, 96, 99, 100, 102, 104, 106, 107, 110, 125, 127, 129, 132, 133, 139, 140, 141};
inline constexpr std::array<std::uint16_t, 21> kRestingJobs = {1,  19, 23, 28, 32,  42,  44,  47,  51,  52, 56,
                                                                76, 82, 95, 104, 106, 112, 119, 126, 134, 140};
inline constexpr std::array<std::uint16_t, 29> kFixedJobs = {4,  5,  7,  14, 18, 25, 26, 34, 35, 37,
                                                              40, 41, 43, 46, 48, 54, 60, 63, 81, 85,
                                                              87, 90, 98, 103, 105, 113, 115, 120, 138};
inline constexpr std::array<std::uint16_t, 4> kIdleJobs = {1, 42, 106, 140};
// Figure kinds that are workers: they fall back to the economy's idle task.
inline constexpr std::array<std::uint8_t, 21> kWorkerKinds = {2,  3,  4,  5,  6,  7,  8,  12, 13, 14, 15,
                                                               16, 18, 21, 23, 24, 25, 26, 27, 29, 32};

template <std::size_t N, class T>
constexpr bool listed(const std::array<T, N>& set, std::uint16_t value) {
    for (T v : set)
        if (v == value) return true;
    return false;
}

inline bool worker_kind(std::uint8_t kind) {
    return listed(kWorkerKinds, kind);
}

// The timer value, before its count-down, at which a swing of `length` ticks lands its blow:
// ⌈4 × length / 10⌉ + 1, but never past the swing's first tick, so a short swing still lands.
inline std::uint32_t blow_moment(std::uint16_t length) {
    const std::uint32_t at = (std::uint32_t{length} * 4 + 9) / 10 + 1;
    return at < length ? at : length;
}

// Squared cell distance between two cells, in 64 bits.
inline std::uint64_t distance_sq(Cell a, Cell b) {
    const std::int64_t dx = std::int64_t{a.x} - b.x;
    const std::int64_t dy = std::int64_t{a.y} - b.y;
    return static_cast<std::uint64_t>(dx * dx + dy * dy);
}

// d² lies in the band lo..hi when d² + 1 >= lo² and d² <= hi² + 1.
inline bool in_band(std::uint64_t d2, std::uint64_t lo, std::uint64_t hi) {
    return d2 + 1 >= lo * lo && d2 <= hi * hi + 1;
}

// The figure can shoot: a ranged weapon with both reaches non-zero.
inline bool can_shoot(const FigureRecord& f) {
    return f.ranged_weapon == 1 && f.ranged_reach.min != 0 && f.ranged_reach.max != 0;
}

// The reach test of a figure against a cell: in stance 10002 a shooter's ranged band; otherwise
// the ranged (stance 10001) or melee reach, the minimum at least 1.
bool target_in_reach(const FigureRecord& f, std::uint16_t x, std::uint16_t y);

// The band of the figure's stance (ranged for 10001, else melee; a shooter in 10002 its ranged
// band): (lo, hi) with lo at least 1 and hi at least lo.
std::pair<std::uint16_t, std::uint16_t> reach_band(const FigureRecord& f);

// The job-40 writes every swing start shares: aimed at the figure (kind 1), standing (move mode
// 0), started by an order, `job_flags` without 0x40, 0x800, 0x1000 and 0x2000, melee stance with
// argument 1, `no_way` cleared.
void aim_swing(FigureRecord& f, std::uint16_t target);

// The stop band bytes of a reach pair: (min(max(a, 1), 255), min(max(b, max(a, 1)), 255)).
std::array<std::uint8_t, 2> band_bytes(Span16 reach);

}  // namespace ks::game::figure
