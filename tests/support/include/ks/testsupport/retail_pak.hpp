// Writes retail pak archives in code: a 92-byte header, 16-byte entries, a name table of
// byte-reversed zero-terminated names (file records carry a big-endian hash), then the data.
// Knobs in RetailPakOptions make the corrupt variants the reader must refuse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

// One file of a pak. `directory` and `name` are stored as their bytes (so a test may put
// windows-1252 bytes or a raw byte-order mark in them); an empty directory is allowed.
struct RetailPakFile {
    std::string directory;
    std::string name;
    ByteVec data;
};

enum class RetailPakUnterminated {
    None,
    Directory,  // the name table ends with the last directory, without its zero byte
    File,       // the name table ends with the last file name, without its zero byte
};

struct RetailPakOptions {
    std::uint32_t version = 4;
    bool bad_signature = false;                  // one letter of the signature changed
    std::uint8_t byte27 = 0;                     // the byte after the signature (never compared)
    std::optional<std::uint32_t> entry_count{};  // written in place of the number of files
    std::uint8_t directory_top_byte = 0;         // top byte of each entry's directory word
    std::uint8_t file_top_byte = 0;              // top byte of each entry's file record word
    bool utf8_bom_names = false;                 // names (not empty ones) stored with EF BB BF first
    // A terminator is dropped and the file ends with the name table (no data written).
    RetailPakUnterminated unterminated = RetailPakUnterminated::None;
    std::optional<std::size_t> truncate_to{};  // cut the finished bytes to this length
};

struct RetailPakLayout {
    ByteVec bytes;
    std::uint64_t names_offset = 0;  // start of the name table
    std::uint64_t data_offset = 0;   // start of the data (one past the last terminator)
};

inline constexpr std::size_t kRetailPakHeaderBytes = 92;
// Where entry i's 16 bytes begin (size, offset, file record word, directory word).
constexpr std::size_t retail_pak_entry_at(std::size_t i) {
    return kRetailPakHeaderBytes + 16 * i;
}

// The 16-bit hash stored before a file name (the reader never checks it).
std::uint16_t retail_pak_name_hash(std::string_view name);

RetailPakLayout build_retail_pak(const std::vector<RetailPakFile>& files,
                                 const RetailPakOptions& options = {});
ByteVec write_retail_pak(const std::vector<RetailPakFile>& files, const RetailPakOptions& options = {});

}  // namespace ks::testsupport
