// The orders area: the small, exactly specified operations that orders, spells, the per-figure
// step and the clan goals share — combat numbers, job starts and the task setter, hostility,
// sight and daylight, free-cell searches, figure filters and the world's record text forms.
// Corpse poses have an area of their own (corpse/).
//
// Combat numbers of a pair of figures: the aggro slots a figure keeps of those who attacked or
// provoked it, the hit chance of an attack and the value (damage) of a blow.
//
// All arithmetic is integer with truncating division in unsigned or 64-bit helpers, so that the
// same bits come out on every peer and no product overflows. Pure functions of the records they
// are given (the aggro operations change only the record passed); any thread that owns them.
#pragma once

#include <cstdint>

#include "ks/game/world/figure_record.hpp"

namespace ks::game {

struct Tuning;

namespace figure {

// Status bit 0x4: the aggro slots name at least one figure.
inline constexpr std::uint32_t kHasAggro = 0x4;

// Records one memory of `id`: a slot already naming it is added to (each word capped at
// 65,535) with `add`, or overwritten without; otherwise the first empty slot takes it; with
// all ten taken it replaces the weakest slot (smaller amount, then smaller aggro; the first of
// equals) only when it is stronger by the same order.
void note_aggro(FigureRecord& f, std::uint16_t id, std::uint16_t aggro, std::uint16_t amount, bool add);
// The reaction of a struck figure: provoked (aggro `provoked_aggro`) while the attacker's aggro
// is below `engaged_aggro`, then the damage share min(damage, maximum life) * 10,000 / maximum
// life added to the attacker's amount. Nothing when the attacker is the figure itself.
void provoke_by_hit(FigureRecord& f, std::uint16_t own_id, std::uint16_t attacker, std::uint16_t damage,
                    const Tuning& tuning);
// Sets the memory of `other` to `aggro`, with amount 100 when the aggro exceeds `engaged_aggro`.
void provoke(FigureRecord& f, std::uint16_t own_id, std::uint16_t other, std::uint16_t aggro,
             const Tuning& tuning);
// The aggro of the slot naming `id`; 0 for id 0 or when no slot names it.
std::uint16_t aggro_of(const FigureRecord& f, std::uint16_t id);

// What the caller knows about an attack besides the two records.
struct HitConditions {
    std::uint16_t light = 256;   // 0..256: 256 full daylight (or an Illuminate effect on the attacker)
    std::uint8_t game_mode = 0;  // the world's GameMode setting 0, 1 or 2
    bool fog = false;            // the attacker stands in a Fog effect
    bool charmed = false;        // the attacker is charmed
};

// The chance in percent (0..100) that the attacker's blow hits the target.
std::uint16_t hit_chance(const FigureRecord& attacker, const FigureRecord& target, const HitConditions& c);

// The split of an attack value: slash share p (percent), blunt factor q and slash factor s (the
// target race's sensitivities). Callers holding the packed word p + q * 256 + s * 65536 use
// `from_word`; the spell step's word 6,579,200 is (0, 100, 100).
struct AttackSplit {
    std::uint8_t slash_share = 0;
    std::uint8_t blunt = 100;
    std::uint8_t slash = 100;
    static AttackSplit from_word(std::uint32_t w) {
        return {static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>((w >> 8) & 0xFF),
                static_cast<std::uint8_t>((w >> 16) & 0xFF)};
    }
};

// The damage of a blow of `base` from the attacker on the target: the base itself for a removed,
// hidden or dead attacker; otherwise scaled by strength, level and the target's armour, rounded
// to the nearest whole and saturating at 65,535.
std::uint16_t attack_value(const FigureRecord& attacker, const FigureRecord& target, std::uint16_t base,
                           AttackSplit split, bool strong);

}  // namespace figure
}  // namespace ks::game
