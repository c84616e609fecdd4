// The small world chunks of a retail save: the clock chunk (9) and the weather chunk (43).
//
// Clock chunk: clock words 1, 2, 3 (u16) at 0, 2, 4; the tick's low 32 bits at 6; byte 10 not
// ours; the clock flag (u32, not 0 = set) at 11 in chunks of 15 bytes or more; the rest not ours.
// Weather chunk: last_roll_step, next_roll_step, min_spacing, max_spacing (u32) at 0, 4, 8, 12
// and the world's weather roll (u8) at 16; the rest not ours.
//
// Writers patch a copy of the stored chunk, so bytes the world does not own go back as read.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ks/assets/error.hpp"
#include "ks/game/world/world_records.hpp"

namespace ks::game {

struct ClockValues {
    std::array<std::uint16_t, 3> words{};
    std::uint32_t tick = 0;
    friend bool operator==(const ClockValues&, const ClockValues&) = default;
};

namespace clock_chunk {
Result<ClockValues> read(std::span<const std::uint8_t> bytes);
bool flag(std::span<const std::uint8_t> bytes);
// Stores the flag as 0 or 1 when the stored one reads differently; shorter chunks unchanged.
void set_flag(std::vector<std::uint8_t>& bytes, bool flag);
Result<std::vector<std::uint8_t>> patch(std::span<const std::uint8_t> stored,
                                        const std::array<std::uint16_t, 3>& words, std::uint32_t tick);
}  // namespace clock_chunk

struct WeatherValues {
    WeatherScheduler scheduler;
    std::uint8_t roll = 0;
};

namespace weather_chunk {
// The scheduler starts with an empty roulette and slot 255.
Result<WeatherValues> read(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> patch(std::span<const std::uint8_t> stored, const WeatherScheduler& scheduler,
                                        std::uint8_t roll);
}  // namespace weather_chunk

}  // namespace ks::game
