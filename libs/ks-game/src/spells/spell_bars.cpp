// Spell bars, the spellbook and the figure spell lists.
//
// A party's spellbook is the set of class-9 entries of its bag; its bars (the player slot
// table, `hero_spells`) hold spellbook item ids in ten fixed positions: (party, 0) the avatar's
// bar, (party, n) the bar of the hero in hero slot n - 1. A figure's spell list is derived from
// its bar by translating every item into its spell, keeping empty positions so list positions
// match bar positions. Every refusal leaves bag, bar and lists untouched.
#include <algorithm>
#include <set>

#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

constexpr std::uint8_t kScrollClass = 8;
constexpr std::uint8_t kSpellbookClass = 9;
constexpr std::size_t kBarPlaces = 10;
// learn_from_scroll: no free spellbook number is left (the scroll stays unused).
constexpr std::uint8_t kNoSpellbookRoom = 9;

// Spellbook items the player's own placement keeps off the bars.
bool barred_item(const ItemTables& tables, std::uint16_t item) {
    if (item >= 3207 && item <= 3217) return true;
    const ItemRow* row = tables.item(item);
    return row != nullptr && (row->flags & 0x04) != 0;
}

std::vector<SkillTriple> party_abilities(const World& w, std::uint16_t party) {
    std::vector<SkillTriple> out;
    if (auto it = w.skills.find(party); it != w.skills.end()) {
        out.reserve(it->second.size());
        for (const auto& s : it->second) out.push_back(SkillTriple{s[0], s[1], s[2]});
    }
    return out;
}

}  // namespace

// ---- spell bars

PlayerSlotEntry World::player_slot_entry(std::uint16_t party, std::uint8_t slot) const {
    auto it = hero_spells.find({party, slot});
    return it == hero_spells.end() ? PlayerSlotEntry{} : it->second;
}

bool World::has_player_slot_entry(std::uint16_t party, std::uint8_t slot) const {
    return hero_spells.count({party, slot}) != 0;
}

void World::store_player_slot_entry(std::uint16_t party, std::uint8_t slot, bool refresh, std::uint16_t figure,
                                    const PlayerSlotEntry& entry) {
    hero_spells.insert_or_assign({party, slot}, entry);
    if (refresh) refresh_figure_spell_list(party, slot, figure);
}

void World::refresh_figure_spell_list(std::uint16_t party, std::uint8_t slot, std::uint16_t figure) {
    const PlayerSlotEntry bar = player_slot_entry(party, slot);
    std::vector<std::uint16_t> list;
    list.reserve(kBarPlaces);
    for (std::uint16_t item : bar) list.push_back(item == 0 ? 0 : spell_tables.spell_of_item(item).value_or(0));
    while (!list.empty() && list.back() == 0) list.pop_back();
    set_figure_spell_list(figure, std::move(list));
}

tl::expected<std::uint8_t, std::uint8_t> World::place_on_spell_bar(std::uint16_t party, std::uint8_t slot,
                                                                    std::uint16_t figure_id, std::uint16_t item,
                                                                    bool explicit_place, std::uint8_t position,
                                                                    const ItemTables& tables) {
    if (barred_item(tables, item)) return tl::unexpected(std::uint8_t{5});
    if (!spell_tables.spell_of_item(item)) return tl::unexpected(std::uint8_t{3});
    const std::vector<std::uint16_t> book = spellbook_items(party);
    if (std::find(book.begin(), book.end(), item) == book.end()) return tl::unexpected(std::uint8_t{2});
    const FigureRecord* f = figure(figure_id);
    const std::uint8_t level = f != nullptr ? f->level : 1;
    const std::vector<SkillTriple> abilities = party_abilities(*this, party);
    if (!list_contains_all(tables, item, level, abilities)) return tl::unexpected(std::uint8_t{4});

    PlayerSlotEntry bar = player_slot_entry(party, slot);
    const auto at = std::find(bar.begin(), bar.end(), item);
    if (explicit_place) {
        if (position >= kBarPlaces) return tl::unexpected(std::uint8_t{6});
        if (at != bar.end()) *at = bar[position];
        bar[position] = item;
        store_player_slot_entry(party, slot, true, figure_id, bar);
        return position;
    }
    if (at != bar.end()) return static_cast<std::uint8_t>(at - bar.begin());
    const auto free = std::find(bar.begin(), bar.end(), std::uint16_t{0});
    if (free == bar.end()) return tl::unexpected(std::uint8_t{7});
    *free = item;
    store_player_slot_entry(party, slot, true, figure_id, bar);
    return static_cast<std::uint8_t>(free - bar.begin());
}

