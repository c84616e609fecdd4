// Hero progress: the experience tables, experience from kills, levels, attribute points and
// ability slots. Additions saturate: experience at 4294967295, points at 65535.
#include "ks/game/world/progression.hpp"

#include <algorithm>
#include <limits>

#include "ks/game/data/figure_tables.hpp"
#include "ks/game/data/game_data.hpp"
#include "ks/game/world/experience.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

constexpr std::uint8_t kMaxGainLevel = 50;
constexpr std::uint16_t kLevelUpStatPoints = 5;
constexpr std::uint16_t kLevelUpAbilityPoints = 2;
constexpr std::uint8_t kEmptySlot = 255;

// The attributes points may be spent on, by stat id.
constexpr std::array<std::uint8_t, 7> kAttributes = {1, 2, 3, 5, 7, 8, 9};
// The order in which missing attributes are listed: (stat id, index in a requirement row).
constexpr std::array<std::pair<std::uint8_t, std::size_t>, 7> kRequirementOrder = {
    {{8, 0}, {7, 1}, {3, 3}, {1, 2}, {5, 5}, {9, 6}, {2, 4}}};

std::uint16_t add_points(std::uint16_t points, std::uint16_t more) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{points} + more, 0xFFFF));
}

// A figure that may hold experience: a party's own figure made from no unit row, race 0, and
// not a worker of kind 9.
bool gains_experience(const FigureRecord& f) {
    return f.owner != 0 && !f.removed() && f.unit == 0 && f.race == 0 && f.kind != 9;
}

std::uint16_t attribute_base(const FigureRecord& f, std::uint8_t stat) {
    return static_cast<std::uint16_t>(f.stats[stat].base);
}

std::vector<std::tuple<std::uint64_t, std::uint16_t, std::uint16_t>> missing_attributes(
    const AbilityRequirement& need, const FigureRecord* leader) {
    std::vector<std::tuple<std::uint64_t, std::uint16_t, std::uint16_t>> out;
    if (leader == nullptr) return out;
    for (const auto& [stat, index] : kRequirementOrder) {
        const std::uint16_t current = attribute_base(*leader, stat);
        if (current < need[index]) out.emplace_back(stat, need[index], current);
    }
    return out;
}

}  // namespace

ExperienceTables ExperienceTables::load(const GameData& data) {
    ExperienceTables t;
    t.units = unit_experience(data);
    if (const GameTable* levels = data.table(2048)) {
        for (const GameRow& row : levels->rows) {
            const auto level = row.get_u8("Level");
            if (!level) continue;
            t.level_xp[*level] = row.get_u32("XP").value_or(0);
            t.attribute_cap[*level] = row.get_u8("BaseStatMax").value_or(0);
            t.ability_cap[*level] = row.get_u8("AbilityMax").value_or(0);
        }
    }
    if (const GameTable* needs = data.table(2062)) {
        static constexpr std::array<std::string_view, 7> kColumns = {
            "Strength", "Stamina", "Agility", "Dexterity", "Charisma", "Intelligence", "Wisdom"};
        for (const GameRow& row : needs->rows) {
            const auto ability = row.get_u8("Ability");
            const auto level = row.get_u8("Level");
            if (!ability || !level) continue;
            AbilityRequirement r{};
            for (std::size_t i = 0; i < kColumns.size(); ++i) r[i] = row.get_u8(kColumns[i]).value_or(0);
            t.requirements[{*ability, *level}] = r;
        }
    }
    return t;
}

