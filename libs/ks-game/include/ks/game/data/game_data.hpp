// GameData: the game database `GameData.cff` read into tables of rows, with its texts.
//
// The file is a retail chunk container; each chunk whose id has a schema with a field map is
// split into rows (fixed records, or variable records of a 5-byte header and point pairs), and
// a payload that does not split into whole rows is refused; every other chunk is kept raw and
// shows in the load report. Rows own their bytes, so the
// mod overlays may change, insert and append rows after loading.
//
// Texts come from table 2016 through the text look-ups of ks-assets: the GameData owns the
// one text index of that table, built at most once, on the first text look-up.
//
// Threads: a GameData may be read from any number of threads at once (the text index is
// built under a one-time initialisation); changing its tables needs exclusive access, and
// table 2016 should not change after the first text look-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"
#include "ks/assets/text/text_table.hpp"
#include "ks/game/data/game_schema.hpp"

namespace ks::game {

class World;
struct RuneBoard;

// The most records one table may hold (a guard against inflated payloads of tiny records).
inline constexpr std::uint64_t kMaxTableRows = 1u << 20;

struct Coord {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    friend bool operator==(const Coord&, const Coord&) = default;
};

// One row: its record bytes (owned, changeable in place), its table's shared column index and
// its position in the table.
class GameRow {
  public:
    GameRow() = default;
    GameRow(std::uint64_t index, ByteBuf bytes, std::shared_ptr<const GameColumnIndex> columns);
    // A row owning the bytes, with a fresh column index of the given columns.
    static GameRow from_bytes(std::uint64_t index, ByteBuf bytes, const std::vector<GameColumn>& columns);

    std::uint64_t index = 0;
    ByteBuf bytes;
    std::shared_ptr<const GameColumnIndex> columns;

    std::optional<GameColumn> column(std::string_view name) const;

    // The value at the named column's offset, whatever its declared kind; none when no column
    // matches (name, then alias, ASCII case-insensitive) or the bytes do not fit in the row.
    std::optional<std::uint8_t> get_u8(std::string_view name) const;
    std::optional<std::uint16_t> get_u16(std::string_view name) const;
    std::optional<std::uint32_t> get_u32(std::string_view name) const;
    std::optional<std::int16_t> get_i16(std::string_view name) const;

    // Fixed text or raw columns only: the field's bytes up to the first NUL.
    std::optional<std::string> get_text(std::string_view name) const;
    // Fixed text columns only: the whole field as stored, trailing NULs kept.
    std::optional<std::string> get_text_raw(std::string_view name) const;
    // Fixed text columns only: decoded with the code page of `language` unless a UTF-8 or
    // UTF-16 byte-order mark selects its encoding; the text ends at its first zero
    // (text::decode_retail_bom, the rule every text look-up uses).
    std::optional<std::string> get_text_decoded(std::string_view name, std::uint8_t language) const;
    // get_text_decoded with the game data's default code page (language 1, windows-1252).
    std::optional<std::string> get_decoded_text(std::string_view name) const;
    // The `Coords2D` column as consecutive (x, y) u16 pairs; empty when missing or cut.
    std::vector<Coord> get_coords() const;

  private:
    std::optional<Bytes> field(std::string_view name, std::uint64_t size) const;
};

// One parsed table.
struct GameTable {
    std::string name;
    std::vector<GameRow> rows;
    // Bytes after the last whole record. The parser refuses a payload that no row size divides,
    // so only a table assembled otherwise carries them; table_bytes and the report keep them.
    ByteBuf trailing;
    std::uint64_t row_size = 0;       // chosen fixed size; the header size for variable records
    std::uint16_t id = 0;             // chunk id
    std::uint16_t slot = 0;           // descriptor word: slot (versions 3/4) or extra (version 2)
    std::uint16_t chunk_version = 0;  // descriptor word: the chunk's record version
    std::uint8_t layout = 0;          // 0 primary columns, 1 alternative columns
    std::shared_ptr<const GameColumnIndex> columns;

    // An empty table of a schema: its name, id and primary row size and columns.
    static GameTable from_schema(const GameTableSchema& schema);
    // Gives every row its position as index.
    void renumber();
};

// A chunk kept as raw bytes because its schema has no field map (or there is no schema).
struct RawChunk {
    std::uint16_t id = 0;
    std::uint16_t slot = 0;
    std::uint16_t chunk_version = 0;
    ByteBuf bytes;  // the payload, inflated
};

// What a load held: counts, unread chunks and tables with bytes that fit no whole record.
struct GameDataReport {
    struct Leftover {
        std::string name;
        std::uint16_t id = 0;
        std::uint64_t bytes = 0;
    };
    std::uint64_t tables = 0;
    std::uint64_t records = 0;
    std::vector<std::uint16_t> unread;
    std::vector<Leftover> leftovers;

    std::vector<std::string> lines() const;
};

class GameData {
  public:
    GameData();
    ~GameData();
    GameData(GameData&&) noexcept;
    GameData& operator=(GameData&&) noexcept;

    std::vector<GameTable> tables;         // file order
    std::vector<RawChunk> raw_chunks;      // file order
    std::vector<std::uint16_t> chunk_ids;  // every chunk id in file order
    std::string source;                    // where the data came from

    // Reads a chunk container with the retail registry, or with a schema set of one's own.
    static Result<GameData> parse(Bytes bytes);
    static Result<GameData> parse(Bytes bytes, const GameSchemaSet& schemas);
    // Reads a file; every error carries the context "read {path}". `source` is the path.
    static Result<GameData> load(const std::filesystem::path& path);
    static Result<GameData> load(const std::filesystem::path& path, const GameSchemaSet& schemas);

    // The first table with the id, or none.
    const GameTable* table(std::uint16_t id) const;
    GameTable* table(std::uint16_t id);

    std::uint64_t row_total() const;
    GameDataReport report() const;
    // A table's rows back to back, then its trailing bytes.
    static ByteBuf table_bytes(const GameTable& table);

    // Texts of table 2016 (see ks/assets/text/text_table.hpp for the rules).
    std::vector<std::uint32_t> text_rows(std::uint16_t text_id) const;
    // The id's text in exactly that language.
    std::optional<std::string> text_in(std::uint16_t text_id, std::uint8_t language) const;
    // The id's text in the language, else the install language, else English (1), else
    // German (0). A fallback logs one note per wanted language and process.
    std::optional<std::string> text_row(std::uint16_t text_id, std::uint8_t language) const;
    std::map<std::uint16_t, std::string> texts(std::uint8_t language) const;
    std::map<std::uint16_t, std::string> texts_current() const;
    std::uint32_t text_language_mask() const;

    // The name of an item: table 2003's row of the ItemID, its NameID, and that text in the
    // current text language (with the fallback of text_row).
    std::optional<std::string> item_name(std::uint16_t item) const;
    // The names of the units of table 2024: StringID (the name id) -> its text in the language
    // (with the fallback of text_row); rows without a StringID or a text are left out.
    std::map<std::uint16_t, std::string> npc_names(std::uint8_t language) const;

    // A copy of the player's rune board in the world's heroes section; all zero when the player
    // has none (rune_board_rows.cpp).
    static RuneBoard row_by_id(const World& world, std::uint16_t player);

  private:
    struct TextState;
    std::unique_ptr<TextState> text_;
};

}  // namespace ks::game