std::uint8_t World::swap_spell_bar_places(std::uint16_t party, std::uint8_t slot, std::uint16_t figure_id,
                                          std::uint8_t i, std::uint8_t j) {
    if (i >= kBarPlaces || j >= kBarPlaces) return 6;
    PlayerSlotEntry bar = player_slot_entry(party, slot);
    std::swap(bar[i], bar[j]);
    store_player_slot_entry(party, slot, true, figure_id, bar);
    return 255;
}

std::uint8_t World::clear_spell_bar_place(std::uint16_t party, std::uint8_t slot, std::uint16_t figure_id,
                                          std::uint8_t i) {
    if (i >= kBarPlaces) return 6;
    PlayerSlotEntry bar = player_slot_entry(party, slot);
    if (bar[i] == 0) return 6;
    bar[i] = 0;
    store_player_slot_entry(party, slot, true, figure_id, bar);
    return 255;
}

// ---- the spellbook

std::uint8_t World::item_class(std::uint16_t item) const {
    if (!item_tables) return 0;
    const ItemRow* row = item_tables->item(item);
    return row == nullptr ? 0 : skill_for_weapon(row->item_type1, row->item_type2);
}

std::uint8_t World::bag_entry_class(const InventoryEntry& entry) const {
    return entry.kind != 0 ? entry.kind : item_class(entry.item);
}

