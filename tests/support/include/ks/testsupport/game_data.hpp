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
// the point pairs. `count` overrides the header's count byte when not negative.
ByteVec polygon_record(std::uint16_t building, std::uint8_t outline, std::uint8_t shadow,
                       const std::vector<std::pair<std::uint16_t, std::uint16_t>>& points, int count = -1);

// A text row of the layout the tests give the text table: TextID u16 at 0, LanguageID u8 at
// 2, Content of `width` bytes at 3 (zero-padded, cut at the width).
ByteVec text_row(std::uint16_t text_id, std::uint8_t language, std::string_view content, std::uint32_t width);

// Concatenates rows into one payload.
ByteVec join_rows(const std::vector<ByteVec>& rows);

}  // namespace ks::testsupport
