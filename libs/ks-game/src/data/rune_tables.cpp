// Building the hero rune tables, and the queries on runes, hero cards and rune boards.
//
// Rune items come first, then the changes between them (only ItemType1 2 -> 3 counts), then
// a template for every creature a rune names, completed by its skill rows (ten at most) and
// its hero spells, which are ordered by (creature, index, spell) rather than by file order.
#include "ks/game/data/rune_tables.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <tuple>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/data/items.hpp"

namespace ks::game {
namespace {

constexpr const char* kAttributeColumns[kHeroAttributes] = {
    "Strength",        "Stamina",      "Dexterity",  "Agility",   "Charisma",
    "Wisdom",          "Intelligence", "ResistFire", "ResistIce", "ResistBlackMagic",
    "ResistMindMagic", "WalkSpeed",    "FightSpeed", "CastSpeed"};

constexpr std::uint8_t kRuneType = 2;
constexpr std::uint8_t kChangedRuneType = 3;

// Slots of kinds 1 to 6 (kind 0 has none).
constexpr std::uint8_t kKindSlots[7] = {0, 0, 2, 1, 3, 4, 5};

void read_rune_items(const GameData& data, HeroRuneTables& t) {
    const GameTable* items = data.table(kItemsTable);
    if (!items) return;
    for (const auto& row : items->rows) {
        const auto id = row.get_u16("ItemID");
        const auto type1 = row.get_u8("ItemType1");
        if (!id || !type1 || (*type1 != kRuneType && *type1 != kChangedRuneType)) continue;
        HeroRuneItem r;
        r.name = data.item_name(*id).value_or(std::string{});
        r.item = *id;
        r.creature = row.get_u16("CreoID").value_or(0);
        r.item_type1 = *type1;
        r.item_type2 = row.get_u8("ItemType2").value_or(0);
        t.rune_items[*id] = std::move(r);
    }
}

void read_changes(const GameData& data, HeroRuneTables& t) {
    const GameTable* changes = data.table(kItemChangesTable);
    if (!changes) return;
    for (const auto& row : changes->rows) {
        const auto from = row.get_u16("ItemID");
        const auto to = row.get_u16("NewItemID");
        if (!from || !to) continue;
        const HeroRuneItem* a = t.item(*from);
        const HeroRuneItem* b = t.item(*to);
        if (!a || !b || a->item_type1 != kRuneType || b->item_type1 != kChangedRuneType) continue;
        t.rune_changes[*from] = *to;
        t.rune_origins.try_emplace(*to, *from);
    }
}

void read_templates(const GameData& data, HeroRuneTables& t) {
    std::set<std::uint16_t> creatures;
    for (const auto& [id, r] : t.rune_items) creatures.insert(r.creature);
    if (const GameTable* params = data.table(kCreatureParametersTable)) {
        for (const auto& row : params->rows) {
            const auto id = row.get_u16("CreoID");
            if (!id || !creatures.count(*id)) continue;
            HeroTemplate h;
            h.cast_time = row.get_u32("CastTime").value_or(0);
            for (std::size_t i = 0; i < kHeroAttributes; ++i)
                h.attributes[i] = static_cast<std::int16_t>(row.get_u16(kAttributeColumns[i]).value_or(0));
            h.head = row.get_u16("Head").value_or(0);
            h.scaling = row.get_u16("Scaling").value_or(100);
            const std::uint16_t level = row.get_u16("Level").value_or(0);
            h.level = level == 0 ? 1 : static_cast<std::uint8_t>(std::min<std::uint16_t>(level, 255));
            h.race = row.get_u8("Race").value_or(0);
            h.flags = row.get_u8("Flags").value_or(0);
            h.equip_mode = row.get_u8("EquipMode").value_or(1);
            t.hero_templates[*id] = std::move(h);
        }
    }
    if (const GameTable* skills = data.table(kCreatureSkillsTable)) {
        for (const auto& row : skills->rows) {
            const auto id = row.get_u16("CreoID");
            if (!id) continue;
            const auto it = t.hero_templates.find(*id);
            if (it == t.hero_templates.end() || it->second.skills.size() >= kHeroTemplateSkills) continue;
            it->second.skills.push_back({row.get_u8("SkillMajorID").value_or(255),
                                         row.get_u8("SkillMinorID").value_or(255),
                                         row.get_u8("SkillLevel").value_or(0)});
        }
    }
    if (const GameTable* spells = data.table(kHeroSpellsTable)) {
        std::vector<std::tuple<std::uint16_t, std::uint32_t, std::uint16_t>> rows;
        for (const auto& row : spells->rows) {
            const auto id = row.get_u16("CreoID");
            const auto index = row.get_u8("Count");
            const auto spell = row.get_u16("SpellID");
            if (id && index && spell) rows.emplace_back(*id, *index, *spell);
        }
        std::sort(rows.begin(), rows.end());
        for (const auto& [id, index, spell] : rows) {
            const auto it = t.hero_templates.find(id);
            if (it != t.hero_templates.end()) it->second.spells.push_back(spell);
        }
    }
}

// The rune item of a non-empty slot when it is of that kind.
bool slot_has_kind(const HeroRuneTables& tables, std::uint16_t item, std::uint8_t kind) {
    if (item == 0) return false;
    const HeroRuneItem* r = tables.item(item);
    return r && r->item_type2 == kind;
}

}  // namespace

HeroRuneTables HeroRuneTables::build(const GameData& data) {
    HeroRuneTables t;
    read_rune_items(data, t);
    read_changes(data, t);
    read_templates(data, t);
    return t;
}

const HeroRuneItem* HeroRuneTables::item(std::uint16_t id) const {
    const auto it = rune_items.find(id);
    return it == rune_items.end() ? nullptr : &it->second;
}

const HeroTemplate* HeroRuneTables::template_for(std::uint16_t creature) const {
    const auto it = hero_templates.find(creature);
    return it == hero_templates.end() ? nullptr : &it->second;
}

std::optional<std::uint16_t> HeroRuneTables::changed_item(std::uint16_t id) const {
    const auto it = rune_changes.find(id);
    if (it == rune_changes.end()) return std::nullopt;
    return it->second;
}

std::optional<HeroCard> HeroRuneTables::row_via_index(std::uint16_t id) const {
    const HeroRuneItem* rune = item(changed_item(id).value_or(id));
    if (!rune) rune = item(id);
    if (!rune || rune->item_type2 != 0) return std::nullopt;
    const HeroTemplate* h = template_for(rune->creature);
    if (!h) return std::nullopt;
    HeroCard card;
    card.name = rune->name;
    card.attributes = h->attributes;
    card.flags = h->flags;
    card.creature = rune->creature;
    card.scaling = h->scaling;
    card.skills.fill(HeroSkill{255, 255, 255});
    std::copy_n(h->skills.begin(), std::min(h->skills.size(), kHeroTemplateSkills), card.skills.begin());
    card.level = h->level;
    card.head = h->head < 256 ? static_cast<std::uint8_t>(h->head) : 0;
    card.status = 0;
    return card;
}

std::optional<std::uint16_t> rune_of_kind(const HeroRuneTables* tables, const RuneHeroSlots* board,
                                          std::uint8_t kind) {
    if (!tables || !board) return std::nullopt;
    for (const std::uint16_t item : *board)
        if (slot_has_kind(*tables, item, kind)) return item;
    return std::nullopt;
}

RuneSlot rune_slot_for_kind(const HeroRuneTables* tables, const RuneHeroSlots* board, std::uint8_t kind) {
    if (kind == 0) return {false, 0};
    if (kind < std::size(kKindSlots)) return {true, kKindSlots[kind]};
    if (!board) return {true, 0};
    if (tables) {
        for (std::uint8_t slot = 0; slot < kRuneHeroSlots; ++slot)
            if (slot_has_kind(*tables, (*board)[slot], kind)) return {true, slot};
    }
    for (std::size_t slot = 0; slot + 1 < kRuneHeroSlots; ++slot)
        if ((*board)[slot] == 0) return {true, static_cast<std::uint8_t>(slot)};
    constexpr std::uint8_t last = kRuneHeroSlots - 1;
    return {(*board)[last] == 0, last};
}

}  // namespace ks::game
