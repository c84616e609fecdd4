// The figure table chunk of a save (chunk 16, version 27) and the retail figure image.
//
// A retail save keeps each figure as a 691-byte figure image with a few lists (its stored route
// as `numbers`, `extra_numbers` and one waypoint list per task slot), by handle (the figure id).
// The chunk carries only some bytes of each image, in the order of the record schema
// (`figure_table::schema`); the rest of a stored image is kept as the save held it.
//
// `figure_image::to_figure` builds a `FigureRecord` from an image and `figure_image::from_figure`
// writes a figure's values back into its image, leaving every byte the figure does not own as it
// was. The image fields map onto the figure record as follows (offsets in bytes):
//   0 cell, 4 second_cell (the guard post), 8 job_timer, 10 job_carry, 12 job_length,
//   14 job_rate, 16 activity, 17 follow_chances, 18 building (the workplace), 20 state_flags,
//   24 race, 25 level, 26 owner, 28 ranged_band, 30 master, 32 leader_link, 38 unit,
//   40 the 17 stats (base, bonus, percent, one byte kept in the image; `spent` after them for
//   Life, Mana and Stamina only), 148 equipment, 392 melee_damage, 396 melee_reach,
//   400 melee_speed, 402 melee_weapon, 404 melee_material, 406 ranged_damage, 410 ranged_reach,
//   414 weapon_speed, 416 ranged_weapon_item, 418 ranged_material, 420 since_contact, 421 good,
//   422 facing, previous_facing and step_word (low byte the path direction, high byte the step
//   override), 445 aggro, 507 formation, 509 clan, 510 sight_marks, 517 speed_bias, and the
//   three task records at 521 (the current job: job, kind, job_flags, move_mode, job_target,
//   stance, stance_arg, byte_after_move_mode, walk_to), 573 (`order`) and 625 (`spare_order`).
// `ranged_weapon` and `thrown_weapon` are set on reading when one of the 15 entries at 182 holds
// 10002 or 10001; they are derived and never written back. Every other byte (the packed step
// turns at 426, the words at 34, 180, 430, 506, 511, 515, 689 and 690 among them) stays in the
// stored image only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "ks/assets/error.hpp"
#include "ks/game/world/figure_record.hpp"

namespace ks::game {

class World;

inline constexpr std::size_t kFigureImageSize = 691;

// One figure of a stored figure table.
struct StoredFigure {
    std::vector<std::uint8_t> image = std::vector<std::uint8_t>(kFigureImageSize, 0);
    std::vector<std::uint32_t> numbers;        // the stored route
    std::vector<std::uint32_t> extra_numbers;
    std::array<std::vector<std::uint32_t>, 3> waypoints;  // one list per task slot

    // 691 zero bytes and empty lists.
    static StoredFigure blank() { return StoredFigure{}; }
    std::optional<FigureRecord> to_figure() const;
    friend bool operator==(const StoredFigure&, const StoredFigure&) = default;
};

// A save's figure table: stored figures by handle and the chunk's first word.
struct StoredFigureTable {
    std::map<std::uint16_t, StoredFigure> figures;
    std::uint16_t max_used = 0;
    friend bool operator==(const StoredFigureTable&, const StoredFigureTable&) = default;
};

// One field of the record schema: kind 0 bytes of the image, 1 the numbers list, 2 a task slot
// block at `offset`, 3 the extra numbers list.
struct SchemaEntry {
    std::uint8_t kind = 0;
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    friend bool operator==(const SchemaEntry&, const SchemaEntry&) = default;
};

namespace figure_image {
// None unless the image is exactly 691 bytes.
std::optional<FigureRecord> to_figure(std::span<const std::uint8_t> image);
// False, and nothing written, unless the image is exactly 691 bytes.
bool from_figure(const FigureRecord& figure, std::span<std::uint8_t> image);
}  // namespace figure_image

namespace figure_table {

// The 105 entries, in chunk order.
const std::vector<SchemaEntry>& schema();

// The pieces of a task slot block that the chunk carries, as (offset in the block, length), in
// chunk order; the waypoint list and the byte at block offset 48 follow them.
inline constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 8> kTaskSlotPieces = {
    {{0, 3}, {4, 10}, {16, 2}, {14, 2}, {22, 4}, {18, 4}, {26, 3}, {30, 4}}};

// The waypoint list of the task slot block at image offset `block` (625 third, 573 second,
// any other the first).
std::size_t waypoint_slot(std::uint16_t block);

Result<StoredFigureTable> read_chunk(std::span<const std::uint8_t> bytes);

// Puts the table's figures into the world (ascending handle, replacing figures with the same
// id) with their stored routes, then takes the party-1 avatar's word at image offset 180.
Result<void> apply(World& world, const StoredFigureTable& table);

// The table for a save from the world's figures, starting from the stored images of `read`.
StoredFigureTable refresh(const World& world, const StoredFigureTable& read, std::uint16_t skipped, bool skip);
StoredFigureTable refresh_all(const World& world, const StoredFigureTable& read);

}  // namespace figure_table

}  // namespace ks::game
