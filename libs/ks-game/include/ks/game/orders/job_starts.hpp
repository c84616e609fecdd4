// Job starts of figures: the job bits every job start writes, and the fixed job families.
//
// The World operations that switch a figure to rest, to a walk or to an attack, and the task
// setter, are declared with the World (world.hpp, "orders") and defined in src/orders/. Field
// names of the record: a job's state is `stance` (10000 melee, 10001 ranged, 10002 keep to the
// band) with `stance_arg` as its parameter; its timing words are `job_timer`, `job_carry`,
// `job_length` and `job_rate` (16.16 job times, whole ticks the high half); its clock is
// `move_progress`; the reach band is `ranged_band`; the task source is the byte after
// `move_mode`; the queued order is `order`.
//
// Pure functions; any thread that owns the record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "ks/game/world/figure_record.hpp"

namespace ks::game {

namespace figure {

// Status bits a job start writes.
inline constexpr std::uint32_t kRestart = 0x10;    // the job changed: the next step ends it at once
inline constexpr std::uint32_t kWaiting = 0x4000;  // waiting for its way
inline constexpr std::uint32_t kNotForceable = 0x10000000;

// Clears the waiting bit, keeps `job_flags` under 0xC73F and adds the job's bits, which depend
// on the job's low byte and on whether a task setter (source 1) or an order (0, 2) started it.
void set_job_bits(FigureRecord& f, std::uint16_t job);

// Whether figures of the kind (and job) can be fought or be spell targets at all: kinds 6, 7,
// 22, 23, 24 and 30 never, kind 15 not while in job 68, 69, 134 or 135.
bool affectable(std::uint8_t kind, std::uint16_t job);

}  // namespace figure

// The family record of a job: its first job (absent in family 2), five job codes in fixed roles,
// a word that is 32 in every family, and the family number.
struct KindTraits {
    std::optional<std::uint16_t> first;
    std::array<std::uint16_t, 5> jobs{};
    std::uint16_t width = 32;
    std::uint16_t family = 0;
    friend bool operator==(const KindTraits&, const KindTraits&) = default;
};

namespace job_family {

// The family of the job; none for a job outside the three families.
std::optional<KindTraits> kind_traits(std::uint16_t job);
// True exactly for the 14 jobs of the fixed set.
bool kind_set_member(std::uint16_t job);

}  // namespace job_family

}  // namespace ks::game
