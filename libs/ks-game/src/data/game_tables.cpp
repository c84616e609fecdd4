// The fixed rules of the game tables, the id-keyed lists and the plan tables.
#include "ks/game/data/game_tables.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "ks/game/grid/outline_tables.hpp"

namespace ks::game {

CharacterRecord hero_template() {
    CharacterRecord h;
    h.attributes = {25, 40, 25, 25, 25, 25, 40};
    h.school = 7;
    return h;
}

CharacterRecord hero_template_plain() {
    return CharacterRecord{};
}

namespace {
std::uint32_t spent(const std::array<std::uint16_t, 7>& attributes) {
    std::uint32_t sum = 0;
    for (std::uint16_t a : attributes) sum += a > 25 ? a - 25u : 0u;
    return sum;
}
}  // namespace

std::uint16_t CharacterRecord::points_left() const {
    const std::uint32_t s = spent(attributes);
    return s > 30 ? 0 : static_cast<std::uint16_t>(30 - s);
}

bool CharacterRecord::step_attribute(std::uint8_t index, bool up, std::uint16_t cap) {
    if (index >= attributes.size()) return false;
    std::uint16_t& a = attributes[index];
    if (up) {
        if (a >= cap || spent(attributes) > 29) return false;
        ++a;
        return true;
    }
    if (a < 26) return false;
    --a;
    return true;
}

std::string CharacterRecord::attribute_text(std::uint8_t index) const {
    const std::uint16_t a = index < attributes.size() ? attributes[index] : 0;
    if (a <= 25) return "25";
    return fmt::format("25+{}", a - 25);
}

RaceBase race_base_of_unit(std::uint16_t unit) {
    switch (unit) {
        case 771:
            return {true, 1};
        case 772:
            return {true, 17};
        case 773:
            return {true, 33};
        case 774:
            return {true, 81};
        case 775:
            return {true, 49};
        case 776:
            return {true, 65};
        case 769:
            return {false, 113};
        case 777:
            return {false, 97};
        default:
            return {false, 1};
    }
}

std::optional<std::uint8_t> monument_grant_code(std::uint16_t monument) {
    const RaceBase r = race_base_of_unit(monument);
    if (!r.is_race) return std::nullopt;
    return static_cast<std::uint8_t>(r.base);
}

void insert_list(IdLists& lists, std::uint16_t id, std::vector<std::uint16_t> members) {
    if (members.empty()) {
        lists.erase(id);
        return;
    }
    lists[id] = std::move(members);
}

void store_list(IdLists& lists, std::uint16_t id, std::vector<std::uint16_t> members) {
    lists[id] = std::move(members);
}

void replace_list(IdLists& lists, std::uint16_t id, std::vector<std::uint16_t> members) {
    auto it = lists.find(id);
    if (it != lists.end()) it->second = std::move(members);
}

void remove_list(IdLists& lists, std::uint16_t id) {
    lists.erase(id);
}

std::vector<std::uint16_t> list_of(const IdLists& lists, std::uint16_t id) {
    auto it = lists.find(id);
    return it == lists.end() ? std::vector<std::uint16_t>{} : it->second;
}

const std::vector<UnitCost>* unit_costs(const UnitCosts& table, std::uint16_t id) {
    auto it = table.find(id);
    return it == table.end() ? nullptr : &it->second;
}

std::uint32_t amount_of(const std::vector<UnitCost>& list, std::uint16_t item) {
    std::uint32_t sum = 0;
    for (const auto& e : list)
        if (e.item == item) sum += e.amount;
    return sum;
}

PlanTables plan_tables(const GameData& data,
                       const std::function<std::optional<std::uint8_t>(std::uint8_t building)>& race_of) {
    PlanTables p;
    const GameTable* items = data.table(kItemsTable);
    if (!items) return p;
    for (const auto& row : items->rows) {
        auto id = row.get_u16("ItemID");
        auto type1 = row.get_u8("ItemType1");
        if (!id || !type1 || *type1 < 6 || *type1 > 9) continue;
        const std::uint8_t type2 = row.get_u8("ItemType2").value_or(0);
        PlanItem plan;
        plan.item_type1 = *type1;
        plan.item_type2 = type2;
        if (*type1 == 6 || *type1 == 8) {
            const std::uint16_t unit = row.get_u16("UnitID").value_or(0);
            if (unit == 0) continue;
            plan.kind = 1;
            plan.unit = unit;
            p.plan_items[*id] = plan;
            if (*type1 == 8) p.unit_plans.emplace(unit, *id);
        } else {
            const std::uint16_t building = row.get_u16("BuildingID").value_or(0);
            if (building == 0) continue;
            plan.kind = 0;
            plan.building = static_cast<std::uint8_t>(building);
            p.plan_items[*id] = plan;
            if (*type1 == 9) {
                p.building_plans.emplace(plan.building, *id);
                if (race_of)
                    if (auto race = race_of(plan.building)) p.race_plan_kinds.emplace(*race, type2);
            }
        }
    }
    return p;
}

std::map<std::uint16_t, UnitExperience> unit_experience(const GameData& data) {
    std::map<std::uint16_t, UnitExperience> out;
    const GameTable* units = data.table(2024);
    if (!units) return out;
    for (const auto& row : units->rows) {
        auto id = row.get_u16("UnitID");
        if (id) out[*id] = {row.get_u32("XP").value_or(0), row.get_u16("XPThreshold").value_or(0)};
    }
    return out;
}

std::uint32_t clan_ai::building_weight(std::uint8_t type, std::uint32_t guards) {
    static constexpr std::uint8_t kLow[] = {1,  2,  3,  20, 21, 22, 41, 42, 43,
                                            58, 59, 60, 73, 74, 76, 85, 86, 87};
    static constexpr std::uint8_t kGuard[] = {13,  32,  38,  39,  71,  84,  102, 103, 120, 123, 124,
                                              146, 147, 149, 151, 160, 161, 163, 164, 165, 166, 167,
                                              168, 169, 170, 172, 178, 209, 210, 211, 212, 213};
    auto in = [type](const auto& list) {
        return std::find(std::begin(list), std::end(list), type) != std::end(list);
    };
    if (in(kLow)) return guards * 20 + 1;
    if (in(kGuard)) return guards * 2000 + 100;
    return guards * 80 + 6;
}

GameTables GameTables::build(const GameData& data) {
    GameTables t;
    t.items = std::make_shared<const ItemTables>(ItemTables::load(data));
    t.merchants = std::make_shared<const MerchantTable>(MerchantTable::build(data));
    t.spells = std::make_shared<const SpellTables>(SpellTables::build(data));
    t.outlines = std::make_shared<const OutlineTables>(objects::read_outlines(data));
    t.portals = std::make_shared<const PortalTables>(PortalTables::read(data));
    return t;
}

std::vector<MerchantStock> GameTables::merchant_stock(std::uint16_t merchant) const {
    return merchants ? merchants->merchant_stock(merchant) : std::vector<MerchantStock>{};
}

bool GameTables::is_merchant(std::uint16_t merchant) const {
    return merchants && merchants->is_merchant(merchant);
}

}  // namespace ks::game
