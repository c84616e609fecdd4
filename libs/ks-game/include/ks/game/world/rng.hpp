// GameRng: the world's one random generator, a fixed three-word 16-bit recurrence.
//
// Every random decision of the simulation and the computer players draws from the world's
// generator, in the step's fixed order, so peers that start equal draw equal numbers. Word a
// holds the latest draw (raw or scaled) and feeds the next step, so the range of a roll changes
// all later draws. All arithmetic is on unsigned 16- and 32-bit values.
//
// A plain value owned by the world; used on the world's thread only.
#pragma once

#include <cstdint>

#include <fmt/format.h>

namespace ks::game {

struct GameRng {
    std::uint16_t a = 43821;
    std::uint16_t b = 44821;
    std::uint16_t c = 45821;

    // One step of the recurrence: x = ((a + b) mod 2^16) xor c; s = b + c; b = ror1(s xor b);
    // c = ror1(s). Does not touch a.
    std::uint16_t step();
    // One step; a := x; answers x.
    std::uint16_t next_random();
    // A value in 0..=n: a := (x * (n + 1)) >> 16, or the raw x when n = 65535.
    std::uint16_t roll(std::uint16_t n);
    // Rolls as `roll(n)` and answers the raw x instead of the scaled value.
    std::uint16_t roll_raw(std::uint16_t n);
    // A chance in bands: value <= b0 always; <= b1 above 46069; <= b2 above 59047; else never.
    bool band_chance(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2, std::uint32_t value);
    // a, b, c from bits 0-15, 16-31, 32-47 of the seed.
    void set_seed(std::uint64_t seed);

    friend bool operator==(const GameRng&, const GameRng&) = default;
};

}  // namespace ks::game

template <>
struct fmt::formatter<ks::game::GameRng> : fmt::formatter<std::string_view> {
    template <typename Ctx>
    auto format(const ks::game::GameRng& r, Ctx& ctx) const {
        return fmt::format_to(ctx.out(), "GameRng {{ a: {}, b: {}, c: {} }}", r.a, r.b, r.c);
    }
};
