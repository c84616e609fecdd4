// AI script goal parameters: the tables of named values that a map's AI script gives its
// computer-controlled clans, and the typed records the goal engine and the computer player
// read from them.
//
// An `AiTable` maps text keys (ordered byte-wise, looked up exactly) to `AiValue`s: a number,
// a text or a nested table. `Defensive::parse` turns a clan's table (or the world's free
// defensive table) into the defensive camp goal and writes the camp's home cell, home range
// and enemy clan into the clan's `ClanAiRecord`. `FreeGameRaid` holds the computer player's
// camp-raid parameters from the world's free aggressive table.
//
// Every reader here is pure: nothing fails, missing or mistyped values fall back to defaults.
// Tables are plain values; a nested table is shared read-only between copies, so no table can
// reach itself. Any thread may read them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ks/game/grid/grid.hpp"

namespace ks::game {

class AiTable;

// One value of an AI table. Tags: 0 Number, 1 Text, 2 Table.
class AiValue {
  public:
    AiValue() = default;
    static AiValue number(double v);
    static AiValue text(std::string v);
    static AiValue table(AiTable v);

    std::uint8_t tag() const { return static_cast<std::uint8_t>(value_.index()); }
    const double* as_number() const { return std::get_if<double>(&value_); }
    const std::string* as_text() const { return std::get_if<std::string>(&value_); }
    const AiTable* as_table() const;

    friend bool operator==(const AiValue& a, const AiValue& b);

  private:
    std::variant<double, std::string, std::shared_ptr<const AiTable>> value_;
};

class AiTable {
  public:
    using Entries = std::map<std::string, AiValue, std::less<>>;

    AiTable() = default;

    // Stores a value under the key (replacing an earlier one); returns the table for chaining.
    AiTable& set(std::string key, AiValue value);
    AiTable& set(std::string key, double number) { return set(std::move(key), AiValue::number(number)); }

    const AiValue* find(std::string_view key) const;
    const Entries& entries() const { return entries_; }

    // The nested table under the key; none when the key is absent or holds a number or text.
    const AiTable* sub_table(std::string_view key) const;
    // The key as a whole number: a finite number truncated toward zero and saturated to the
    // signed 32-bit range; none when absent, not a number, or not finite.
    std::optional<std::int32_t> int_value(std::string_view key) const;
    // The rectangle of the keys x1, y1, x2, y2 (each clamped to 0..65535, 0 when not given),
    // corners sorted so that min <= max.
    Area area() const;

    friend bool operator==(const AiTable&, const AiTable&) = default;

  private:
    Entries entries_;
};

// The part of a clan's AI record that the defensive goal's reader writes.
struct ClanAiRecord {
    Cell home;
    std::uint8_t home_range = 0;  // cells
    std::uint8_t enemy_clan = 0;  // 1..32
    friend bool operator==(const ClanAiRecord&, const ClanAiRecord&) = default;
};

struct LookoutPost {
    Cell cell;
    std::uint8_t group_size = 0;
    std::uint16_t unit = 0;
    std::uint8_t spread = 0;
    std::int32_t fight = 0;
    friend bool operator==(const LookoutPost&, const LookoutPost&) = default;
};

// A clan's defensive camp goal. Waits are in ticks of 100 ms.
struct Defensive {
    static constexpr std::uint8_t kFreeDefensiveGoal = 7;
    static constexpr std::size_t kMaxPosts = 10;

    bool configured = false;
    std::uint32_t min_crew = 0;
    std::uint32_t alarmed_wait = 50;
    std::uint32_t update_wait = 3000;
    std::uint32_t first_attack_wait = 12000;
    std::uint32_t attack_size = 0;
    std::uint32_t attack_frequency = 3000;
    Area range;
    std::vector<LookoutPost> posts;
    std::uint8_t saved_byte = 5;
    std::uint64_t last_staffing = 0;
    std::uint64_t ready_since = 0;
    std::uint64_t last_attack = 0;
    Cell alarm_at;

    // Reads the goal from the table. Goal code 7 (the free defensive goal) takes the table as
    // it is; any other code needs `Goal` = 5. Updates the clan's home cell, home range and
    // (when the table was accepted) its enemy clan.
    static Defensive parse(const AiTable* table, std::uint8_t goal, ClanAiRecord& clan,
                           std::uint16_t map_width);

    friend bool operator==(const Defensive&, const Defensive&) = default;
};

// The computer player's camp-raid parameters. Waits are in ticks of 100 ms.
struct FreeGameRaid {
    std::int32_t min_home_crew = 5;
    std::int32_t max_home_crew = 20;
    std::int32_t standby_crew = 0;
    std::int32_t scout_group_size = 2;
    std::int32_t max_scout_groups = 4;
    std::uint32_t alarmed_wait = 300;
    std::uint32_t attack_wait = 12000;
    std::uint32_t attack_frequency = 3000;
    std::int32_t attack_group_size = 0;
    std::uint16_t range = 96;

    // The built-in defaults without a table, else `parse` of it.
    static FreeGameRaid from_script(const AiTable* table);
    static FreeGameRaid parse(const AiTable& table);

    friend bool operator==(const FreeGameRaid&, const FreeGameRaid&) = default;
};

// The order key of an entry of a map's lookout setup: the number after "Lookout" (Lookout2
// before Lookout10), or the whole name when it is a number; a number is an optional '+' and
// decimal digits within 32 bits. Names without one sort last (4294967295). Sorts using it are
// stable.
std::uint32_t lookout_order_key(std::string_view name);

}  // namespace ks::game
