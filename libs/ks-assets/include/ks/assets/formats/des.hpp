// Description files (.des) and the skeleton files (.bor) written in the same syntax.
//
// A description text is a tree of named sections ("[Name]" then a block in braces), key records
// ("key = value", with "//" comments) and other lines, read in the retail code page
// (Windows-1252). `des::parse` keeps every line: records, nested blocks, and every other line
// (blank, comment, free words) as an item, each with its text as read, so nothing is lost.
// Lookups compare names and keys byte for byte; values convert to numbers on demand and every
// failed conversion is simply none.
//
// Skeleton files carry a top-level "AnimData" section whose nested blocks are the bones;
// `des::anim_data` reads them into AnimDataEntry values.
//
// A parsed document is an immutable plain value: share it read-only between threads freely.
// Every view handed out by a lookup lives as long as the document.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ks::des {

// One key record: the whole line as read, the key, and the value (comment cut, trimmed).
struct DesValue {
    std::string line;
    std::string key;
    std::string value;

    // Trimmed; an optional "+" and decimal digits; at most 4294967295.
    std::optional<std::uint32_t> as_int() const;
    // Trimmed; an optional sign and decimal digits; within the 32-bit signed range.
    std::optional<std::int32_t> as_signed() const;
    // A decimal floating-point number (sign, digits, fraction, exponent); finite only.
    std::optional<float> as_float() const;
    // Split at every ","; each piece trimmed and read like as_int; any failing piece: none.
    std::optional<std::vector<std::uint32_t>> number_list() const;
    // Split at every ","; each piece trimmed and read like as_float; any failing piece: none.
    std::optional<std::vector<float>> float_list() const;
    // Trimmed; the text between a leading and a trailing double quote (at least two characters).
    std::optional<std::string> unquoted() const;

    friend bool operator==(const DesValue&, const DesValue&) = default;
};

// A line that yields no token: blank, comment or free words, kept as read.
struct DesItem {
    std::string line;
    friend bool operator==(const DesItem&, const DesItem&) = default;
};

struct DesEntry;

// One section. The document itself is a block whose name and line texts are empty.
struct DesBlock {
    std::string header_line;  // the line that opened the section, as read
    std::string name;         // trimmed; may be empty
    std::string open_line;    // the line holding "{" when it stood on a line of its own
    std::vector<DesEntry> entries;
    std::string close_line;  // the line whose "}" closed the section

    // The first nested block of this block (not deeper) whose name equals `name`.
    const DesBlock* child(std::string_view name) const;
    // The first record of this block whose key equals `key`.
    const DesValue* value(std::string_view key) const;

    friend bool operator==(const DesBlock&, const DesBlock&);
};

struct DesEntry {
    std::variant<DesItem, DesValue, DesBlock> v;

    const DesItem* item() const { return std::get_if<DesItem>(&v); }
    const DesValue* record() const { return std::get_if<DesValue>(&v); }
    const DesBlock* block() const { return std::get_if<DesBlock>(&v); }
    friend bool operator==(const DesEntry&, const DesEntry&) = default;
};

inline bool operator==(const DesBlock& a, const DesBlock& b) {
    return a.header_line == b.header_line && a.name == b.name && a.open_line == b.open_line &&
           a.entries == b.entries && a.close_line == b.close_line;
}

using DesDocument = DesBlock;

// A bone of a skeleton file's AnimData section.
struct AnimDataPoint {
    std::uint32_t index = 0;          // key "I"
    std::array<float, 3> position{};  // key "P"
    float weight = 0;                 // key "W"
    friend bool operator==(const AnimDataPoint&, const AnimDataPoint&) = default;
};

struct AnimDataSv {
    float t = 0;                      // key "T"
    std::array<float, 3> position{};  // key "P"
    float rre = 0;                    // key "Rre"
    std::array<float, 3> rim{};       // key "Rim"
    friend bool operator==(const AnimDataSv&, const AnimDataSv&) = default;
};

struct AnimDataEntry {
    std::string name;                   // the quoted "N"
    std::vector<AnimDataPoint> points;  // from the "V" blocks of every "SV" block
    std::optional<std::uint32_t> id;    // "Id"
    std::optional<std::int32_t> f;      // "F"
    std::optional<AnimDataSv> sv;       // the first complete "SV" block
    friend bool operator==(const AnimDataEntry&, const AnimDataEntry&) = default;
};

// Decodes (Windows-1252) and parses one whole text. Fails at the first malformed line, and
// (kind limit) when sections nest more than 256 deep.
Result<DesDocument> parse(Bytes bytes);
// Reads a file from the file system and parses it; an unreadable file is an io error.
Result<DesDocument> read_file(const std::filesystem::path& path);
// Parses and then requires a top-level "AnimData" block (schema error naming what was found).
Result<DesDocument> parse_with_anim(Bytes bytes);
Result<DesDocument> load_with_anim(const std::filesystem::path& path);

// The bones of the first "AnimData" block among the block's own entries; never fails.
std::vector<AnimDataEntry> anim_data(const DesBlock& block);
// One bone block; none when its "N" is missing or not quoted.
std::optional<AnimDataEntry> read_anim_data_entry(const DesBlock& block);
// Exactly three finite numbers separated by commas.
std::optional<std::array<float, 3>> value_vec3(const DesValue& value);
// The same reading for a record met while walking a document (the key is not looked at).
inline std::optional<std::array<float, 3>> record_vec3(const DesValue& record) {
    return value_vec3(record);
}

}  // namespace ks::des
