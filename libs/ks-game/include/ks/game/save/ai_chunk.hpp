// The AI chunk of a save (chunk 49 of each map dump): the clan AI state of a map.
//
// The chunk is two parts end to end. The image is the retail game's own clan record layout
// (a tick phase byte, a clan count byte, one clan record per AI clan in ascending number) and
// stays readable by the retail game. The trailer that may follow ("HVAI", version 1) carries
// what the image cannot hold: the two request flags, the pending goal request, the settled
// figures, clan 0, the member lists, group sizes, idle counters and stroll and goto targets,
// then optionally the first two sight lists and the economy section ("HVEC", versions 1 to 5:
// the computer seats, the session flag, the difficulty and the party teams).
//
// The clan records are lossy (32-bit times, no member lists); `World::clan_from_record` and
// `World::clan_record` convert between a record and a live `ClanAi`, and the trailer restores
// what the record loses. All numbers little-endian. Every failure is one message that starts
// with "AI chunk: "; counts are checked against the bytes left before anything is built.
//
// The reader and writer (`World::load_ai_chunk`, `World::ai_save_chunk`) run on the world's
// thread; a failed read leaves the world as it was.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "ks/assets/error.hpp"
#include "ks/game/grid/grid.hpp"
#include "ks/game/world/ai_state.hpp"

namespace ks::game {

namespace ai_save {

// "AI chunk: " followed by the message.
KsError chunk_error(std::string message);

// The Attack activity as the record keeps it (24 bytes); targets are stored widened.
struct AttackRecord {
    std::uint8_t enemy = 0;
    std::uint16_t word_a = 0;
    std::uint8_t byte = 0;
    std::uint32_t target_x = 0;
    std::uint32_t target_y = 0;
    std::uint32_t word_b = 0;
    Area area;
    friend bool operator==(const AttackRecord&, const AttackRecord&) = default;
};

// A scout's state as the record keeps it (289 bytes).
struct ScoutRecord {
    std::uint32_t quadrant = 0;
    Area area;
    std::uint32_t returning = 0;
    std::array<std::uint8_t, 256> visits{};
    std::uint8_t mark = 5;
    std::uint32_t wait = 0;
    std::uint32_t phase = 0;
    std::uint32_t alarm_tick = 0;
    std::uint32_t rng = 0;
    friend bool operator==(const ScoutRecord&, const ScoutRecord&) = default;
};

// A Lookout state as the record keeps it (38 bytes).
struct LookoutRecord {
    std::uint32_t returning = 0;
    Cell post;
    std::uint8_t post_index = 0;
    std::uint32_t word = 0;
    std::uint32_t wait = 0;
    std::uint32_t alarm_tick = 0;
    std::uint32_t phase = 0;
    std::uint32_t restaffed = 0;
    Cell sighted;
    std::uint32_t fight = 0;
    std::uint8_t spread = 0;
    friend bool operator==(const LookoutRecord&, const LookoutRecord&) = default;
};

// A group's activity: its code (0 None, 1 Idle, 2 Stroll, 3 Attack, 4 Scout, 6 Goto,
// 7 Lookout) and, for 3, 4 and 7, the activity's record.
struct ActivityRecord {
    std::uint32_t number = 0;
    std::variant<std::monostate, AttackRecord, ScoutRecord, LookoutRecord> body;
    friend bool operator==(const ActivityRecord&, const ActivityRecord&) = default;
};

struct GroupRecord {
    std::uint8_t key = 0;
    std::uint32_t state = 0;
    std::uint32_t type = 0;
    std::uint8_t member_count = 0;
    std::uint32_t result = 0;
    std::uint16_t leader = 0;
    std::uint32_t alarm = 0;
    Cell leader_cell;
    std::uint16_t leader_speed = 0;
    ActivityRecord activity;
    friend bool operator==(const GroupRecord&, const GroupRecord&) = default;
};

// The goal bodies (61, 17 and 8 + 10 per request bytes).
struct AgressiveBody {
    std::uint8_t saved_byte = 0;
    std::uint32_t saved_word = 0;
    std::array<std::uint32_t, 4> done{};
    std::array<Area, 4> quadrants{};
    std::uint32_t scouts_since = 0;
    std::uint32_t last_wave = 0;
    friend bool operator==(const AgressiveBody&, const AgressiveBody&) = default;
};

struct DefensiveBody {
    std::uint8_t saved_byte = 0;
    std::uint32_t last_staffing = 0;
    std::uint32_t ready_since = 0;
    std::uint32_t last_attack = 0;
    Cell alarm_at;
    friend bool operator==(const DefensiveBody&, const DefensiveBody&) = default;
};

struct ScriptBody {
    std::uint32_t pending = 0;
    std::vector<ClanAttackRequest> queue;
    friend bool operator==(const ScriptBody&, const ScriptBody&) = default;
};

// A clan's strategy: its script goal number (0..9 without 2) and, unless the goal is 9, the
// pool id, join counter, first-trigger flag, the goal's body and the group records.
struct Strategy {
    std::uint32_t goal = 0;
    std::uint8_t pool_id = 0;
    std::uint8_t join_counter = 0;
    std::uint32_t first_trigger = 0;
    std::variant<std::monostate, AgressiveBody, DefensiveBody, ScriptBody> body;
    std::vector<GroupRecord> groups;
    friend bool operator==(const Strategy&, const Strategy&) = default;
};

// One clan record; a record without strategy names a clan that has no `ClanAi` yet.
struct ClanRecord {
    std::uint8_t clan = 0;
    std::uint8_t race = 0;
    std::optional<Strategy> strategy;
    friend bool operator==(const ClanRecord&, const ClanRecord&) = default;
};

// The image: the clan records and the tick phase (0, or 1..10).
struct ImageRecords {
    std::vector<ClanRecord> records;
    std::uint8_t tick_phase = 0;
    friend bool operator==(const ImageRecords&, const ImageRecords&) = default;
};

}  // namespace ai_save

// The reading cursor of the AI chunk: every read names its field for the error
// "AI chunk: {field} runs past the end".
class AiChunkCursor {
  public:
    explicit AiChunkCursor(std::span<const std::uint8_t> bytes, std::size_t position = 0)
        : bytes_(bytes), pos_(position) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    std::span<const std::uint8_t> rest() const { return bytes_.subspan(pos_); }