std::vector<std::uint16_t> World::spellbook_items(std::uint16_t party) const {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> found;
    if (auto it = inventories.find(party); it != inventories.end()) {
        for (const InventoryEntry& e : it->second)
            if (bag_entry_class(e) == kSpellbookClass) found.emplace_back(e.number, e.item);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::uint16_t> out;
    out.reserve(found.size());
    for (const auto& p : found) out.push_back(p.second);
    return out;
}

bool World::add_spellbook_item(std::uint16_t party, std::uint16_t item, const ItemTables& tables) {
    if (item_tables && item_class(item) == kScrollClass) {
        if (auto c = tables.changes.find(item); c != tables.changes.end()) item = c->second;
    }
    const std::vector<std::uint16_t> book = spellbook_items(party);
    if (std::find(book.begin(), book.end(), item) != book.end()) return false;
    auto it = inventories.find(party);
    Inventory bag = it == inventories.end() ? Inventory{} : it->second;
    if (!free_number_for_kind(bag, item, 1, kSpellbookClass)) return false;
    order_entries(party, std::move(bag));
    return true;
}

tl::expected<std::uint16_t, std::uint8_t> World::learn_from_scroll(std::uint16_t party, std::uint16_t index,
                                                                   const ItemTables& tables) {
    auto it = inventories.find(party);
    if (it == inventories.end()) return tl::unexpected(std::uint8_t{8});
    if (index >= it->second.size()) return tl::unexpected(std::uint8_t{0});
    const InventoryEntry scroll = it->second[index];
    const bool is_scroll = scroll.kind == kScrollClass || (scroll.kind == 0 && item_class(scroll.item) == kScrollClass);
    if (!is_scroll) return tl::unexpected(std::uint8_t{0});
    std::uint16_t taught = scroll.item;
    if (auto c = tables.changes.find(taught); c != tables.changes.end()) taught = c->second;
    const std::vector<std::uint16_t> book = spellbook_items(party);
    if (std::find(book.begin(), book.end(), taught) != book.end()) return tl::unexpected(std::uint8_t{1});

    Inventory bag = it->second;
    if (scroll.amount >= 2) {
        --bag[index].amount;
    } else {
        bag.erase(bag.begin() + index);
    }
    // Without a free spellbook number nothing would be learnt: the scroll stays unused.
    if (!free_number_for_kind(bag, taught, 1, kSpellbookClass)) return tl::unexpected(kNoSpellbookRoom);
    order_entries(party, std::move(bag));
    return taught;
}

// ---- figure spell lists

std::vector<std::uint16_t> World::figure_spell_list(std::uint16_t figure_id) const {
    auto it = figure_spells.find(figure_id);
    return it == figure_spells.end() ? std::vector<std::uint16_t>{} : it->second;
}

void World::set_figure_spell_list(std::uint16_t figure_id, std::vector<std::uint16_t> spells) {
    figure_spells.insert_or_assign(figure_id, std::move(spells));
}

std::vector<std::uint16_t> World::figure_spell_ids(std::uint16_t figure_id) const {
    std::vector<std::uint16_t> own;
    if (auto it = figure_spells.find(figure_id); it != figure_spells.end()) {
        for (std::uint16_t s : it->second)
            if (s != 0) own.push_back(s);
    }
    if (!own.empty()) return own;
    const FigureRecord* f = figure(figure_id);
    if (f == nullptr) return {};
    auto u = spell_tables.unit_spells.find(f->unit);
    return u == spell_tables.unit_spells.end() ? std::vector<std::uint16_t>{} : u->second;
}

void World::rebuild_figure_spell_lists() {
    for (const auto& [id, f] : figures) {
        if (f.removed() || f.unit == 0 || figure_spells.count(id) != 0) continue;
        auto u = spell_tables.unit_spells.find(f.unit);
        if (u != spell_tables.unit_spells.end() && !u->second.empty()) figure_spells.emplace(id, u->second);
    }
    // Heroes with a list and a bar of their own get the list from the bar again.
    for (const auto& [place, hero] : hero_figures) {
        const FigureRecord* f = figure(hero);
        if (f == nullptr || f->removed() || f->kind != 9) continue;
        const auto bar_slot = static_cast<std::uint8_t>(place.second + 1);
        if (figure_spells.count(hero) != 0 && has_player_slot_entry(place.first, bar_slot))
            refresh_figure_spell_list(place.first, bar_slot, hero);
    }
}

std::optional<std::uint16_t> World::best_spell_variant(std::uint16_t spell, std::uint8_t level) const {
    const SpellRecord* base = spell_tables.spell(spell);
    if (base == nullptr) return std::nullopt;
    std::optional<std::pair<std::uint8_t, std::uint16_t>> best;
    for (const auto& [id, rec] : spell_tables.spells) {
        if (rec.line != base->line || rec.skill_req[0].school != base->skill_req[0].school ||
            rec.skill_req[0].sub_school != base->skill_req[0].sub_school)
            continue;
        const std::uint8_t need = rec.skill_req[0].level;
        if (need > level && need <= 99) continue;
        if (!best || need > best->first) best = std::pair{need, id};
    }
    return best ? best->second : spell;
}

// ---- spells granted by skill levels

std::vector<std::uint16_t> World::grant_skill_spells(std::uint16_t owner) {
    auto sk = skills.find(owner);
    if (sk == skills.end()) return {};
    const std::vector<std::uint16_t> book = spellbook_items(owner);
    std::set<std::uint16_t> known(book.begin(), book.end());
    std::vector<std::uint16_t> fresh;
    for (const auto& s : sk->second) {
        if (s[0] < 1 || s[0] > 3) continue;
        for (unsigned level = 1; level <= s[2]; ++level) {
            const auto item = skill_spellbook_item(s[0], static_cast<std::uint8_t>(level));
            if (item && known.insert(*item).second) fresh.push_back(*item);
        }
    }
    if (fresh.empty()) return fresh;

    auto it = inventories.find(owner);
    Inventory bag = it == inventories.end() ? Inventory{} : it->second;
    std::vector<std::uint16_t> added;
    for (std::uint16_t item : fresh)
        if (free_number_for_kind(bag, item, 1, kSpellbookClass)) added.push_back(item);
    if (added.empty()) return added;
    order_entries(owner, std::move(bag));

    PlayerSlotEntry bar = player_slot_entry(owner, 0);
    bool written = false;
    for (std::uint16_t item : added) {
        if (std::find(bar.begin(), bar.end(), item) != bar.end()) continue;
        const auto free = std::find(bar.begin(), bar.end(), std::uint16_t{0});
        if (free == bar.end()) break;
        *free = item;
        written = true;
    }
    if (written) {
        hero_spells.insert_or_assign({owner, std::uint8_t{0}}, bar);
        if (const std::optional<std::uint16_t> avatar = party_avatar(owner))
            refresh_figure_spell_list(owner, 0, *avatar);
    }
    return added;
}

bool World::skill_spells_missing(std::uint16_t owner) const {
    auto sk = skills.find(owner);
    if (sk == skills.end()) return false;
    const std::vector<std::uint16_t> book = spellbook_items(owner);
    for (const auto& s : sk->second) {
        if (s[0] == 255) continue;
        for (unsigned level = 1; level <= s[2]; ++level) {
            const auto item = skill_spellbook_item(s[0], static_cast<std::uint8_t>(level));
            if (item && std::find(book.begin(), book.end(), *item) == book.end()) return true;
        }
    }
    return false;
}

}  // namespace ks::game
