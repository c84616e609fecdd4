// The world generator's recurrence and scalings.
#include "ks/game/world/rng.hpp"

namespace ks::game {

namespace {
std::uint16_t ror1(std::uint16_t v) {
    return static_cast<std::uint16_t>((v >> 1) | ((v & 1u) << 15));
}
}  // namespace

std::uint16_t GameRng::step() {
    const auto x = static_cast<std::uint16_t>(static_cast<std::uint16_t>(a + b) ^ c);
    const auto s = static_cast<std::uint16_t>(b + c);
    b = ror1(static_cast<std::uint16_t>(s ^ b));
    c = ror1(s);
    return x;
}

std::uint16_t GameRng::next_random() {
    a = step();
    return a;
}

std::uint16_t GameRng::roll(std::uint16_t n) {
    (void)roll_raw(n);
    return a;
}

std::uint16_t GameRng::roll_raw(std::uint16_t n) {
    const std::uint32_t x = step();
    a = n == 0xFFFF ? static_cast<std::uint16_t>(x)
                    : static_cast<std::uint16_t>((x * (std::uint32_t{n} + 1)) >> 16);
    return static_cast<std::uint16_t>(x);
}

bool GameRng::band_chance(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2, std::uint32_t value) {
    if (value <= b0) return true;
    std::uint16_t threshold;
    if (value <= b1)
        threshold = 46069;
    else if (value <= b2)
        threshold = 59047;
    else
        return false;
    const std::uint32_t x = step();
    a = static_cast<std::uint16_t>((x * 101u) >> 16);
    return x > threshold;
}

void GameRng::set_seed(std::uint64_t seed) {
    a = static_cast<std::uint16_t>(seed);
    b = static_cast<std::uint16_t>(seed >> 16);
    c = static_cast<std::uint16_t>(seed >> 32);
}

}  // namespace ks::game
