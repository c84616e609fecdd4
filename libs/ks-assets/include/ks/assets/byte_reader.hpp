// ByteReader: a bounds-checked little-endian cursor over a byte buffer.
//
// Binary format readers walk their input with it, one call per field. Every shortage is a
// KsError of kind parse naming the offset and the byte counts:
//     read bytes at offset 0x9: need 2 bytes, 1 remaining
// A failed operation leaves the position unchanged, so the reader stays usable.
// The reader is a view: it owns nothing and the buffer must outlive it. Reads are inline and
// allocation-free on success; only the failure path builds text.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "ks/assets/error.hpp"

namespace ks {

using Bytes = std::span<const std::uint8_t>;  // a view of bytes
using ByteBuf = std::vector<std::uint8_t>;     // owned bytes

class ByteReader {
public:
    explicit ByteReader(Bytes data) : data_(data) {}

    std::uint64_t pos() const { return pos_; }
    std::uint64_t len() const { return data_.size(); }
    std::uint64_t remaining() const { return data_.size() - pos_; }
    bool at_end() const { return pos_ == data_.size(); }
    Bytes data() const { return data_; }

    // The parse error of every shortage: parts "read {what} at offset 0x{at}" and
    // "need {wanted} bytes, {remaining} remaining".
    static KsError short_error(std::string_view what, std::uint64_t at, std::uint64_t wanted,
                               std::uint64_t remaining);

    Result<Bytes> take(std::uint64_t n) {
        if (n > remaining()) return tl::unexpected(short_error("bytes", pos_, n, remaining()));
        Bytes out = data_.subspan(pos_, n);
        pos_ += n;
        return out;
    }

    Result<std::uint8_t> read_u8() {
        if (remaining() < 1) return tl::unexpected(short_error("bytes", pos_, 1, remaining()));
        return data_[pos_++];
    }
    Result<std::uint16_t> read_u16() { return read_le<std::uint16_t>(); }
    Result<std::uint32_t> read_u32() { return read_le<std::uint32_t>(); }
    Result<std::uint64_t> read_u64() { return read_le<std::uint64_t>(); }
    Result<std::int8_t> read_i8() { return read_le<std::int8_t>(); }
    Result<std::int16_t> read_i16() { return read_le<std::int16_t>(); }
    Result<std::int32_t> read_i32() { return read_le<std::int32_t>(); }
    Result<std::int64_t> read_i64() { return read_le<std::int64_t>(); }

    // The next four bytes as they stand (a little-endian integer or an IEEE 754 single).
    Result<std::array<std::uint8_t, 4>> read_4() {
        if (remaining() < 4) return tl::unexpected(short_error("bytes", pos_, 4, remaining()));
        std::array<std::uint8_t, 4> out{};
        std::memcpy(out.data(), data_.data() + pos_, 4);
        pos_ += 4;
        return out;
    }
    Result<float> read_f32() {
        auto raw = read_u32();
        if (!raw) return tl::unexpected(std::move(raw.error()));
        return std::bit_cast<float>(*raw);
    }

    // Absolute position; backwards is allowed, the length itself is allowed.
    Result<void> seek(std::uint64_t to) {
        if (to > len()) return tl::unexpected(short_error("seek", to, to, remaining()));
        pos_ = to;
        return {};
    }
    Result<void> skip(std::uint64_t n) {
        if (n > UINT64_MAX - pos_) return tl::unexpected(short_error("skip", pos_, n, remaining()));
        return seek(pos_ + n);
    }

private:
    template <typename T>
    Result<T> read_le() {
        if (remaining() < sizeof(T))
            return tl::unexpected(short_error("bytes", pos_, sizeof(T), remaining()));
        T v = load_le<T>(data_.data() + pos_);
        pos_ += sizeof(T);
        return v;
    }

public:
    // Little-endian load of an integer from raw memory (no bounds check).
    template <typename T>
    static T load_le(const std::uint8_t* p) {
        std::make_unsigned_t<T> v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(p[i]) << (8 * i));
        return static_cast<T>(v);
    }

private:
    Bytes data_;
    std::uint64_t pos_ = 0;
};

// Little-endian helpers over a span whose size the caller has checked.
inline std::uint16_t le16(const std::uint8_t* p) { return ByteReader::load_le<std::uint16_t>(p); }
inline std::uint32_t le32(const std::uint8_t* p) { return ByteReader::load_le<std::uint32_t>(p); }
inline std::uint64_t le64(const std::uint8_t* p) { return ByteReader::load_le<std::uint64_t>(p); }

}  // namespace ks
