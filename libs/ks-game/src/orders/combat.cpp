// Aggro slots, hit chance and attack value. The slot order ("weaker") compares the amount first
// and the aggro second; hit chance and attack value follow the documented integer steps, with
// every product taken in 64-bit or unsigned arithmetic.
#include "ks/game/orders/combat.hpp"

#include <algorithm>

#include "ks/game/world/rules.hpp"

namespace ks::game::figure {

namespace {

std::uint16_t add_capped(std::uint16_t a, std::uint16_t b) {
    const std::uint32_t s = std::uint32_t{a} + b;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(s, 0xFFFF));
}

// (amount, aggro) of x below that of y.
bool weaker(std::uint16_t amount_x, std::uint16_t aggro_x, std::uint16_t amount_y, std::uint16_t aggro_y) {
    return amount_x < amount_y || (amount_x == amount_y && aggro_x < aggro_y);
}

// The maximum life as the aggro share divides by it: never 0.
std::uint32_t life_divisor(const FigureRecord& f) {
    const std::uint16_t m = f.stat(StatKind::Life).effective();
    return m == 0 ? 1 : m;
}

}  // namespace

void note_aggro(FigureRecord& f, std::uint16_t id, std::uint16_t aggro, std::uint16_t amount, bool add) {
    for (AggroEntry& slot : f.aggro) {
        if (slot.figure != id) continue;
        if (add) {
            slot.aggro = add_capped(slot.aggro, aggro);
            slot.memory = add_capped(slot.memory, amount);
        } else {
            slot = AggroEntry{id, aggro, amount};
        }
        return;
    }
    for (AggroEntry& slot : f.aggro) {
        if (slot.figure == 0) {
            slot = AggroEntry{id, aggro, amount};
            return;
        }
    }
    std::size_t weakest = 0;
    for (std::size_t i = 1; i < f.aggro.size(); ++i) {
        if (weaker(f.aggro[i].memory, f.aggro[i].aggro, f.aggro[weakest].memory, f.aggro[weakest].aggro))
            weakest = i;
    }
    if (weaker(f.aggro[weakest].memory, f.aggro[weakest].aggro, amount, aggro))
        f.aggro[weakest] = AggroEntry{id, aggro, amount};
}

std::uint16_t aggro_of(const FigureRecord& f, std::uint16_t id) {
    if (id == 0) return 0;
    for (const AggroEntry& slot : f.aggro)
        if (slot.figure == id) return slot.aggro;
    return 0;
}

void provoke_by_hit(FigureRecord& f, std::uint16_t own_id, std::uint16_t attacker, std::uint16_t damage,
                    const Tuning& tuning) {
    if (attacker == own_id) return;
    if (aggro_of(f, attacker) < tuning.engaged_aggro) {
        f.state_flags |= kHasAggro;
        const std::uint16_t amount = tuning.engaged_aggro < tuning.provoked_aggro ? 100 : 0;
        note_aggro(f, attacker, tuning.provoked_aggro, amount, false);
    }
    f.state_flags |= kHasAggro;
    if (damage != 0) {
        const std::uint32_t max = life_divisor(f);
        const std::uint32_t share = std::min<std::uint32_t>(damage, max) * 10000 / max;
        note_aggro(f, attacker, 0, static_cast<std::uint16_t>(share), true);
    }
}

void provoke(FigureRecord& f, std::uint16_t own_id, std::uint16_t other, std::uint16_t aggro,
             const Tuning& tuning) {
    if (other == own_id) return;
    f.state_flags |= kHasAggro;
    note_aggro(f, other, aggro, aggro > tuning.engaged_aggro ? 100 : 0, false);
}

std::uint16_t hit_chance(const FigureRecord& attacker, const FigureRecord& target, const HitConditions& c) {
    std::int64_t b = 60;
    if (c.game_mode == 1 && (attacker.owner != 0 || (c.charmed && attacker.master != 0))) b = 90;

    const std::uint64_t a = std::uint64_t{attacker.stat(StatKind::Dexterity).effective()} * 1000;
    const std::uint64_t d = std::max<std::uint64_t>(target.stat(StatKind::Agility).effective(), 1);
    const std::uint64_t ratio = a / d;

    const std::int64_t s = attacker.level == 0 ? 1 : attacker.level;
    const std::int64_t t = target.level == 0 ? 1 : target.level;
    if (s > t) b += (s * 100 / t - 100) / 10;
    if (s < t) b -= (100 - s * 100 / t) / 5;
    const std::int64_t chance = std::min<std::int64_t>(b, 100);

    std::int64_t r = 0;
    if (ratio >= 1001) {
        r = 100 - (100 - chance) * 1000 / static_cast<std::int64_t>(ratio);
    } else {
        r = chance * (6 * static_cast<std::int64_t>(ratio) + 4000) / 10000;
    }
    if ((attacker.state_flags & 0x20) != 0 && c.fog) r /= 2;
    if (attacker.race == 1) {
        const std::int64_t factor = 70 + 30 * std::int64_t{std::min<std::uint16_t>(c.light, 256)} / 256;
        r = static_cast<std::uint16_t>(r * factor) / 100;
    }
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(r, 0, 100));
}

std::uint16_t attack_value(const FigureRecord& attacker, const FigureRecord& target, std::uint16_t base,
                           AttackSplit split, bool strong) {
    if (attacker.removed() || attacker.hidden() || attacker.dead()) return base;
    const std::uint64_t strength = attacker.stat(StatKind::Strength).effective();
    const std::uint64_t level = attacker.level;
    const std::uint64_t armour = std::uint64_t{target.stat(StatKind::AC).effective()} + 100;
    const std::uint64_t o = strength * (level + 9) * (strong ? 39000 : 30000) / armour;
    const std::uint64_t slashing = o * std::min<std::uint8_t>(split.slash_share, 100) / 100;
    const std::uint64_t v = ((o - slashing) * split.blunt / 100 + slashing * split.slash / 100 + 5) / 10;
    const std::uint64_t w = v * base;
    if (w > 655354999) return 0xFFFF;
    return static_cast<std::uint16_t>((w + 5000) / 10000);
}

}  // namespace ks::game::figure
