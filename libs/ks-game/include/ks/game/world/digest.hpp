// DigestHasher: the streaming 64-bit hasher behind every section of the world digest.
//
// Plain values go in as one mixing step each (integers zero-extended to 64 bits, signed ones by
// their bits; lengths xored with 0xa5a5000000000000); byte strings with their length and then
// in 8-byte little-endian groups; diagnostic texts byte by byte into a pending word that is
// mixed every 8 bytes and on `flush`. The mixing step for a word w is
//     state = (rotl(state, 23) ^ w) * 0x9e3779b97f4a7c15.
// `finish` applies the MurmurHash3 64-bit finaliser to the state (after folding in any pending
// text bytes, so text written last is never lost).
//
// Feed conventions, shared by every section feed: ordered maps and sets as a length write and
// then their entries in key order, key first; optionals as 0, or 1 and the contents; tagged
// unions as their variant number and then that variant's fields; queues as a length write and
// then the elements front to back; a few structured values as their diagnostic text followed
// by a flush. Floating-point numbers in texts are written in their shortest round-trip form by
// std::to_chars, which does not depend on the locale, so every peer writes the same bytes.
//
// A hasher is a small plain value owned by the one feed that uses it; not shared between threads.
#pragma once

#include <concepts>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

namespace ks::game {

class DigestHasher {
  public:
    static constexpr std::uint64_t kSeed = 0xcbf29ce484222325ull;
    static constexpr std::uint64_t kMix = 0x9e3779b97f4a7c15ull;
    static constexpr std::uint64_t kLengthTag = 0xa5a5000000000000ull;

    DigestHasher() = default;
    explicit DigestHasher(std::uint64_t state) : state_(state) {}

    std::uint64_t state() const { return state_; }
    std::uint64_t pending() const { return pending_; }
    std::uint8_t pending_len() const { return pending_len_; }

    // One mixing step with a raw 64-bit word.
    void mix(std::uint64_t w) { state_ = (((state_ << 23) | (state_ >> 41)) ^ w) * kMix; }

    // Integer write: one mixing step with the value zero-extended (signed values by their bits).
    template <std::integral T>
    void write(T v) {
        if constexpr (std::is_same_v<T, bool>) {
            mix(v ? 1u : 0u);
        } else {
            mix(static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(v)));
        }
    }

    // Length write.
    void write_len(std::uint64_t n) { mix(n ^ kLengthTag); }

    // Flush, length write of n, the whole 8-byte groups, then the r = n mod 8 remaining bytes
    // as ((r << 56) ^ bytes).
    void write_bytes(std::span<const std::uint8_t> bytes);

    // Text write: the bytes go into the pending word; every eighth byte mixes it.
    void write_str(std::string_view text);
    void put(char c) {
        pending_ |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(c)) << (8 * pending_len_);
        if (++pending_len_ == 8) {
            mix(pending_);
            pending_ = 0;
            pending_len_ = 0;
        }
    }

    // When text bytes are pending: one mixing step with ((pending_len << 56) ^ pending).
    void flush() {
        if (pending_len_ != 0) flush_pending();
    }

    // The MurmurHash3 finaliser of the state, after a flush of a copy (the hasher is unchanged).
    std::uint64_t finish() const;

    // The hasher as a text sink: an output iterator of chars for fmt::format_to.
    class TextSink {
      public:
        using iterator_category = std::output_iterator_tag;
        using value_type = void;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = void;
        explicit TextSink(DigestHasher* h) : h_(h) {}
        TextSink& operator*() { return *this; }
        TextSink& operator++() { return *this; }
        TextSink operator++(int) { return *this; }
        TextSink& operator=(char c) {
            h_->put(c);
            return *this;
        }

      private:
        DigestHasher* h_;
    };
    TextSink text_sink() { return TextSink(this); }

    // Formats straight into the pending text (no allocation, no flush).
    template <typename... Args>
    void write_fmt(fmt::format_string<Args...> f, Args&&... args) {
        fmt::format_to(text_sink(), f, std::forward<Args>(args)...);
    }

    // A structured value as its diagnostic text: text write, then flush.
    void write_text(std::string_view text) {
        write_str(text);
        flush();
    }

    // A float or double as text, in its shortest round-trip form (no flush).
    void write_float_text(float x);
    void write_float_text(double x);

    // Feed conventions.
    template <typename Map, typename F>
    void write_map(const Map& map, F&& entry) {
        write_len(static_cast<std::uint64_t>(std::size(map)));
        for (const auto& [key, value] : map) entry(*this, key, value);
    }
    template <typename Set, typename F>
    void write_set(const Set& set, F&& element) {
        write_len(static_cast<std::uint64_t>(std::size(set)));
        for (const auto& key : set) element(*this, key);
    }
    template <typename Queue, typename F>
    void write_queue(const Queue& queue, F&& element) {
        write_len(static_cast<std::uint64_t>(std::size(queue)));
        for (const auto& e : queue) element(*this, e);
    }
    template <typename T, typename F>
    void write_optional(const std::optional<T>& value, F&& contents) {
        if (!value) {
            write<std::uint64_t>(0);
            return;
        }
        write<std::uint64_t>(1);
        contents(*this, *value);
    }
    template <typename... Ts, typename F>
    void write_union(const std::variant<Ts...>& value, F&& fields) {
        write<std::uint64_t>(value.index());
        std::visit([&](const auto& v) { fields(*this, v); }, value);
    }

  private:
    void flush_pending();

    std::uint64_t state_ = kSeed;
    std::uint64_t pending_ = 0;
    std::uint8_t pending_len_ = 0;
};

namespace digest {

// The MurmurHash3 64-bit finaliser.
std::uint64_t fmix64(std::uint64_t x);

// Shortest round-trip decimal text of a float or double ("nan", "inf", "-inf" for the rest),
// written into `buf` (at least 32 chars); returns the text.
std::string_view float_text(float x, std::span<char, 32> buf);
std::string_view float_text(double x, std::span<char, 32> buf);

}  // namespace digest
}  // namespace ks::game
