// PayloadReader and PayloadWriter: the little-endian cursor and builder of the world's save
// chunks. Every shortage fails with one message naming the chunk length, the bytes wanted and
// the position: "payload ends at {} but {} more bytes are needed at {}". A failed read leaves
// the position where it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ks/assets/error.hpp"

namespace ks::game {

class PayloadReader {
  public:
    explicit PayloadReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t pos() const { return pos_; }
    std::size_t remaining() const { return data_.size() - pos_; }
    bool at_end() const { return pos_ == data_.size(); }

    // The shortage message for `wanted` bytes at the current position.
    KsError short_error(std::size_t wanted) const;

    Result<std::uint8_t> u8() { return read<std::uint8_t>(); }
    Result<std::uint16_t> u16() { return read<std::uint16_t>(); }
    Result<std::uint32_t> u32() { return read<std::uint32_t>(); }
    Result<std::int32_t> i32() { return read<std::int32_t>(); }
    Result<std::uint64_t> u64() { return read<std::uint64_t>(); }
    Result<std::span<const std::uint8_t>> take(std::size_t n);

  private:
    template <class T>
    Result<T> read() {
        if (remaining() < sizeof(T)) return tl::unexpected(short_error(sizeof(T)));
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t{data_[pos_ + i]} << (8 * i);
        pos_ += sizeof(T);
        return static_cast<T>(v);
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

class PayloadWriter {
  public:
    void u8(std::uint8_t v) { out.push_back(v); }
    void u16(std::uint16_t v) { put(v, 2); }
    void u32(std::uint32_t v) { put(v, 4); }
    void i32(std::int32_t v) { put(static_cast<std::uint32_t>(v), 4); }
    void u64(std::uint64_t v) { put(v, 8); }
    void bytes(std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }

    std::vector<std::uint8_t> out;

  private:
    void put(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
};

// Writes `v` little-endian over `n` bytes at `at` (the caller checked the room).
void patch_le(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t v, int n);

}  // namespace ks::game
