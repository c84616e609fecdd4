// The spells area: the running-spell engine of the world — the job table that names each job's
// effect kind, cast checks and cast orders, the start, stacking and end of running spells, the
// spell step of phase 7, spell hits and shields, the pending hits of phase 9, the spell trace and
// the spell hook's actions. The operations are members of `World` (world.hpp) and live in
// src/spells/.
//
// The spell job table: every built-in job id 0..166 names one effect kind of the spell step and a
// few fixed values that tune the kind for the job ("index" fields name a Params word of the
// spell's record; an index of 10 or more reads 0). Jobs 10, 53, 54, 125 and every id from 167
// have no entry: their spells end at once. The table is fixed data, built once per process and
// read from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace ks::game {

// The status descriptor of the timed-status kinds (0, 1, 29 and 20).
struct StatusDescriptor {
    std::uint32_t resisted_value = 0;
    std::uint32_t visual_override = 0;  // bit 0 read
    std::uint16_t visual_effect = 0;
    std::uint32_t visual_value = 0;
    std::uint32_t status_mask = 0;
    std::uint8_t level_test = 0;  // 1 = yes
    std::uint8_t level_index = 0;
    std::uint8_t product_duration = 0;  // bit 0: duration = first × second
    std::uint8_t first_duration = 0;
    std::uint8_t second_duration = 0;
    std::uint8_t stacking_check = 0;  // bit 0
    std::uint8_t add_countdown = 0;   // 1 = yes
    std::uint8_t interrupt_job = 0;   // bit 0
    std::uint8_t no_visual = 0;       // bit 0
    std::uint8_t relation_first = 0;  // 1 = yes
    std::uint8_t spell_flags = 0;
    friend bool operator==(const StatusDescriptor&, const StatusDescriptor&) = default;
};

// A stat change of kind 13: stat block 0..16, charisma-scaled, Params index, variable key.
struct StatEntry {
    std::uint64_t stat = 0;
    std::uint8_t charisma_scaled = 0;
    std::uint8_t amount_index = 0;
    std::uint8_t variable = 0;
    friend bool operator==(const StatEntry&, const StatEntry&) = default;
};

// The effect kind of a job and its fixed values; only the fields of the job's kind are set.
struct SpellJobParams {
    std::uint32_t kind = 0;
    // 0, 1, 29, 20
    StatusDescriptor status;
    // 20, 13
    std::uint32_t resist_check = 0;
    // 3: direct damage
    std::uint8_t shock_curve = 0;
    std::uint8_t damage_index = 0;
    std::uint8_t job_rule = 0;
    std::uint8_t relation_when_resisted = 0;
    std::uint8_t self_damage = 0;
    std::uint8_t self_damage_index = 0;
    std::uint8_t life_drain = 0;
    // 4: burning
    std::uint32_t first_visual = 0;
    std::uint8_t first_hit_index = 0;
    std::uint8_t tick_damage_index = 0;
    std::uint8_t runs_index = 0;
    std::uint8_t interval_index = 0;
    std::uint8_t inclusive_runs = 0;
    std::uint8_t living_caster = 0;
    // 7: heals
    std::uint8_t self_sacrifice = 0;
    std::uint8_t amount_mode = 0;
    std::uint8_t amount_index = 0;
    // 11, 15: mode byte
    std::uint8_t mode = 0;
    // 13: stat buff (also resisted_value via `status`)
    std::vector<StatEntry> stats;
    std::uint8_t negative = 0;
    std::uint8_t product_duration = 0;
    std::uint8_t first_duration = 0;
    std::uint8_t second_duration = 0;
    std::uint8_t stacking_check = 0;
    std::uint8_t add_countdown = 0;
    std::uint8_t relation_step = 0;  // 1 before, 2 after
    // 14: area buff
    std::uint8_t own_visual = 0;
    std::uint32_t visual_value = 0;
    std::vector<std::uint64_t> stat_list;
    std::uint8_t resist_per_figure = 0;
    std::uint8_t allies_only = 0;
    std::uint8_t radius_index = 0;
    std::uint8_t duration_index = 0;
    // 17: rain
    std::uint16_t fall_visual = 0;
    std::uint16_t landing_visual = 0;
    std::uint8_t hit_flag = 0;
    // 18: sub-spell missile
    std::uint8_t sub_spell_index = 0;
    // 24: cure
    std::uint8_t school_mode = 0;
    std::uint16_t cure_line = 0;
    // 31..69: parameter bytes 4..11
    std::array<std::uint8_t, 8> bytes{};
    std::uint8_t byte(std::size_t n) const { return n >= 4 && n < 12 ? bytes[n - 4] : std::uint8_t{0}; }

    friend bool operator==(const SpellJobParams&, const SpellJobParams&) = default;
};

struct SpellJob {
    static constexpr std::uint16_t kBuiltInJobs = 167;
    // The job's entry; none for 10, 53, 54, 125 and from 167 up.
    static std::optional<SpellJobParams> params(std::uint16_t job);
    // The same entry without a copy; null where `params` answers none.
    static const SpellJobParams* find(std::uint16_t job);
    // Whether the spell engine runs the job: every id 0..166 but 10, 53, 54 and 125.
    static bool implemented(std::uint16_t job) { return find(job) != nullptr; }
};

}  // namespace ks::game
