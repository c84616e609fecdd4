// Attack lines and worker tools. Strike lengths are 16.16 job times computed in 64 bits and
// saturated to 32; damages round half up and saturate at 65,535; tool bonuses saturate at the
// 16-bit range.
#include "ks/game/orders/figure_numbers.hpp"

#include <algorithm>
#include <limits>

#include "ks/game/data/figure_tables.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

std::uint16_t scaled_damage(std::uint16_t base, std::uint64_t factor) {
    const std::uint64_t product = std::uint64_t{base} * factor;
    if (product > 655354999) return 0xFFFF;
    return static_cast<std::uint16_t>((product + 5000) / 10000);
}

std::int16_t add_saturating(std::int16_t a, std::int32_t b) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(std::int32_t{a} + b, -32768, 32767));
}

void apply_modifiers(const FigureTables& data, FigureRecord& f, std::uint16_t item, bool remove) {
    const ItemStats* stats = data.item_stats(item);
    if (stats == nullptr) return;
    for (std::size_t k = 0; k < kStatCount; ++k) {
        const std::int32_t m = stats->modifiers[k];
        // Taking a bonus of -32768 off adds 32767: the negation saturates too.
        const std::int32_t delta = remove ? std::min<std::int32_t>(-m, 32767) : m;
        f.stats[k].bonus = add_saturating(f.stats[k].bonus, delta);
    }
}

}  // namespace

std::vector<AttackLine> attack_lines(const World& world, const FigureRecord& f,
                                     std::span<const AttackSource> sources) {
    const bool two = sources.size() == 2;
    const std::uint64_t base = world.jobs.rows[40];
    const std::uint64_t extra = world.jobs.rows[74];
    const std::uint64_t fight_speed = f.stat(StatKind::FightSpeed).effective();
    std::uint64_t race_percent = 100;
    if (world.battle_rules)
        if (auto row = world.battle_rules->race(f.race); row && row->fight_speed != 0)
            race_percent = row->fight_speed;
    const std::uint64_t power = std::uint64_t{f.stat(StatKind::Strength).effective()} * 300;
    const std::uint64_t factor = (power * (std::uint64_t{f.level} + 9) + 4) / 10;

    std::vector<AttackLine> lines;
    for (const AttackSource& src : sources) {
        std::uint64_t s = src.strike_speed;
        if (f.ranged_weapon == 1 && two) s = s >= 52429 ? 65535 : s * 125 / 100;
        std::uint64_t t = base;
        if (s != 0) t = t * 100 / s;
        if (fight_speed != 0) t = t * 100 / fight_speed;
        std::uint64_t length = std::min(t * race_percent / 100, kU32Max);
        if (src.flags & 1) length = std::min(length + extra, kU32Max);
        AttackLine line;
        line.ticks = std::max<std::uint32_t>(static_cast<std::uint32_t>(length / 65536), 1);
        line.damage_min = scaled_damage(src.damage_min, factor);
        line.damage_max = scaled_damage(src.damage_max, factor);
        line.value = src.value;
        line.hand = two ? (src.hand_key == 0 ? 1 : 2) : 0;
        lines.push_back(line);
    }
    return lines;
}

const WorkToolTable& builtin_work_tools() {
    static const WorkToolTable table = {{
        {},
        {0, 1401, 2680, 2332, 2333, 2682, 2681, 2683, 1402, 3301, 3302,
         0, 2987, 3297, 3299, 3482, 0,    0,    0,    0,    3478, 0},
        {0, 2684, 0, 0, 0, 0, 2685, 0, 0, 3036, 3037, 0, 0, 3039, 3040, 0, 0, 3035, 3038, 0, 3039, 0},
        {0, 1401, 2680, 0, 0, 1400, 0, 0, 2144, 0, 0, 2986, 2987, 0, 0, 0, 2144, 0, 0, 0, 0, 3479},
        {0, 2689, 2747, 0, 0, 2747, 2690, 0, 2985, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3295, 3296, 0, 0},
        {0, 1399, 1405, 2687, 2688, 1405, 2690, 0,    2977, 3288, 3293,
         0, 0,    0,    3291, 0,    0,    0,    3294, 3292, 3290, 3480},
        {0, 1403, 2686, 0, 0, 0, 58, 0, 0, 3281, 3289, 0, 0, 3284, 3286, 3481, 0, 0, 0, 0, 3478, 0},
    }};
    return table;
}

namespace figure {

void set_work_tools(const FigureTables* data, FigureRecord& f, std::uint8_t race, std::uint64_t first,
                    std::uint64_t second, const WorkToolTable& tools) {
    auto tool = [&](std::uint64_t work) -> std::uint16_t {
        if (race >= tools.size() || work >= tools[race].size()) return 0;
        return tools[race][static_cast<std::size_t>(work)];
    };
    for (const auto& [slot, work] : {std::pair<std::size_t, std::uint64_t>{1, first}, {3, second}}) {
        if (data != nullptr) apply_modifiers(*data, f, f.equipment[slot], true);
        f.equipment[slot] = tool(work);
        if (data != nullptr && f.equipment[slot] != 0) apply_modifiers(*data, f, f.equipment[slot], false);
    }
    if (data != nullptr) data->recompute_stats(f, true);
}

}  // namespace figure

}  // namespace ks::game