std::optional<UnitExperience> ExperienceTables::unit_xp(std::uint16_t unit) const {
    auto it = units.find(unit);
    if (it == units.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint32_t> ExperienceTables::xp_for_level(std::uint8_t level) const {
    auto it = level_xp.find(level);
    if (it == level_xp.end()) return std::nullopt;
    return it->second;
}

std::uint8_t ExperienceTables::ability_max_at(std::uint8_t level) const {
    auto it = ability_cap.upper_bound(level);
    if (it == ability_cap.begin()) return 0;
    return std::prev(it)->second;
}

void World::award_xp(std::uint16_t owner, std::uint32_t amount) {
    if (!xp_tables) return;
    const auto leader_id = owner_leader(owner);
    if (!leader_id) return;
    FigureRecord* leader = figure(*leader_id);
    if (leader == nullptr) return;
    const ExperienceTables& t = *xp_tables;
    HeroProgress p;
    if (auto it = progress.find(owner); it != progress.end()) {
        p = it->second;
    } else {
        p.level = leader->level;
        p.xp = t.xp_for_level(p.level).value_or(0);
    }
    bool level_up = false;
    const std::optional<std::uint32_t> next =
        p.level == 255 ? std::nullopt : t.xp_for_level(static_cast<std::uint8_t>(p.level + 1));
    if (next) {
        const auto sum = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{p.xp} + amount, std::numeric_limits<std::uint32_t>::max()));
        if (sum < *next) {
            p.xp = sum;
        } else if (p.level < kMaxGainLevel) {
            p.xp = sum;
            ++p.level;
            p.stat_points = add_points(p.stat_points, kLevelUpStatPoints);
            p.ability_points = add_points(p.ability_points, kLevelUpAbilityPoints);
            level_up = true;
        } else {
            p.xp = *next == 0 ? 0 : *next - 1;
        }
    }
    progress.insert_or_assign(owner, p);
    xp_out.push_back(xp::Gained{owner, amount});
    if (!level_up) return;
    leader->level = p.level;
    if (figure_tables) figure_tables->update_max_health_mana(*leader, true);
    xp_out.push_back(xp::LevelUp{owner, p.level});
}

void World::credit_kill(std::uint16_t figure_id, std::uint16_t unit) {
    const FigureRecord* f = figure(figure_id);
    if (!xp_tables || f == nullptr || !gains_experience(*f)) return;
    const auto row = xp_tables->unit_xp(unit);
    if (!row) return;
    const std::uint16_t owner = f->owner;
    std::uint32_t& kills = xp_pairs[{owner, unit}];
    if (kills < std::numeric_limits<std::uint32_t>::max()) ++kills;
    const std::uint64_t amount = experience::kill_xp(row->xp, row->threshold, kills);
    award_xp(owner, static_cast<std::uint32_t>(std::min<std::uint64_t>(amount, std::numeric_limits<std::uint32_t>::max())));
}

