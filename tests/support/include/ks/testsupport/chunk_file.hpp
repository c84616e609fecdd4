// Writer of retail chunk containers (versions 2, 3 and 4) for tests, fuzz seeds and benchmarks.
//
// It lays out the bytes itself, independent of the reader, so that reader faults show.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

struct ChunkSpec {
    std::uint32_t key = 0;  // version 2 writes the low 16 bits, then `extra`
    std::uint16_t version = 0;
    ByteVec payload;                             // the payload before compression
    bool zlib = false;                           // store as a zlib stream and set flag bit 0
    std::uint16_t extra_flags = 0;               // further flag bits, kept as given
    std::uint16_t extra = 0;                     // version 2 only: the u16 after the chunk id
    std::optional<std::uint32_t> unpacked_size;  // versions 3/4: overrides the declared size (payload size)
};

struct ContainerSpec {
    std::uint32_t version = 3;
    std::uint32_t word8 = 1;
    std::uint32_t file_type = 0xA1;
    std::uint32_t word16 = 0;
    std::vector<ChunkSpec> chunks;
};

ByteVec write_chunk_file(const ContainerSpec& spec);

// Shorthands for the common cases.
ChunkSpec plain_chunk(std::uint32_t key, std::uint16_t version, ByteVec payload);
ChunkSpec zlib_chunk(std::uint32_t key, std::uint16_t version, ByteVec payload);
ContainerSpec container(std::uint32_t version, std::vector<ChunkSpec> chunks);

// A zlib stream (RFC 1950) of the bytes.
ByteVec zlib_compress(std::span<const std::uint8_t> bytes, int level = 6);
// A zlib stream of `count` zero bytes, made without holding them (for size-bound tests).
ByteVec zlib_zeros(std::uint64_t count);

}  // namespace ks::testsupport
