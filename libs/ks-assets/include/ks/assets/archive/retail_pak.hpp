// RetailPak: the retail game's pak archives ("pak/*.pak"), parsed from a byte buffer.
//
// A pak is a 92-byte header ("MASSIVE PAKFILE V 4.0\r\n", version 4), a table of 16-byte
// entries, a name table of byte-reversed, zero-terminated names, then the entries' data. Parsing
// needs only the leading part (header, entry table, name table); the data start is one past the
// last name terminator. The format is read only; the system never writes it.
//
// A RetailPak is a view: `data` points into the caller's buffer, which must outlive it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ks {

inline constexpr std::uint64_t kRetailPakHeaderSize = 92;

struct RetailPakEntry {
    std::string name;           // decoded file name
    std::string directory;      // decoded directory name
    ByteBuf name_bytes;         // as stored (reversed), no terminator
    ByteBuf directory_bytes;    // as stored (reversed), no terminator
    std::uint32_t size = 0;
    std::uint32_t offset = 0;   // relative to the data start
    std::uint32_t directory_word = 0;
    std::uint16_t name_hash = 0;

    // "directory\name", or the name alone when the directory is empty.
    std::string full_path() const;
};

struct RetailPak {
    std::vector<RetailPakEntry> entries;
    Bytes data;
    std::uint64_t names_offset = 0;
    std::uint64_t data_offset = 0;
    std::uint32_t version = 4;

    static Result<RetailPak> open(Bytes bytes);
    Result<Bytes> entry_data(const RetailPakEntry& entry) const;
    // Reverses the stored bytes, then UTF-8 / UTF-16 by byte-order mark, else windows-1252.
    static std::string decode_name(Bytes stored);
    // The number in a pak file's name: "ks{+digits}" stems, any ASCII case.
    static std::optional<std::uint32_t> file_number(const std::filesystem::path& path);
    // Mount order: numbered paks by number, then the rest; ties by path (component-wise bytes).
    static void sort_files(std::vector<std::filesystem::path>& paths);
};

}  // namespace ks