std::optional<HeroProgress> World::hero_progress(std::uint16_t figure_id) const {
    const FigureRecord* f = figure(figure_id);
    if (f == nullptr || !gains_experience(*f)) return std::nullopt;
    if (auto it = progress.find(f->owner); it != progress.end()) return it->second;
    HeroProgress p;
    p.level = f->level;
    p.xp = xp_tables ? xp_tables->xp_for_level(f->level).value_or(0) : 0;
    return p;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> World::level_progress(std::uint16_t figure_id) const {
    if (!xp_tables) return std::nullopt;
    const auto p = hero_progress(figure_id);
    if (!p) return std::nullopt;
    const std::uint32_t base = xp_tables->xp_for_level(p->level).value_or(0);
    std::uint32_t span = 1;
    if (p->level != 255)
        if (const auto next = xp_tables->xp_for_level(static_cast<std::uint8_t>(p->level + 1)))
            span = std::max<std::uint32_t>(*next > base ? *next - base : 0, 1);
    return std::pair{p->xp > base ? p->xp - base : 0, span};
}

bool World::spend_stat_point(std::uint16_t owner, std::uint8_t stat) {
    if (!xp_tables) return false;
    const auto leader_id = owner_leader(owner);
    FigureRecord* leader = leader_id ? figure(*leader_id) : nullptr;
    auto it = progress.find(owner);
    if (leader == nullptr || it == progress.end()) return false;
    HeroProgress& p = it->second;
    if (std::find(kAttributes.begin(), kAttributes.end(), stat) == kAttributes.end() || p.stat_points == 0)
        return false;
    const auto cap = xp_tables->attribute_cap.find(p.level);
    const std::uint16_t limit = cap == xp_tables->attribute_cap.end() ? 0 : cap->second;
    if (attribute_base(*leader, stat) >= limit) return false;
    ++leader->stats[stat].base;
    if (stat == static_cast<std::uint8_t>(StatKind::Stamina) || stat == static_cast<std::uint8_t>(StatKind::Wisdom)) {
        if (figure_tables) figure_tables->update_max_health_mana(*leader, true);
    }
    --p.stat_points;
    return true;
}

std::optional<AbilityCheck> World::ability_slot_info(std::uint16_t owner, std::size_t slot) const {
    if (!xp_tables) return std::nullopt;
    const auto p = progress.find(owner);
    const auto list = skills.find(owner);
    if (p == progress.end() || list == skills.end() || slot >= list->second.size()) return std::nullopt;
    const auto [ability, specialisation, level] = list->second[slot];
    if (ability == kEmptySlot && specialisation == kEmptySlot && level == kEmptySlot) return std::nullopt;
    AbilityCheck c;
    c.next_level = level == 255 ? 255 : static_cast<std::uint8_t>(level + 1);
    c.target_level = c.next_level;
    for (const auto& s : list->second) {
        if (s[0] == ability && s[1] == 0) {
            c.main_level = s[2];
            break;
        }
    }
    c.needs_main = specialisation != 0 && c.main_level < c.next_level;
    const auto need = xp_tables->requirements.find({ability, c.next_level});
    c.has_requirement = need != xp_tables->requirements.end();
    if (c.has_requirement) {
        const auto leader = owner_leader(owner);
        c.missing = missing_attributes(need->second, leader ? figure(*leader) : nullptr);
    }
    c.has_points = p->second.ability_points != 0;
    const auto cap = xp_tables->ability_cap.find(p->second.level);
    c.at_max = cap == xp_tables->ability_cap.end() || level >= cap->second;
    c.slot_free = true;
    c.can_learn = c.has_points && !c.at_max && c.has_requirement && !c.needs_main && c.missing.empty();
    return c;
}

bool World::learn_ability(std::uint16_t owner, std::size_t slot) {
    const auto check = ability_slot_info(owner, slot);
    if (!check || !check->can_learn) return false;
    skills.at(owner)[slot][2] = check->next_level;
    --progress.at(owner).ability_points;
    return true;
}

std::optional<AbilityCheck> World::new_ability_info(std::uint16_t owner, std::uint8_t ability,
                                                    std::uint8_t specialisation) const {
    if (!xp_tables || ability == 0 || ability == kEmptySlot) return std::nullopt;
    const auto p = progress.find(owner);
    const auto list = skills.find(owner);
    if (p == progress.end() || list == skills.end()) return std::nullopt;
    auto has = [&list](std::uint8_t a, std::uint8_t s) {
        return std::any_of(list->second.begin(), list->second.end(),
                           [a, s](const auto& slot) { return slot[0] == a && slot[1] == s; });
    };
    if (has(ability, specialisation) || (specialisation != 0 && !has(ability, 0))) return std::nullopt;
    AbilityCheck c;
    c.slot_free = std::any_of(list->second.begin(), list->second.end(),
                              [](const auto& slot) { return slot[0] == kEmptySlot; });
    const auto need = xp_tables->requirements.find({ability, std::uint8_t{1}});
    c.has_requirement = need != xp_tables->requirements.end();
    if (c.has_requirement) {
        const auto leader = owner_leader(owner);
        c.missing = missing_attributes(need->second, leader ? figure(*leader) : nullptr);
    }
    c.has_points = p->second.ability_points != 0;
    c.target_level = 1;
    c.can_learn = c.slot_free && c.has_points && c.has_requirement && c.missing.empty();
    return c;
}

bool World::add_ability(std::uint16_t owner, std::uint8_t ability, std::uint8_t specialisation) {
    const auto check = new_ability_info(owner, ability, specialisation);
    if (!check || !check->can_learn) return false;
    for (auto& slot : skills.at(owner)) {
        if (slot[0] == kEmptySlot) {
            slot = {ability, specialisation, 1};
            break;
        }
    }
    --progress.at(owner).ability_points;
    return true;
}

}  // namespace ks::game
