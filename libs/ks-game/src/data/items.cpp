// Item, set, requirement and merchant tables from the game data, and the item rules.
#include "ks/game/data/items.hpp"

#include <algorithm>
#include <set>

namespace ks::game {

ItemTables ItemTables::load(const GameData& data) {
    ItemTables t;
    if (const GameTable* items = data.table(kItemsTable)) {
        for (const auto& row : items->rows) {
            auto id = row.get_u16("ItemID");
            if (!id) continue;
            ItemRow r;
            r.item_type1 = row.get_u8("ItemType1").value_or(0);
            r.item_type2 = row.get_u8("ItemType2").value_or(0);
            r.flags = row.get_u8("Flags").value_or(0);
            r.set_id = row.get_u8("SetID").value_or(0);
            r.purchase_price = row.get_u32("MerchantPurchasePrice").value_or(0);
            r.sales_price = row.get_u32("MerchantSalesPrice").value_or(0);
            t.items[*id] = r;
        }
    }
    if (const GameTable* reqs = data.table(kItemRequirementsTable)) {
        for (const auto& row : reqs->rows) {
            auto id = row.get_u16("ItemID");
            if (!id) continue;
            t.requirements[*id].push_back({row.get_u8("SkillMajorID").value_or(0),
                                           row.get_u8("SkillMinorID").value_or(0),
                                           row.get_u8("SkillLevel").value_or(0)});
        }
    }
    if (const GameTable* sets = data.table(kItemSetsTable)) {
        for (const auto& row : sets->rows) {
            auto id = row.get_u8("SetID");
            auto effect = row.get_u8("Effect");
            if (id && effect) t.sets[*id] = *effect;
        }
    }
    if (const GameTable* changes = data.table(kItemChangesTable)) {
        for (const auto& row : changes->rows) {
            auto from = row.get_u16("ItemID");
            auto to = row.get_u16("NewItemID");
            if (from && to) t.changes[*from] = *to;
        }
    }
    return t;
}

const ItemRow* ItemTables::item(std::uint16_t id) const {
    auto it = items.find(id);
    return it == items.end() ? nullptr : &it->second;
}

std::optional<ItemPair> ItemTables::pair_of(std::uint16_t id) const {
    const ItemRow* r = item(id);
    if (!r) return std::nullopt;
    ItemPair p;
    p.word = std::uint32_t{r->set_id} | (std::uint32_t{r->item_type1} << 16) |
             (std::uint32_t{r->item_type2} << 24);
    p.value = r->flags;
    return p;
}

std::vector<SkillTriple> ItemTables::item_requirements(std::uint16_t id) const {
    auto it = requirements.find(id);
    return it == requirements.end() ? std::vector<SkillTriple>{} : it->second;
}

std::uint8_t take_amounts(const ItemTables& tables, const std::array<std::uint16_t, 16>& equipment) {
    std::map<std::uint8_t, unsigned> counts;  // ascending SetID
    for (std::uint16_t item : equipment) {
        if (item == 0) continue;
        const ItemRow* r = tables.item(item);
        if (r && r->set_id != 0) ++counts[r->set_id];
    }
    std::uint8_t result = 0;
    for (const auto& [set, count] : counts) {
        if (count < 3) continue;
        auto it = tables.sets.find(set);
        result = it == tables.sets.end() ? 0 : it->second;
    }
    return result;
}

std::optional<std::uint8_t> equip_conflict(const ItemTables& tables, std::uint8_t slot, std::uint16_t item,
                                           const std::array<std::uint16_t, 16>& equipment) {
    auto type2 = [&](std::uint16_t id) -> int {
        const ItemRow* r = tables.item(id);
        return r ? r->item_type2 : -1;
    };
    auto occupied = [&](std::uint8_t s) { return s < equipment.size() && equipment[s] != 0; };
    switch (slot) {
        case 1:
            if (type2(item) == 8 && occupied(3)) return 3;
            break;
        case 2:
            if (type2(item) == 10 && occupied(5)) return 5;
            break;
        case 3:
            if (occupied(1) && type2(equipment[1]) == 8) return 1;
            break;
        case 5:
            if (occupied(2) && type2(equipment[2]) == 10) return 2;
            break;
        default:
            break;
    }
    return std::nullopt;
}

bool list_contains_all(const ItemTables& tables, std::uint16_t item, std::uint8_t level,
                       std::span<const SkillTriple> abilities) {
    auto it = tables.requirements.find(item);
    if (it == tables.requirements.end() || it->second.empty()) return true;
    const auto searched = abilities.first(std::min<std::size_t>(abilities.size(), 10));
    auto met = [&](const SkillTriple& req) {
        return std::any_of(searched.begin(), searched.end(), [&](const SkillTriple& a) {
            return a.ability == req.ability && a.sub_ability == req.sub_ability && a.level >= req.level;
        });
    };
    const ItemRow* row = tables.item(item);
    const bool all = row && (row->flags & kItemAllRequirements) != 0;
    if (all) {
        return std::all_of(it->second.begin(), it->second.end(),
                           [&](const SkillTriple& req) { return req.ability == 0 || met(req); });
    }
    return std::any_of(it->second.begin(), it->second.end(), [&](const SkillTriple& req) {
        if (req.ability == 0 && req.sub_ability == 0) return level >= req.level;
        return met(req);
    });
}

std::uint8_t skill_for_weapon(std::uint8_t type, std::uint8_t sub) {
    switch (type) {
        case 1:
            return 1;
        case 2:
            return 16;
        case 3:
            return 0;
        case 4:
            return 8;
        case 5:
            return 9;
        case 6:
        case 7:
            return 25;
        case 8:
            return (sub >= 1 && sub <= 6) ? static_cast<std::uint8_t>(31 + sub) : 0;
        case 9:
            return (sub >= 1 && sub <= 6) ? static_cast<std::uint8_t>(25 + sub) : 0;
        case 10:
        case 11:
            return 38;
        default:
            return 0;
    }
}

std::uint8_t skill_for_weapon(const ItemPair& pair) {
    return skill_for_weapon(pair.type(), pair.sub_type());
}

void add_amount(std::vector<InventoryEntry>& list, std::uint16_t item, std::uint16_t amount, bool stacks) {
    std::uint32_t left = amount;
    if (stacks) {
        for (auto& e : list) {
            if (left == 0) break;
            if (e.item != item || e.amount >= kStackLimit) continue;
            const std::uint32_t take = std::min<std::uint32_t>(kStackLimit - e.amount, left);
            e.amount = static_cast<std::uint16_t>(e.amount + take);
            left -= take;
        }
    }
    std::set<std::uint16_t> used;
    for (const auto& e : list) used.insert(e.number);
    std::uint32_t number = 0;
    while (left > 0) {
        while (number <= 0xFFFF && used.count(static_cast<std::uint16_t>(number)) != 0) ++number;
        if (number > 0xFFFF) return;  // every number is taken
        const std::uint32_t take = stacks ? std::min<std::uint32_t>(left, kStackLimit) : 1;
        list.push_back({static_cast<std::uint16_t>(number), item, static_cast<std::uint16_t>(take), 0});
        used.insert(static_cast<std::uint16_t>(number));
        left -= take;
    }
}

LootLists loot_lists(const GameTable& unit_loot) {
    LootLists out;
    for (const auto& row : unit_loot.rows) {
        auto unit = row.get_u16("UnitID");
        if (!unit) continue;
        out[*unit].push_back({row.get_u16("ItemID1").value_or(0), row.get_u8("Chance1").value_or(0),
                              row.get_u16("ItemID2").value_or(0), row.get_u8("Chance2").value_or(0),
                              row.get_u16("ItemID3").value_or(0), row.get_u8("Count").value_or(0)});
    }
    return out;
}

std::vector<LootEntry> list_of_c(const LootLists& lists, std::uint16_t unit) {
    auto it = lists.find(unit);
    return it == lists.end() ? std::vector<LootEntry>{} : it->second;
}

MerchantTable MerchantTable::build(const GameData& data) {
    MerchantTable m;
    if (const GameTable* stock = data.table(kMerchantItemsTable)) {
        for (const auto& row : stock->rows) {
            const auto id = row.get_u16("MerchantID");
            const auto item = row.get_u16("ItemID");
            const auto count = row.get_u16("Count");
            if (id && item && count) m.stock[*id].push_back({*item, *count});
        }
    }
    if (const GameTable* merchants = data.table(kMerchantsTable)) {
        for (const auto& row : merchants->rows) {
            auto id = row.get_u16("MerchantID");
            auto unit = row.get_u16("UnitID");
            if (id && unit) m.unit_merchants[*unit] = *id;
        }
    }
    return m;
}

std::vector<MerchantStock> MerchantTable::merchant_stock(std::uint16_t merchant) const {
    auto it = stock.find(merchant);
    return it == stock.end() ? std::vector<MerchantStock>{} : it->second;
}

bool MerchantTable::has_unit_row(std::uint16_t id) const {
    return std::any_of(unit_merchants.begin(), unit_merchants.end(),
                       [&](const auto& kv) { return kv.second == id; });
}

}  // namespace ks::game
