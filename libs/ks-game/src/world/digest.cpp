// The digest hasher's out-of-line operations: byte strings, texts, flush and finish, and the
// locale-independent float texts.
#include "ks/game/world/digest.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace ks::game {

void DigestHasher::write_bytes(std::span<const std::uint8_t> bytes) {
    flush();
    write_len(bytes.size());
    std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t w = 0;
        for (std::size_t k = 0; k < 8; ++k) w |= static_cast<std::uint64_t>(bytes[i + k]) << (8 * k);
        mix(w);
    }
    std::size_t r = bytes.size() - whole;
    if (r != 0) {
        std::uint64_t w = 0;
        for (std::size_t k = 0; k < r; ++k) w |= static_cast<std::uint64_t>(bytes[whole + k]) << (8 * k);
        mix((static_cast<std::uint64_t>(r) << 56) ^ w);
    }
}

void DigestHasher::write_str(std::string_view text) {
    for (char c : text) put(c);
}

void DigestHasher::flush_pending() {
    mix((static_cast<std::uint64_t>(pending_len_) << 56) ^ pending_);
    pending_ = 0;
    pending_len_ = 0;
}

std::uint64_t DigestHasher::finish() const {
    DigestHasher copy = *this;
    copy.flush();
    return digest::fmix64(copy.state_);
}

void DigestHasher::write_float_text(float x) {
    std::array<char, 32> buf;
    write_str(digest::float_text(x, buf));
}

void DigestHasher::write_float_text(double x) {
    std::array<char, 32> buf;
    write_str(digest::float_text(x, buf));
}

namespace digest {

std::uint64_t fmix64(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

namespace {
template <typename F>
std::string_view float_text_impl(F x, std::span<char, 32> buf) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), x);
    if (ec != std::errc{}) return "nan";
    return {buf.data(), static_cast<std::size_t>(end - buf.data())};
}
}  // namespace

std::string_view float_text(float x, std::span<char, 32> buf) {
    return float_text_impl(x, buf);
}
std::string_view float_text(double x, std::span<char, 32> buf) {
    return float_text_impl(x, buf);
}

}  // namespace digest
}  // namespace ks::game
