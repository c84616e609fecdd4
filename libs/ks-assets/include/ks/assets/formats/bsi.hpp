// Skin index files (.bsi): the bone palette of each submesh of a skinned retail mesh.
//
// Layout (u32 little-endian): submesh count N, unknown_1, first palette length P (at most 256),
// P palette entries (submesh 0), then N - 1 records of prefix, map length M (at most 256) and M
// entries (submeshes 1 to N - 1). Nothing may follow. A vertex's local bone index picks an entry
// of its submesh's palette, which names a bone of the figure's skeleton.
//
// Parsing is a pure function; a SkinIndex is a plain value owned by the caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ks::bsi {

inline constexpr std::uint32_t kMaxPaletteEntries = 256;

struct SkinIndexRecord {
    std::vector<std::uint32_t> local_index_map;
    std::uint32_t prefix = 0;
    friend bool operator==(const SkinIndexRecord&, const SkinIndexRecord&) = default;
};

struct SkinIndex {
    std::vector<std::uint32_t> first_palette;  // submesh 0
    std::vector<SkinIndexRecord> records;      // submeshes 1 to N - 1
    std::uint32_t submesh_count = 0;           // N as stored
    std::uint32_t unknown_1 = 0;
    friend bool operator==(const SkinIndex&, const SkinIndex&) = default;
};

Result<SkinIndex> parse(Bytes bytes);
// Reads the whole file from the file system; an unreadable file is an io error.
Result<SkinIndex> load(const std::filesystem::path& path);

}  // namespace ks::bsi
