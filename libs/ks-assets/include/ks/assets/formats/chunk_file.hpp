// ChunkFile: the retail chunk container that maps, saves and the game database are stored in.
//
// Layout (little-endian): a 20-byte header (magic 0xDD72DD12, container version 2, 3 or 4, and
// three words at offsets 8, 12 and 16 that are kept as read), then chunk records to the end of
// the file, each a descriptor directly followed by its stored payload:
//   version 3/4, 16 bytes: u32 key, u16 flags, u32 stored size, u16 chunk version, u32 unpacked size
//   version 2,   12 bytes: u16 chunk id, u16 extra, u16 flags, u32 stored size, u16 chunk version
// Flag bit 0 marks a zlib stream. A version-2 descriptor declares no unpacked size (0).
//
// `parse` reads the header and the descriptors only; payloads are read (and inflated) on demand
// from the same bytes with `read_chunk`. `write` with the stored payloads of a parsed file gives
// back the file byte for byte. A ChunkFile is a plain value: read it from any thread; edit it
// (`set_payload`, `push_chunk`) from one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ks {

inline constexpr std::uint32_t kChunkFileMagic = 0xDD72DD12u;
inline constexpr std::uint64_t kChunkFileHeaderSize = 20;
// Largest payload a zlib chunk may inflate to (declared, or produced when none is declared).
inline constexpr std::uint64_t kChunkInflateBound = 0x10000000u;

struct ChunkDescriptor {
    std::uint64_t offset = 0;  // where the stored payload starts in the file
    std::uint32_t key = 0;     // chunk id in the low 16 bits, slot in the high 16 (version 2: id only)
    std::uint32_t stored_size = 0;
    std::uint32_t unpacked_size = 0;  // 0 when the descriptor declares none
    std::uint16_t extra = 0;          // version 2: the u16 after the chunk id; 0 otherwise
    std::uint16_t flags = 0;          // bit 0: the payload is a zlib stream
    std::uint16_t version = 0;        // the chunk's record version

    std::uint16_t id() const { return static_cast<std::uint16_t>(key & 0xFFFFu); }
    std::uint16_t slot() const { return static_cast<std::uint16_t>(key >> 16); }
    bool compressed() const { return (flags & 1u) != 0; }

    friend bool operator==(const ChunkDescriptor&, const ChunkDescriptor&) = default;
};

class ChunkFile {
  public:
    std::uint32_t magic = kChunkFileMagic;
    std::uint32_t container_version = 3;
    std::uint32_t header_word_8 = 0;
    std::uint32_t file_type = 0;  // the word at offset 12
    std::uint32_t header_word_16 = 0;
    std::vector<ChunkDescriptor> descriptors;

    // Header and descriptors of a whole container. Fails (parse) on a short header, a foreign
    // magic, a version other than 2-4, or a descriptor or payload cut by the end of the bytes.
    static Result<ChunkFile> parse(Bytes bytes);

    // The first offset among the first 4096 bytes where a nested container of version 2 or 3
    // starts (magic, version word, at least 8 bytes to the end).
    static std::optional<std::uint64_t> find_nested(Bytes bytes);

    // 12 for version 2, 16 otherwise.
    std::uint64_t descriptor_size() const { return container_version == 2 ? 12 : 16; }

    // The payload of a chunk from the bytes the file was parsed from: inflated when flagged.
    Result<ByteBuf> read_chunk(const ChunkDescriptor& desc, Bytes bytes) const;
    Result<ByteBuf> read_chunk_at(std::uint64_t index, Bytes bytes) const;
    // The payload exactly as stored (still compressed when flagged).
    static Result<ByteBuf> stored_bytes(const ChunkDescriptor& desc, Bytes bytes);

    // Makes the stored form of a new payload for descriptor `index` (zlib when its flag bit 0
    // is set) and records the new sizes in the descriptor; returns the stored bytes.
    Result<ByteBuf> set_payload(std::uint64_t index, Bytes payload);
    // Appends a descriptor with that key and version, flags 0 and sizes 0; returns its index.
    std::uint64_t push_chunk(std::uint32_t key, std::uint16_t version);

    // The header, then each descriptor (as many as there are payloads) with its stored size set
    // to its payload's length, followed by that payload.
    ByteBuf write(const std::vector<ByteBuf>& stored_payloads) const;

    friend bool operator==(const ChunkFile&, const ChunkFile&) = default;
};

}  // namespace ks
