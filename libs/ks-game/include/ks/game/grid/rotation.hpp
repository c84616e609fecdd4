// Integer turning of offsets by whole degrees, identical on every peer.
//
// Sine and cosine come from one table of 91 entries, entry k = trunc(1000 * sin(k deg)), with the
// quadrant rules below; an angle of 360 or more has sine and cosine 0 and turns every offset to
// (0, 0). Products and sums wrap at 32 bits and divisions truncate toward zero, computed in
// unsigned helpers so that no signed overflow occurs.
//
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace ks::game {

// entry k = trunc(1000 * sin(k degrees)), k = 0..90.
extern const std::array<std::int16_t, 91> kSineTable;

struct SinCos {
    std::int32_t sin = 0;
    std::int32_t cos = 0;
};
SinCos sin_cos(std::uint32_t degrees);

// Wrapping 32-bit helpers (two's complement results without signed overflow).
namespace wrap {
inline std::int32_t add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
inline std::int32_t neg(std::int32_t a) {
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
}
inline std::int32_t shl(std::int32_t a, unsigned n) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << n);
}
// Division truncating toward zero; INT32_MIN / -1 wraps to INT32_MIN instead of trapping.
inline std::int32_t quot(std::int32_t n, std::int32_t d) {
    if (d == -1) return neg(n);
    return n / d;
}
}  // namespace wrap

namespace formation {

// Turns (x, y) by the facing: x' = trunc(x cos / 1000) + trunc(-(y sin) / 1000),
// y' = trunc(x sin / 1000) + trunc(y cos / 1000).
std::pair<std::int32_t, std::int32_t> rotate(std::uint16_t facing, std::int32_t x, std::int32_t y);

}  // namespace formation

namespace grid {

// Turns (x, y) by whole degrees (0..359; 360 and above turn everything to (0, 0)): the formation
// rule above, under the name the world step hands on as the shape turn.
inline std::pair<std::int32_t, std::int32_t> rotate_degrees(std::uint16_t angle, std::int32_t x,
                                                            std::int32_t y) {
    return formation::rotate(angle, x, y);
}

}  // namespace grid

}  // namespace ks::game