    Result<std::uint8_t> read_u8(std::string_view field);
    Result<std::uint16_t> read_u16(std::string_view field);
    Result<std::uint32_t> read_u32(std::string_view field);
    Result<std::span<const std::uint8_t>> read_bytes(std::size_t n, std::string_view field);
    // A u16 count and that many u16 ids ("a member list"), sorted, repeats merged.
    Result<std::set<std::uint16_t>> read_member_set();
    // A u16 count ("a sight list length") and that many u16 ids ("a sight list entry") in
    // stored order; a count above the bytes left fails before anything is read.
    Result<std::vector<std::uint16_t>> read_sight_list();

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

namespace ai_save {

// One clan record at the cursor (with `read_strategy` for its strategy).
Result<ClanRecord> read_clan_record(AiChunkCursor& cursor);
Result<Strategy> read_strategy(AiChunkCursor& cursor, std::uint8_t clan);
void write_clan_record(std::vector<std::uint8_t>& out, const ClanRecord& record);

// The image at the start of the chunk; `rest` receives the bytes after the last record.
Result<ImageRecords> read_image(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t>& rest);
std::vector<std::uint8_t> write_image(const ImageRecords& image);

// One group activity between its live form and its record. `world_rng` is the scouts'
// use-world-generator flag, which the record does not hold.
GroupActivity activity_from_record(const ActivityRecord& record, bool world_rng);
ActivityRecord activity_record(const GroupActivity& activity);

// ai_save::write_member_set: a u16 count (capped at 65535) and at most 65535 ids ascending.
void write_member_set(std::vector<std::uint8_t>& out, const std::set<std::uint16_t>& members);

}  // namespace ai_save

}  // namespace ks::game
