// Tuning: the world's record of the 28 game rules, in the fixed-width form the simulation reads.
//
// Start-up builds it once from the merged tuning table; every world carries its own copy and
// the simulation reads its rules only from that copy. Its fingerprint, FNV-1a 64 over a fixed
// little-endian serialisation (115 bytes, 116 with `allied_auras` set), goes into the world
// digest's core section, is stored with saves and compared between peers.
//
// A plain value: copy it freely, read it from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace ks::game {

class TuningTable;

struct Tuning {
    // combat
    std::uint32_t candidate_radius = 35;
    std::uint32_t chase_limit = 40;
    std::uint16_t engaged_aggro = 10000;
    std::uint16_t provoked_aggro = 12000;
    std::uint32_t talk_reach = 3;
    std::uint64_t dialog_delay_ticks = 3;
    std::uint32_t cast_windup_constant = 6;
    std::uint32_t missile_flight_numerator = 1400;
    std::uint32_t missile_flight_denominator = 3000;  // at least 1
    std::uint16_t shoot_from = 2;
    std::uint32_t flee_view = 20;
    std::uint16_t flee_nudge = 2;
    // loot
    std::uint64_t loot_flag_delay_ticks = 2;
    std::uint64_t max_drop_items = 6;
    std::uint32_t loot_reach = 3;
    // campaign
    std::uint16_t bind_search_radius = 10;
    std::uint64_t respawn_heartbeat_ticks = 200;  // at least 1
    // fog
    std::uint32_t decay_period_ticks = 60;  // at least 1
    // rts
    std::uint16_t work_needed = 1000;  // at least 1
    std::uint16_t claim_range = 10;
    std::uint64_t power_regen_period = 60;  // at least 1
    std::uint16_t slot_timer = 60;
    // sim
    std::uint32_t food_per_pulse = 7281;
    std::uint64_t sight_stride = 16;  // at least 1
    std::uint16_t collision_wait_ticks = 4;
    std::uint64_t ai_period = 10;  // at least 1
    bool ai_knowledge = false;
    bool allied_auras = false;

    // Reads each rule with `TuningTable::int_value`; a value that does not fit its field takes
    // the field's fallback (the registry default), and the floors keep divisors and periods
    // non-zero.
    static Tuning from_table(const TuningTable& table);

    // True when every field equals its fallback and both flags are false.
    bool is_default() const;

    // The fingerprint's input: 115 bytes, or 116 when `allied_auras` is set.
    struct Serialised {
        std::array<std::uint8_t, 116> bytes{};
        std::size_t size = 0;
        std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
    };
    Serialised serialise() const;

    // FNV-1a 64 of `serialise()`.
    std::uint64_t fingerprint() const;

    friend bool operator==(const Tuning&, const Tuning&) = default;
};

// FNV-1a 64 over bytes (offset basis 0xcbf29ce484222325, prime 0x100000001b3).
std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes);

}  // namespace ks::game
