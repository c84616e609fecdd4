// Writer of .hvpak archives for tests, benchmarks and fuzz seeds.
//
// `write_hvpak` lays an archive out the way the setup program does: the 80-byte header, the
// index at offset 80, the name pool, then the payloads in index order, with every CRC right.
// Entries are sorted by name (unless told otherwise) and their names are written exactly as
// given, so tests can also store names that are not in normal form.
//
// Corrupt variants are made by patching the written bytes: the field offsets below name every
// header and index field, `hvpak_reseal` recomputes the header CRC after a patch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ks/assets/archive/archive.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

struct HvpakEntry {
    std::string name;
    ByteVec data;
    ks::Compression compression = ks::Compression::Stored;
    bool declare_size = true;  // Zstandard only: whether the stream declares its decoded size
};

struct HvpakOptions {
    bool sort = true;  // false writes the entries in the order given
};

ByteVec write_hvpak(std::vector<HvpakEntry> entries, const HvpakOptions& options = {});
void write_hvpak_file(const std::filesystem::path& path, std::vector<HvpakEntry> entries,
                      const HvpakOptions& options = {});

// Convenience: a stored entry from text.
HvpakEntry stored_entry(std::string name, std::string_view text);
// Convenience: a Zstandard entry from text.
HvpakEntry zstd_entry(std::string name, std::string_view text, bool declare_size = true);

// Byte offsets of the header fields.
namespace hvpak_header {
inline constexpr std::size_t kMagic = 0, kVersion = 8, kFlags = 12, kEntryCount = 16, kIndexOffset = 24,
                             kIndexLength = 32, kPayloadOffset = 40, kNamePoolOffset = 48,
                             kNamePoolLength = 56, kReserved = 64, kCrc = 72, kPadding = 76;
}
// Byte offsets within one 56-byte index record.
namespace hvpak_record {
inline constexpr std::size_t kNameOffset = 0, kNameLength = 4, kCompression = 6, kPayloadOffset = 8,
                             kStoredSize = 16, kOriginalSize = 24, kCrc = 32;
}

// The file offset of index record i of an archive written by write_hvpak.
std::size_t hvpak_record_at(std::size_t i);
// The file offset of entry i's payload (read from its record).
std::size_t hvpak_payload_at(const ByteVec& archive, std::size_t i);

void put_u8(ByteVec& bytes, std::size_t at, std::uint8_t v);
void put_u16(ByteVec& bytes, std::size_t at, std::uint16_t v);
void put_u32(ByteVec& bytes, std::size_t at, std::uint32_t v);
void put_u64(ByteVec& bytes, std::size_t at, std::uint64_t v);
// Recomputes the header CRC over bytes 0..71 (after a patch of the header).
void hvpak_reseal(ByteVec& archive);

}  // namespace ks::testsupport
