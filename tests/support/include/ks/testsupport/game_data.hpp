// Writer of game-data files (GameData.cff) for tests, fuzz seeds and benchmarks.
//
// Chunks go into a version-2 or -3 chunk container, optionally as zlib streams. The row
// builders lay every byte out by hand from the record layouts, independent of the reader's
// schema registry, so that a fault in the registry shows.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

struct GameChunk {
    std::uint16_t id = 0;
    std::uint16_t slot = 0;     // version 2: the descriptor's extra word; 3: the key's high half
    std::uint16_t version = 1;  // the chunk's record version
    ByteVec payload;
    bool zlib = false;
};

// A container of the chunks in order (version 2 or 3).
ByteVec write_game_data(const std::vector<GameChunk>& chunks, std::uint32_t container_version = 2);

// Table 2029 `buildings`: 23 bytes.
struct BuildingRow {
    std::uint16_t building = 0;
    std::uint8_t race = 0;
    std::uint8_t worker_places = 0;
    std::uint8_t max_workers = 0;
    std::uint16_t life_points = 0;
    std::uint16_t string_id = 0;
    std::int16_t rot_x = 0;
    std::int16_t rot_y = 0;
    std::uint8_t outline_count = 0;
    std::uint16_t walk_job_duration = 0;
    std::uint16_t dependent_building = 0;
    std::uint16_t angle_offset = 0;
    std::uint16_t ui_ext_tt = 0;
    std::uint8_t flags = 0;
};
ByteVec building_row(const BuildingRow& row);

// Table 2031 `building_requirements`: 5 bytes.
ByteVec building_requirement_row(std::uint16_t building, std::uint8_t good, std::uint16_t amount);

// Table 2030 `building_polygon`: a 5-byte header (building, outline, shadow flag, count) and
// the point pairs. `count` overrides the header's count byte when not negative. The records of
// table 2057 `object_outlines` have the same layout, keyed by the object type.
ByteVec polygon_record(std::uint16_t building, std::uint8_t outline, std::uint8_t shadow,
                       const std::vector<std::pair<std::uint16_t, std::uint16_t>>& points, int count = -1);

// Table 2039 `ability_string_ids`: 4 bytes: ability u8, specialisation u8, string id u16.
ByteVec ability_string_row(std::uint8_t ability, std::uint8_t specialisation, std::uint16_t string_id);

// Table 2041 `merchants`: 4 bytes: merchant id u16, unit id u16.
ByteVec merchant_row(std::uint16_t merchant, std::uint16_t unit);

// Table 2042 `merchant_items`, a merchant's stock: 6 bytes: merchant u16, item id u16, count u16.
ByteVec merchant_stock_row(std::uint16_t merchant, std::uint16_t item, std::uint16_t count);

// Table 2002 `spells`: 76 bytes. The bytes no field names hold `filler` plus their offset, so
// a reader that shows them can be checked.
struct SpellRow {
    std::uint32_t params[10] = {};      // 0..39
    std::uint16_t line = 0;             // 50
    std::uint32_t value52 = 0;          // 52
    std::uint16_t value56 = 0;          // 56
    std::uint8_t skill_levels[3] = {};  // 64, 67, 70
    std::uint8_t faction = 0;           // 74
    std::uint8_t target_type = 0;       // 75
    std::uint8_t filler = 0;
};
ByteVec spell_row(const SpellRow& row);

// Table 2054 spell lines, `size` bytes (at least 28): line id u16 at 0, text id u16 at 26 and,
// in rows longer than 74 bytes, the description text id u16 at 73; the other bytes hold
// `filler` plus their offset.
ByteVec spell_line_row(std::uint16_t line, std::uint16_t text_id, std::uint16_t description_id,
                       std::size_t size, std::uint8_t filler = 0);

// Table 2016 `text` as the game data lays it out: 566 bytes: id u16, language u8, dialog u8,
// tag (50 bytes) and string (512 bytes), each text zero-padded and cut at its width.
ByteVec game_text_row(std::uint16_t id, std::uint8_t language, std::uint8_t dialog, std::string_view tag,
                      std::string_view text);

// Table 2003 `items`, its leading fields: item id u16, ItemType1 u8, then `rest`.
ByteVec item_row(std::uint16_t item, std::uint8_t type1, const ByteVec& rest);

// Table 2004 `item_stats`: item id u16, then the 17 stats as i16 in the table's column order.
ByteVec item_stats_row(std::uint16_t item, const std::vector<std::int16_t>& stats);

// A text row of the layout the tests give the text table: TextID u16 at 0, LanguageID u8 at
// 2, Content of `width` bytes at 3 (zero-padded, cut at the width).
ByteVec text_row(std::uint16_t text_id, std::uint8_t language, std::string_view content, std::uint32_t width);

// Concatenates rows into one payload.
ByteVec join_rows(const std::vector<ByteVec>& rows);

}  // namespace ks::testsupport
