// The clock and weather chunks, and the save payload cursor.
#include "ks/game/save/world_chunks.hpp"

#include <fmt/format.h>

#include "ks/game/save/payload.hpp"

namespace ks::game {

KsError PayloadReader::short_error(std::size_t wanted) const {
    return KsError(ErrorKind::Parse,
                   fmt::format("payload ends at {} but {} more bytes are needed at {}", data_.size(), wanted, pos_));
}

Result<std::span<const std::uint8_t>> PayloadReader::take(std::size_t n) {
    if (remaining() < n) return tl::unexpected(short_error(n));
    auto out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
}

void patch_le(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

namespace clock_chunk {

namespace {
constexpr std::size_t kFlagAt = 11;
constexpr std::size_t kWithFlag = 15;
constexpr std::size_t kMinPatch = 10;
}  // namespace

Result<ClockValues> read(std::span<const std::uint8_t> bytes) {
    PayloadReader r(bytes);
    ClockValues v;
    for (std::uint16_t& w : v.words) {
        auto x = r.u16();
        if (!x) return tl::unexpected(x.error());
        w = *x;
    }
    auto tick = r.u32();
    if (!tick) return tl::unexpected(tick.error());
    v.tick = *tick;
    return v;
}

bool flag(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kWithFlag) return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (bytes[kFlagAt + i] != 0) return true;
    return false;
}

void set_flag(std::vector<std::uint8_t>& bytes, bool on) {
    if (bytes.size() < kWithFlag || flag(bytes) == on) return;
    patch_le(bytes, kFlagAt, on ? 1 : 0, 4);
}

Result<std::vector<std::uint8_t>> patch(std::span<const std::uint8_t> stored, const std::array<std::uint16_t, 3>& words,
                                        std::uint32_t tick) {
    if (stored.size() < kMinPatch)
        return tl::unexpected(KsError(
            ErrorKind::Parse, fmt::format("the clock chunk is {} bytes, at least {} are needed", stored.size(), kMinPatch)));
    std::vector<std::uint8_t> out(stored.begin(), stored.end());
    // Each word where the reader takes it from (0, 2, 4).
    for (std::size_t i = 0; i < 3; ++i) patch_le(out, 2 * i, words[i], 2);
    patch_le(out, 6, tick, 4);
    return out;
}

}  // namespace clock_chunk

namespace weather_chunk {

namespace {
constexpr std::size_t kMinPatch = 17;
}  // namespace

Result<WeatherValues> read(std::span<const std::uint8_t> bytes) {
    PayloadReader r(bytes);
    WeatherValues v;
    std::uint32_t* fields[] = {&v.scheduler.last_roll_step, &v.scheduler.next_roll_step, &v.scheduler.min_spacing,
                               &v.scheduler.max_spacing};
    for (std::uint32_t* f : fields) {
        auto x = r.u32();
        if (!x) return tl::unexpected(x.error());
        *f = *x;
    }
    auto roll = r.u8();
    if (!roll) return tl::unexpected(roll.error());
    v.roll = *roll;
    v.scheduler.roulette.clear();
    v.scheduler.slot = 255;
    return v;
}

Result<std::vector<std::uint8_t>> patch(std::span<const std::uint8_t> stored, const WeatherScheduler& s,
                                        std::uint8_t roll) {
    if (stored.size() < kMinPatch)
        return tl::unexpected(KsError(ErrorKind::Parse, fmt::format("the weather chunk is {} bytes, at least {} are needed",
                                                                    stored.size(), kMinPatch)));
    std::vector<std::uint8_t> out(stored.begin(), stored.end());
    patch_le(out, 0, s.last_roll_step, 4);
    patch_le(out, 4, s.next_roll_step, 4);
    patch_le(out, 8, s.min_spacing, 4);
    patch_le(out, 12, s.max_spacing, 4);
    out[16] = roll;
    return out;
}

}  // namespace weather_chunk

}  // namespace ks::game
