// The static description of the game-data tables: which chunk id is which table, its columns
// (kind, width, byte offset, name and aliases) and its record layout.
//
// The registry is one data table (src/data/game_schema.cpp) with a slot for every id 2001-2072.
// A schema whose row size is 0 has no field map: its record length is not known, its chunk is
// kept raw by the parser, and its columns record the names callers use (and the offsets of the
// leading fields where those are known). In every schema the placed columns come first and lie
// back to back from byte 0, raw columns covering the bytes no reader names, so a column's
// offset is the sum of the sizes of the columns before it; columns whose place is not known
// follow and read as absent. Filling in a layout later is a change of that table, never of
// code. Tests and later work can hand the parser a `GameSchemaSet` of their own.
//
// Everything here is immutable after construction; the registry is built once on first use
// and may be read from any thread.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks::game {

enum class GameColumnKind : std::uint8_t {
    U8 = 0,
    U16 = 1,
    U32 = 2,
    I8 = 3,
    I16 = 4,
    I32 = 5,
    F32 = 6,
    Text = 7,  // fixed text of `width` bytes
    Raw = 8,   // raw bytes of `width` bytes
};

// "u8", "u16", ... "text", "raw".
std::string_view column_kind_name(GameColumnKind kind);
// Bytes a value of the kind takes: 1, 2 or 4; `width` for text and raw.
std::uint32_t column_size(GameColumnKind kind, std::uint32_t width);

inline constexpr std::uint64_t kNoOffset = std::numeric_limits<std::uint64_t>::max();

// One column: its kind, width (text and raw), name, aliases and byte offset within a row
// (kNoOffset when the layout does not place it: reading it answers nothing).
struct GameColumn {
    GameColumnKind kind = GameColumnKind::U8;
    std::uint32_t width = 0;
    std::string name;
    std::vector<std::string> aliases;
    std::uint64_t offset = kNoOffset;

    std::uint32_t size() const { return column_size(kind, width); }
    bool placed() const { return offset != kNoOffset; }
    friend bool operator==(const GameColumn&, const GameColumn&) = default;
};

// The columns of one record layout, looked up by name or alias without regard to ASCII case.
class GameColumnIndex {
  public:
    GameColumnIndex() = default;
    static GameColumnIndex build(std::vector<GameColumn> columns);

    // The column whose name matches; else the first column one of whose aliases matches.
    std::optional<GameColumn> find(std::string_view name) const;
    const GameColumn* find_ptr(std::string_view name) const;
    const std::vector<GameColumn>& columns() const { return columns_; }

  private:
    std::vector<GameColumn> columns_;
};

struct GameTableSchema {
    std::uint16_t id = 0;
    std::string name;
    std::vector<GameColumn> columns;      // primary layout; the first is the row key
    std::vector<GameColumn> alt_columns;  // second layout (empty: none)
    std::uint16_t row_size = 0;           // primary size; 0: layout unknown (no field map)
    std::uint16_t alt_row_size = 0;       // size of the second layout; 0: none
    std::uint8_t variable = 0;            // 1: 5-byte header records followed by point pairs

    bool has_field_map() const { return row_size != 0; }

    // The retail registry's schema of that id, or none (outside 2001-2072 or an empty slot).
    static const GameTableSchema* by_id(std::uint16_t id);
};

// The header size of a variable-length record; its last byte counts the 4-byte point pairs.
inline constexpr std::uint16_t kVariableHeaderSize = 5;

// A set of table schemas that the parser consults by chunk id.
class GameSchemaSet {
  public:
    GameSchemaSet() = default;
    explicit GameSchemaSet(std::vector<GameTableSchema> schemas);

    const GameTableSchema* find(std::uint16_t id) const;
    const std::vector<GameTableSchema>& schemas() const { return schemas_; }

    // The retail registry: the 72 slots of ids 2001-2072 (empty slots hold no schema).
    static const GameSchemaSet& retail();

  private:
    std::vector<GameTableSchema> schemas_;
};

// The name of a raw column that covers row bytes no reader names: "Bytes" and the offset.
std::string unnamed_bytes_column(std::uint64_t offset);

// Column builders for schema tables. `packed` gives every column the offset that follows the
// previous one; `unplaced` leaves the offsets unknown; `at` places one column explicitly.
struct ColumnDef {
    std::string name;
    GameColumnKind kind = GameColumnKind::U8;
    std::vector<std::string> aliases = {};
    std::uint32_t width = 0;
    std::uint64_t offset = kNoOffset;
};
std::vector<GameColumn> packed(const std::vector<ColumnDef>& defs);
std::vector<GameColumn> unplaced(const std::vector<ColumnDef>& defs);
std::vector<GameColumn> placed(const std::vector<ColumnDef>& defs);  // each def's own offset

}  // namespace ks::game
