// The game rules record: conversion from the tuning table by field width with fallbacks and
// floors, and the fixed serialisation behind the fingerprint. The serialisation groups the
// fields by width (u32s, u16s, u64s, then the flags) so that its layout never depends on the
// struct's layout; the `allied_auras` byte is written only when set, so records from programs
// that know no such flag hash alike.
#include "ks/game/world/rules.hpp"

#include "ks/game/world/tuning.hpp"

namespace ks::game {
namespace {

namespace t = tuning;

std::uint32_t as_u32(std::int64_t v, std::uint32_t fallback, bool floor1 = false) {
    if (v < 0 || v > 0xFFFFFFFFll) return fallback;
    if (floor1 && v == 0) return 1;
    return static_cast<std::uint32_t>(v);
}

std::uint16_t as_u16(std::int64_t v, std::uint16_t fallback, bool floor1 = false) {
    if (v < 0 || v > 0xFFFF) return fallback;
    if (floor1 && v == 0) return 1;
    return static_cast<std::uint16_t>(v);
}

std::uint64_t as_u64(std::int64_t v, std::uint64_t fallback, bool floor1 = false) {
    if (v < 0) return fallback;
    if (floor1 && v == 0) return 1;
    return static_cast<std::uint64_t>(v);
}

struct Writer {
    Tuning::Serialised out;
    void bytes(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.bytes[out.size++] = static_cast<std::uint8_t>(v >> (8 * i));
    }
};

}  // namespace

Tuning Tuning::from_table(const TuningTable& table) {
    const Tuning d;
    Tuning r;
    auto get = [&](const TuningEntry& e) { return table.int_value(e); };
    r.candidate_radius = as_u32(get(t::combat::candidate_radius), d.candidate_radius);
    r.chase_limit = as_u32(get(t::combat::chase_limit), d.chase_limit);
    r.engaged_aggro = as_u16(get(t::combat::engaged_aggro), d.engaged_aggro);
    r.provoked_aggro = as_u16(get(t::combat::provoked_aggro), d.provoked_aggro);
    r.talk_reach = as_u32(get(t::combat::talk_reach), d.talk_reach);
    r.dialog_delay_ticks = as_u64(get(t::combat::dialog_delay_ticks), d.dialog_delay_ticks);
    r.cast_windup_constant = as_u32(get(t::combat::cast_windup_constant), d.cast_windup_constant);
    r.missile_flight_numerator = as_u32(get(t::combat::missile_flight_numerator), d.missile_flight_numerator);
    r.missile_flight_denominator =
        as_u32(get(t::combat::missile_flight_denominator), d.missile_flight_denominator, true);
    r.shoot_from = as_u16(get(t::combat::shoot_from), d.shoot_from);
    r.flee_view = as_u32(get(t::combat::flee_view), d.flee_view);
    r.flee_nudge = as_u16(get(t::combat::flee_nudge), d.flee_nudge);
    r.loot_flag_delay_ticks = as_u64(get(t::loot::loot_flag_delay_ticks), d.loot_flag_delay_ticks);
    r.max_drop_items = as_u64(get(t::loot::max_drop_items), d.max_drop_items);
    r.loot_reach = as_u32(get(t::loot::loot_reach), d.loot_reach);
    r.bind_search_radius = as_u16(get(t::campaign::bind_search_radius), d.bind_search_radius);
    r.respawn_heartbeat_ticks =
        as_u64(get(t::campaign::respawn_heartbeat_ticks), d.respawn_heartbeat_ticks, true);
    r.decay_period_ticks = as_u32(get(t::fog::decay_period_ticks), d.decay_period_ticks, true);
    r.work_needed = as_u16(get(t::rts::work_needed), d.work_needed, true);
    r.claim_range = as_u16(get(t::rts::claim_range), d.claim_range);
    r.power_regen_period = as_u64(get(t::rts::power_regen_period), d.power_regen_period, true);
    r.slot_timer = as_u16(get(t::rts::slot_timer), d.slot_timer);
    r.food_per_pulse = as_u32(get(t::sim::food_per_pulse), d.food_per_pulse);
    r.sight_stride = as_u64(get(t::sim::sight_stride), d.sight_stride, true);
    // Sight takes the due figures by id modulo the stride's low 16 bits: those must not be 0.
    if ((r.sight_stride & 0xFFFF) == 0) r.sight_stride = d.sight_stride;
    r.collision_wait_ticks = as_u16(get(t::sim::collision_wait_ticks), d.collision_wait_ticks);
    r.ai_period = as_u64(get(t::sim::ai_period), d.ai_period, true);
    r.ai_knowledge = get(t::sim::ai_knowledge) != 0;
    r.allied_auras = get(t::sim::allied_auras) != 0;
    return r;
}

bool Tuning::is_default() const {
    return *this == Tuning{};
}

Tuning::Serialised Tuning::serialise() const {
    Writer w;
    for (std::uint32_t v :
         {candidate_radius, chase_limit, talk_reach, cast_windup_constant, missile_flight_numerator,
          missile_flight_denominator, flee_view, loot_reach, decay_period_ticks, food_per_pulse}) {
        w.bytes(v, 4);
    }
    for (std::uint16_t v : {engaged_aggro, provoked_aggro, shoot_from, flee_nudge, bind_search_radius,
                            work_needed, claim_range, slot_timer, collision_wait_ticks}) {
        w.bytes(v, 2);
    }
    for (std::uint64_t v : {dialog_delay_ticks, loot_flag_delay_ticks, respawn_heartbeat_ticks,
                            power_regen_period, sight_stride, ai_period, max_drop_items}) {
        w.bytes(v, 8);
    }
    w.bytes(ai_knowledge ? 1 : 0, 1);
    if (allied_auras) w.bytes(1, 1);
    return w.out;
}

std::uint64_t Tuning::fingerprint() const {
    return fnv1a64(serialise().view());
}

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace ks::game
