// The state-machine conditions: the value store of the store-backed conditions, the per-call
// NPC index, the tests of single condition classes against the world, the evaluation of
// condition trees, the pre-pass and the resets, and the delivery of events to waiting
// conditions.
#include <algorithm>
#include <cmath>

#include "ks/game/figures/script_figure_ops.hpp"
#include "ks/game/world/world.hpp"
#include "ks/scriptapi/pump/pump.hpp"
#include "ks/scriptapi/runtime/runtime.hpp"
#include "node_args.hpp"

namespace ks::scriptapi {

using game::FigureRecord;
using game::World;

// ---- ValueStore

void ValueStore::write(const ValueKey& key, StoredValue value) {
    switch (key.kind) {
    case ValueKey::Kind::Quest:
        by_quest.insert_or_assign(key.quest, std::move(value));
        break;
    case ValueKey::Kind::Cash:
        cash = std::move(value);
        break;
    case ValueKey::Kind::Variable:
        by_scope[key.scope].insert_or_assign(key.name, std::move(value));
        break;
    }
}

void ValueStore::apply_due(std::uint64_t tick) {
    if (pending.empty()) return;
    std::vector<PendingWrite> later;
    for (PendingWrite& w : pending) {
        if (w.due <= tick)
            write(w.key, std::move(w.value));
        else
            later.push_back(std::move(w));
    }
    pending = std::move(later);
}

ValueStore ValueStore::flattened() const {
    ValueStore copy = *this;
    copy.apply_due(std::numeric_limits<std::uint64_t>::max());
    return copy;
}

const StoredValue* ValueStore::find(const ValueKey& key) const {
    switch (key.kind) {
    case ValueKey::Kind::Quest: {
        auto it = by_quest.find(key.quest);
        return it == by_quest.end() ? nullptr : &it->second;
    }
    case ValueKey::Kind::Cash:
        return cash ? &*cash : nullptr;
    case ValueKey::Kind::Variable: {
        auto s = by_scope.find(key.scope);
        if (s == by_scope.end()) return nullptr;
        auto it = s->second.find(key.name);
        return it == s->second.end() ? nullptr : &it->second;
    }
    }
    return nullptr;
}

void ValueStore::forget_variable(std::uint32_t scope, std::string_view name) {
    auto s = by_scope.find(scope);
    if (s == by_scope.end()) return;
    auto it = s->second.find(name);
    if (it != s->second.end()) s->second.erase(it);
    if (s->second.empty()) by_scope.erase(s);
}

void ValueStore::forget_quest(std::uint32_t quest) { by_quest.erase(quest); }

StoredValue ValueStore::read_current(const ValueKey& key, const VariableStore& variables, const World& world) {
    switch (key.kind) {
    case ValueKey::Kind::Quest: {
        auto it = variables.quest_states.find(key.quest);
        return StoredQuest{it == variables.quest_states.end() ? std::uint8_t{0} : it->second};
    }
    case ValueKey::Kind::Cash: {
        const auto hero = game::script_ops::player_hero(world);
        if (!hero) return StoredCash{false, 0};
        return StoredCash{true, world.purse(world.figure(*hero)->owner)};
    }
    case ValueKey::Kind::Variable: {
        const VarValue* v = variables.get(static_cast<VarScope>(key.scope), 0, key.name);
        if (v == nullptr) return StoredAbsent{};
        if (const auto* i = std::get_if<std::int64_t>(v)) return *i;
        if (const auto* s = std::get_if<std::string>(v)) return *s;
        return StoredEmpty{};
    }
    }
    return StoredAbsent{};
}

// ---- NpcIndex

std::optional<std::uint16_t> NpcIndex::figure_of(const World& world, std::uint32_t npc) {
    if (!built_) {
        built_ = true;
        for (const auto& [id, f] : world.figures)
            if (!f.removed() && f.npc != 0) map_.try_emplace(f.npc, id);
    }
    auto it = map_.find(npc);
    if (it == map_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint16_t> NpcIndex::hero(const World& world) {
    if (hero_state_ == 2) {
        const auto h = game::script_ops::player_hero(world);
        hero_state_ = h ? 1 : 0;
        hero_ = h.value_or(0);
    }
    if (hero_state_ == 1) return hero_;
    return std::nullopt;
}

namespace conditions {

namespace {

constexpr std::uint8_t kIdleActivities[] = {1,  19, 23,  28,  32,  42,  44,  47,  51,  52,
                                            76, 82, 95, 104, 106, 112, 119, 126, 134, 140};

bool present(const FigureRecord& f) { return !f.removed(); }
bool alive(const FigureRecord& f) { return !f.removed() && (f.state_flags & 0xA) == 0; }
bool in_combat(const FigureRecord& f) { return (f.state_flags & game::figure_flags::kEngaged) != 0; }

// A figure reference of a condition: a number other than 0 names a figure by NPC id, anything
// else the player's hero.
const FigureRecord* figure_ref(const std::vector<NodeArg>& a, std::size_t i, ConditionContext& c,
                               std::uint16_t* id_out = nullptr) {
    const auto n = args::number(a, i);
    std::optional<std::uint16_t> id;
    if (n && *n != 0)
        id = c.index.figure_of(*c.world, args::u32(a, i));
    else
        id = c.index.hero(*c.world);
    if (!id) return nullptr;
    if (id_out) *id_out = *id;
    return c.world->figure(*id);
}

std::uint64_t circle_distance_sq(game::Cell a, std::uint16_t x, std::uint16_t y) {
    const std::int64_t dx = std::int64_t{a.x} - x;
    const std::int64_t dy = std::int64_t{a.y} - y;
    return static_cast<std::uint64_t>(dx * dx + dy * dy);
}

bool listed(const std::vector<std::uint32_t>& list, std::uint32_t v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

bool below_percent(std::uint8_t percent, const game::FigureStat& s) {
    const std::uint32_t max = s.effective();
    const std::uint16_t current = static_cast<std::uint16_t>(max - s.spent);
    return current < max * percent / 100;
}

bool attribute_at_least(const std::vector<NodeArg>& a, const FigureRecord& f) {
    static constexpr game::StatKind kAttributes[] = {game::StatKind::Agility,      game::StatKind::Charisma,
                                                     game::StatKind::Dexterity,    game::StatKind::Intelligence,
                                                     game::StatKind::Stamina,      game::StatKind::Strength,
                                                     game::StatKind::Wisdom};
    const std::uint32_t number = args::u32(a, 0);
    if (number < 1 || number > 7) return false;
    const game::FigureStat& s = f.stat(kAttributes[number - 1]);
    const std::uint32_t threshold = args::u32(a, 1);
    std::uint16_t value = 0;
    if (args::is_set(a, 2)) {
        value = static_cast<std::uint16_t>(s.base);
    } else {
        const std::int32_t sum = std::int32_t{s.base} + s.bonus;
        if (sum != 0 && sum >= -32768 && sum <= 32767)
            value = static_cast<std::uint16_t>(sum * (100 + std::int32_t{s.percent}) / 100);
    }
    return threshold <= value;
}

// Hostile figures around a cell for the asking figure (see the enemy-in-circle condition).
bool hostile_near(const World& world, std::uint16_t asking, std::uint16_t x, std::uint16_t y, std::uint16_t radius,
                  std::uint16_t unit_filter) {
    if (!world.battle_rules) return false;
    const FigureRecord* me = world.figure(asking);
    if (me == nullptr) return false;
    const std::uint8_t my_race = world.figure_race(*me);
    for (const auto& [id, f] : world.figures) {
        if (id == asking || !alive(f)) continue;
        if (octile_distance(f.cell, game::Cell{x, y}) > radius) continue;
        if (unit_filter != 0 && f.unit != unit_filter) continue;
        if (me->owner != 0 && f.owner != 0 && me->owner != f.owner) return true;
        if (static_cast<std::uint8_t>(world.battle_rules->aggression(my_race, world.figure_race(f))) >= 128) return true;
    }
    return false;
}

bool player_figure_near(const World& world, std::uint16_t x, std::uint16_t y, std::uint16_t radius,
                        std::uint32_t selector) {
    bool rule_a = false;
    for (const auto& [id, f] : world.figures)
        if (f.owner != 0 && !f.removed() && f.kind == 10) {
            rule_a = true;
            break;
        }
    for (const auto& [id, f] : world.figures) {
        if (f.owner == 0 || f.removed()) continue;
        if (octile_distance(f.cell, game::Cell{x, y}) > radius) continue;
        bool fits = false;
        switch (selector) {
        case 0:
            fits = rule_a ? f.kind == 10 : (f.unit == 0 && f.race == 0 && f.kind != 9);
            break;
        case 1:
            fits = f.kind == 9;
            break;
        case 2:
            fits = rule_a ? (f.kind != 9 && f.kind != 10) : ((f.unit != 0 || f.race != 0) && f.kind != 9);
            break;
        default:
            fits = true;
        }
        if (fits) return true;
    }
    return false;
}

std::uint8_t yes(bool b) { return b ? 1 : 0; }

}  // namespace

std::uint32_t octile_distance(game::Cell a, game::Cell b) {
    const std::uint32_t dx = a.x > b.x ? a.x - b.x : b.x - a.x;
    const std::uint32_t dy = a.y > b.y ? a.y - b.y : b.y - a.y;
    return std::max(dx, dy) + ((std::min(dx, dy) * 13) >> 5);
}

std::uint8_t test_leaf(const ScriptNode& node, ConditionContext& c) {
    const std::string_view cls = node.class_name;
    if (!cls.starts_with("CGds")) return 2;
    const std::string_view name = cls.substr(4);
    const auto& a = node.arguments;
    const World& w = *c.world;
    static const InterfaceFacts kNoFacts;
    const InterfaceFacts& facts = c.facts ? *c.facts : kNoFacts;

    if (name == "FigureAlive") {
        const FigureRecord* f = figure_ref(a, 0, c);
        return yes(f && alive(*f));
    }
    if (name == "FigureJob") {
        const auto job = args::number(a, 1);
        if (job && *job != 0) return 0;
        const FigureRecord* f = figure_ref(a, 0, c);
        if (!f || !present(*f) || in_combat(*f)) return 0;
        return yes(std::find(std::begin(kIdleActivities), std::end(kIdleActivities), f->activity) !=
                   std::end(kIdleActivities));
    }
    if (name == "TimeOfDay") {
        const std::uint64_t p = (c.tick + 4200) % 14400;
        const std::uint64_t q = p * 65535 / 14400;
        const float time = static_cast<float>(q) * (1.0f / 65536.0f) * 86400.0f;
        const float start = static_cast<float>(args::number(a, 0).value_or(0));
        const float length = static_cast<float>(args::number(a, 1).value_or(0));
        if (length >= 0) return yes(start <= time && time < start + length);
        return yes(time >= start || time < start + length);
    }
    if (name == "ClanLevel" || name == "ClanMember") {
        const std::uint8_t clan = args::u8(a, 0);
        std::uint64_t levels = 0;
        std::uint64_t count = 0;
        for (const auto& [id, f] : w.figures)
            if (alive(f) && f.clan == clan) {
                levels += f.level;
                ++count;
            }
        if (name == "ClanLevel") return yes(static_cast<float>(levels) >= args::number(a, 1).value_or(0));
        if (!args::number(a, 1)) return 1;
        return yes(count >= args::u32(a, 1));
    }
    if (name == "IsIsoView") return yes(facts.iso_view != 0);
    if (name == "IsInfoTextActive") return yes(facts.info_text != 0);
    if (name == "IsCreoActive") return yes(listed(facts.creo_ids, args::u32(a, 0)));
    if (name == "IsNpcSelected") return yes(listed(facts.selected_figures, args::u32(a, 0)));
    if (name == "IsSpellMemorized") return yes(listed(facts.memorized_spells, args::u32(a, 0)));
    if (name == "IsMeleeAbilityActive") return yes(listed(facts.melee_abilities, args::u32(a, 0)));
    if (name == "IsInventoryOpen") {
        if (facts.open_inventory_page == 8) return 0;
        const auto page = args::number(a, 0);
        const double clamped = page ? std::clamp(std::isnan(*page) ? 0.0 : *page, 0.0, 8.0) : 0.0;
        if (static_cast<std::uint32_t>(clamped) == 8) return 1;
        return yes(page && *page == static_cast<double>(facts.open_inventory_page));
    }
    if (name == "IsBuildingSelected") {
        if (facts.building_selected == 0) return 0;
        const auto type = args::number(a, 0);
        return yes(!type || *type == 0 || *type == static_cast<double>(facts.building_type));
    }
    if (name == "IsMonumentSelected") {
        if (facts.monument_selected == 0) return 0;
        return yes(octile_distance({facts.monument_x, facts.monument_y}, {args::u16(a, 0), args::u16(a, 1)}) <=
                   args::u32(a, 2));
    }
    if (name == "IsSpeechPlaying") return yes(c.tick < c.text_end);
    if (name == "FigureHasMana" || name == "FigureHasHealth") {
        const FigureRecord* f = figure_ref(a, 0, c);
        if (!f) return 0;
        const auto kind = name == "FigureHasMana" ? game::StatKind::Mana : game::StatKind::Life;
        return yes(below_percent(args::u8(a, 1), f->stat(kind)));
    }
    if (name == "FigureHasAggro") {
        const FigureRecord* f = figure_ref(a, 0, c);
        return yes(f && in_combat(*f));
    }
    if (name == "AvatarHasLevel") {
        const auto hero = c.index.hero(w);
        if (!hero) return 0;
        return yes(static_cast<double>(w.figure(*hero)->level) >= args::number(a, 1).value_or(0));
    }
    if (name == "PlayerHasAttrib") {
        const auto hero = c.index.hero(w);
        return yes(hero && attribute_at_least(a, *w.figure(*hero)));
    }
    if (name == "InventoryLookup") {
        if (c.items == nullptr || !*c.items) return 0;
        const std::uint32_t place_arg = args::u32(a, 2);
        const std::uint8_t place = args::number(a, 2) && place_arg <= 1 ? static_cast<std::uint8_t>(place_arg) : 2;
        return yes((*c.items)(w, args::u16(a, 0), place) >= args::u32(a, 3));
    }
    if (name == "FigureInRangeNpc") {
        const FigureRecord* f1 = figure_ref(a, 0, c);
        const FigureRecord* f2 = figure_ref(a, 1, c);
        if (!f1 || !f2) return 0;
        const std::uint64_t r = args::u16(a, 2);
        return yes(circle_distance_sq(f1->cell, f2->cell.x, f2->cell.y) <= r * r);
    }
    if (name == "MonumentOccupied") {
        const game::Cell centre{args::u16(a, 0), args::u16(a, 1)};
        const std::uint16_t r = args::u16(a, 2);
        for (const auto& [key, m] : w.rts.monuments)
            if (m.owner >= 1 && m.owner <= 199 && octile_distance(m.cell, centre) <= r) return 1;
        return 0;
    }
    if (name == "FigureIsDominated") {
        std::uint16_t id = 0;
        const FigureRecord* f = figure_ref(a, 0, c, &id);
        if (!f || !alive(*f)) return 0;
        return yes(w.figure_has_spell_of_line(id, 120) || w.figure_has_spell_of_line(id, 108) ||
                   w.figure_has_spell_of_line(id, 197));
    }
    if (name == "FigureInRangeCircle") {
        const FigureRecord* f = figure_ref(a, 0, c);
        if (!f) return 0;
        const double dx = static_cast<double>(f->cell.x) - args::number(a, 1).value_or(0);
        const double dy = static_cast<double>(f->cell.y) - args::number(a, 2).value_or(0);
        const double r = args::number(a, 3).value_or(0);
        return yes(dx * dx + dy * dy <= r * r);
    }
    if (name == "FigureNotInRangeCircle") {
        const FigureRecord* f = figure_ref(a, 0, c);
        if (!f || !present(*f)) return 0;
        const std::uint64_t r = args::u16(a, 3);
        return yes(circle_distance_sq(f->cell, args::u16(a, 1), args::u16(a, 2)) > r * r);
    }
    if (name == "EnemyUnitInRangeCircle") {
        std::uint16_t id = 0;
        if (!figure_ref(a, 3, c, &id)) return 0;
        return yes(hostile_near(w, id, args::u16(a, 0), args::u16(a, 1), args::u16(a, 2), args::u16(a, 4)));
    }
    if (name == "PlayerFigureInRangeCircle") {
        const std::uint32_t mode = args::number(a, 3) ? std::min<std::uint32_t>(args::u32(a, 3), 3) : 0;
        return yes(player_figure_near(w, args::u16(a, 0), args::u16(a, 1), args::u16(a, 2), mode));
    }
    if (name == "RTSUnitExists") {
        const auto hero = c.index.hero(w);
        std::uint64_t count = 0;
        if (hero) {
            const std::uint16_t party = w.figure(*hero)->owner;
            const std::uint16_t unit = args::u16(a, 0);
            const bool flag = args::is_set(a, 2);
            for (const auto& [id, f] : w.figures) {
                if (!alive(f) || f.owner != party) continue;
                if (unit != 0 ? f.unit == unit
                              : (flag ? (f.kind == 11 || f.kind == 12) : (f.kind != 9 && f.kind != 10)))
                    ++count;
            }
        }
        const std::uint64_t need = args::number(a, 1) ? std::max<std::uint64_t>(args::u32(a, 1), 1) : 1;
        return yes(count >= need);
    }
    if (name == "PlayerHasResource") {
        const auto party_arg = args::number(a, 0);
        const std::uint16_t party =
            party_arg ? static_cast<std::uint16_t>(args::clamp_to(*party_arg, 199.0)) : std::uint16_t{0};
        bool has_figure = false;
        for (const auto& [id, f] : w.figures)
            if (!f.removed() && f.owner == party) {
                has_figure = true;
                break;
            }
        if (!has_figure) return 0;
        if (!args::number(a, 3)) return 1;
        const auto table = args::number(a, 1);
        const std::uint64_t block = table && *table >= 1 ? 1 : 0;
        const auto [value, out_of_range] = w.owner_stock(party, block, args::u8(a, 2));
        return yes((out_of_range ? 0u : value) >= args::u32(a, 3));
    }
    if (name == "ObjectExistXY") {
        const game::MapObject* o = w.map_objects.at_cell(args::u16(a, 0), args::u16(a, 1));
        return yes(o != nullptr && o->kind == args::u16(a, 2));
    }
    if (name == "PlayerHasBuiltBuilding") {
        const auto party_arg = args::number(a, 0);
        const std::uint16_t party =
            party_arg ? static_cast<std::uint16_t>(args::clamp_to(*party_arg, 199.0)) : std::uint16_t{0};
        const std::uint32_t built = w.count_owner_buildings(party, args::u8(a, 1), !args::is_set(a, 2));
        if (!args::number(a, 3)) return yes(built != 0);
        return yes(built >= std::max<std::uint32_t>(args::u32(a, 3), 1));
    }
    return 2;
}

// ---- evaluation

namespace {

std::optional<ValueKey> store_key(const ScriptNode& n) {
    switch (n.traits.store) {
    case NodeTraits::Variable: {
        const std::string* name = args::text(n.arguments, 0);
        if (name == nullptr) return std::nullopt;
        return ValueKey{ValueKey::Kind::Variable, 0, args::is(n.arguments, 1, 1) ? 2u : 0u, *name};
    }
    case NodeTraits::Quest:
        return ValueKey{ValueKey::Kind::Quest, args::u32(n.arguments, 0), 0, {}};
    case NodeTraits::Cash:
        return ValueKey{ValueKey::Kind::Cash, 0, 0, {}};
    default:
        return std::nullopt;
    }
}

// The verdict of a store-backed condition on its stored answer; none without a verdict.
std::optional<bool> decide_stored(const ScriptNode& n, const StoredValue& v, std::uint64_t tick) {
    const auto& a = n.arguments;
    const std::string_view cls = n.class_name;
    if (cls == "CGdsDbVariable") {
        if (std::holds_alternative<StoredQuest>(v) || std::holds_alternative<StoredCash>(v)) return false;
        const std::int64_t op = args::i64(a, 3);
        int cmp = 0;
        bool comparable = false;
        const NodeArg* compare = args::at(a, 2);
        const double* cn = compare ? std::get_if<double>(compare) : nullptr;
        const std::string* ct = compare ? std::get_if<std::string>(compare) : nullptr;
        const bool unset = std::holds_alternative<StoredAbsent>(v);
        if (cn) {
            std::optional<double> stored;
            if (const auto* i = std::get_if<std::int64_t>(&v)) stored = static_cast<double>(*i);
            if (unset) stored = 0.0;
            if (stored && !std::isnan(*cn)) {
                comparable = true;
                cmp = *stored < *cn ? -1 : (*stored > *cn ? 1 : 0);
            }
        } else if (ct) {
            std::optional<std::string_view> stored;
            if (const auto* s = std::get_if<std::string>(&v)) stored = *s;
            if (unset) stored = std::string_view{};
            if (stored) {
                comparable = true;
                const int r = stored->compare(*ct);
                cmp = r < 0 ? -1 : (r > 0 ? 1 : 0);
            }
        }
        if (!comparable) return op == 5;
        switch (op) {
        case 0: return cmp == 0;
        case 1: return cmp < 0;
        case 2: return cmp <= 0;
        case 3: return cmp > 0;
        case 4: return cmp >= 0;
        case 5: return cmp != 0;
        default: return false;
        }
    }
    if (cls == "CGdsDbTimeElapsed") {
        const auto* stamp = std::get_if<std::int64_t>(&v);
        if (!stamp) return false;
        const std::int64_t t = static_cast<std::int64_t>(std::min<std::uint64_t>(tick, INT64_MAX));
        std::int64_t elapsed = 0;
        if (__builtin_sub_overflow(t, *stamp, &elapsed)) elapsed = *stamp < 0 ? INT64_MAX : INT64_MIN;
        return elapsed >= std::max<std::int64_t>(args::i64(a, 2), 0);
    }
    if (cls == "CGdsQuestBookLookup") {
        const auto* q = std::get_if<StoredQuest>(&v);
        return q && q->state == args::u8(a, 1);
    }
    if (cls == "CGdsPlayerCashRequest") {
        const auto* cash = std::get_if<StoredCash>(&v);
        return cash && cash->present && static_cast<double>(cash->amount) >= args::number(a, 0).value_or(0);
    }
    return false;
}

bool evaluate_plain(std::vector<ScriptNode>& nodes, std::uint64_t index, ConditionContext& c, bool fresh,
                    CallCensus& census) {
    ScriptNode& n = nodes[index];
    if (fresh) {
        std::uint8_t r = test_leaf(n, c);
        if (r == 2) {
            census.record_unevaluated(n.class_name);
            r = 0;
        }
        n.verdict = r;
        n.evaluated_at = c.tick;
    } else if (n.traits.remote != 0 && n.evaluated_at == c.tick) {
        return false;
    }
    if (n.verdict == 2) return false;
    return (n.verdict != 0) != (n.negated != 0);
}

}  // namespace

bool evaluate(std::vector<ScriptNode>& nodes, std::uint64_t index, ConditionContext& c, bool fresh, CallCensus& census,
              ValueStore& store) {
    if (index >= nodes.size()) return false;
    const bool negated = nodes[index].negated != 0;
    switch (nodes[index].traits.category) {
    case NodeTraits::LogicalAnd:
    case NodeTraits::LogicalOr: {
        const auto l = args::node_ref(nodes[index].arguments, 0);
        const auto r = args::node_ref(nodes[index].arguments, 1);
        const bool first = l ? evaluate(nodes, *l, c, fresh, census, store) : false;
        const bool second = r ? evaluate(nodes, *r, c, fresh, census, store) : false;
        const bool both = nodes[index].traits.category == NodeTraits::LogicalAnd ? (first && second) : (first || second);
        return both != negated;
    }
    case NodeTraits::Event:
        if (!NodeTraits::is_event_class(nodes[index].class_name)) return false;
        return nodes[index].event_mark.has_value() != negated;
    case NodeTraits::Immediate: {
        const std::uint8_t r = test_leaf(nodes[index], c);
        return ((r ^ (negated ? 1 : 0)) & 1) != 0;
    }
    default:
        break;
    }
    ScriptNode& n = nodes[index];
    const std::optional<ValueKey> key = store_key(n);
    if (!key) return evaluate_plain(nodes, index, c, fresh, census);
    if (fresh) {
        store.write(*key, ValueStore::read_current(*key, *c.variables, *c.world));
    } else if (n.traits.remote != 0 && (!n.evaluated_at || *n.evaluated_at == c.tick)) {
        return false;
    }
    const StoredValue* v = store.find(*key);
    std::optional<bool> verdict;
    if (v) verdict = decide_stored(n, *v, c.tick);
    if (fresh) {
        n.evaluated_at = c.tick;
        n.verdict = 1;
    }
    if (!verdict) return false;
    return *verdict != negated;
}

bool awaits_answer(const std::vector<ScriptNode>& nodes, std::uint64_t index, std::uint64_t tick) {
    if (index >= nodes.size()) return false;
    const ScriptNode& n = nodes[index];
    if (n.traits.category == NodeTraits::LogicalAnd || n.traits.category == NodeTraits::LogicalOr) {
        for (std::size_t i = 0; i < 2; ++i)
            if (auto r = args::node_ref(n.arguments, i); r && awaits_answer(nodes, *r, tick)) return true;
        return false;
    }
    return n.traits.remote != 0 && n.evaluated_at == tick;
}

void prepare(std::vector<ScriptNode>& nodes, std::uint64_t index, ValueStore& store, ConditionContext& c,
             CallCensus& census) {
    std::uint64_t i = index;
    while (i < nodes.size()) {
        ScriptNode& n = nodes[i];
        if (n.traits.category == NodeTraits::LogicalAnd || n.traits.category == NodeTraits::LogicalOr) {
            const auto l = args::node_ref(n.arguments, 0);
            const auto r = args::node_ref(n.arguments, 1);
            if (r) {
                if (l) prepare(nodes, *l, store, c, census);
                i = *r;
                continue;
            }
            if (!l) return;
            i = *l;
            continue;
        }
        if (n.traits.category == NodeTraits::Event || n.traits.category == NodeTraits::Immediate) return;
        const std::uint64_t interval = std::max<std::uint64_t>(n.interval.value_or(n.traits.interval), 1);
        std::uint64_t due = interval;
        if (n.evaluated_at) due = *n.evaluated_at > UINT64_MAX - interval ? UINT64_MAX : *n.evaluated_at + interval;
        if (c.tick <= due) return;
        const std::optional<ValueKey> key = store_key(n);
        if (!key) {
            const std::uint8_t r = test_leaf(n, c);
            if (r == 2) {
                census.record_unevaluated(n.class_name);
                return;
            }
            n.verdict = r;
            n.evaluated_at = c.tick;
            return;
        }
        store.pending.push_back(PendingWrite{*key, c.tick + 1, ValueStore::read_current(*key, *c.variables, *c.world)});
        n.evaluated_at = c.tick;
        n.verdict = 1;
        return;
    }
}

void reset_timers(std::vector<ScriptNode>& nodes, std::uint64_t index) {
    if (index >= nodes.size()) return;
    if (nodes[index].traits.reset != 0) nodes[index].verdict = 2;
    for (std::size_t i = 0; i < nodes[index].arguments.size(); ++i)
        if (auto r = args::node_ref(nodes[index].arguments, i)) reset_timers(nodes, *r);
}

void clear_fired(std::vector<ScriptNode>& nodes, std::uint64_t index) {
    if (index >= nodes.size()) return;
    ScriptNode& n = nodes[index];
    if (n.traits.category == NodeTraits::LogicalAnd || n.traits.category == NodeTraits::LogicalOr) {
        for (std::size_t i = 0; i < nodes[index].arguments.size(); ++i)
            if (auto r = args::node_ref(nodes[index].arguments, i)) clear_fired(nodes, *r);
        return;
    }
    n.event_mark.reset();
}

void clear_state_fired(ScriptGraph& g, std::uint64_t state) {
    if (state >= g.states.size()) return;
    for (std::uint64_t t : g.states[state].transitions) {
        if (t >= g.transitions.size()) continue;
        for (std::uint64_t n : g.transitions[t].conditions)
            if (n < g.nodes.size()) g.nodes[n].event_mark.reset();
    }
}

std::optional<std::pair<std::uint8_t, std::uint32_t>> event_kind(const ScriptNode& node) {
    const std::string_view c = node.class_name;
    if (c == "CGdsDialogBegin") return std::pair<std::uint8_t, std::uint32_t>{0, 0};
    if (c == "CGdsDialogAnswer") return std::pair<std::uint8_t, std::uint32_t>{1, args::u32(node.arguments, 1)};
    if (c == "CGdsDialogEnd") return std::pair<std::uint8_t, std::uint32_t>{2, 0};
    if (c == "CGdsFigureDeadEvent") return std::pair<std::uint8_t, std::uint32_t>{3, 0};
    if (c == "CGdsAvatarLocalTeleport") return std::pair<std::uint8_t, std::uint32_t>{4, 0};
    return std::nullopt;
}

}  // namespace conditions

namespace {

void collect_leaves(const std::vector<ScriptNode>& nodes, std::uint64_t index, std::vector<std::uint64_t>& out) {
    if (index >= nodes.size()) return;
    const ScriptNode& n = nodes[index];
    if (n.class_name == "CGdsConditionLogicalOr" || n.class_name == "CGdsConditionLogicalAnd") {
        for (std::size_t i = 0; i < 2; ++i)
            if (auto r = args::node_ref(n.arguments, i)) collect_leaves(nodes, *r, out);
        return;
    }
    out.push_back(index);
}

}  // namespace

bool deliver_event(ScriptRuntime& rt, std::uint64_t machine, std::uint32_t figure, std::uint32_t kind,
                   std::int32_t answer, std::uint64_t tick) {
    if (machine >= rt.machines.size()) return false;
    const auto& state = rt.machines[machine].initial_state;
    if (!state || *state >= rt.states.size()) return false;
    std::vector<std::uint64_t> leaves;
    for (std::uint64_t t : rt.states[*state].transitions) {
        if (t >= rt.transitions.size() || rt.transitions[t].removed == 1) continue;
        for (std::uint64_t c : rt.transitions[t].conditions) collect_leaves(rt.nodes, c, leaves);
    }
    bool any = false;
    for (std::uint64_t i : leaves) {
        ScriptNode& n = rt.nodes[i];
        if (args::u32(n.arguments, 0) != figure) continue;
        const auto ek = conditions::event_kind(n);
        if (!ek || ek->first != kind) continue;
        if (kind == 1 && ek->second != static_cast<std::uint32_t>(answer)) continue;
        if (!n.event_mark) rt.fired_nodes.push_back(i);
        n.event_mark = tick;
        any = true;
    }
    return any;
}

namespace cutscene {

std::vector<std::uint32_t> find_actors(const ScriptGraph& g, std::uint64_t node) {
    std::optional<std::uint64_t> t0;
    for (std::uint64_t t = 0; t < g.transitions.size() && !t0; ++t)
        if (std::find(g.transitions[t].actions.begin(), g.transitions[t].actions.end(), node) !=
            g.transitions[t].actions.end())
            t0 = t;
    std::vector<std::uint32_t> actors;
    if (!t0) return actors;
    std::vector<std::uint64_t> stack{g.transitions[*t0].to};
    std::set<std::uint64_t> visited;
    bool first = true;
    auto examine = [&](std::uint64_t t) {
        const TransitionRecord& tr = g.transitions[t];
        bool ends = false;
        for (std::uint64_t a : tr.actions) {
            if (a >= g.nodes.size()) continue;
            const ScriptNode& n = g.nodes[a];
            if (n.class_name == "CGdsCutSceneText") {
                const std::uint32_t npc = args::u32(n.arguments, 0);
                if (std::find(actors.begin(), actors.end(), npc) == actors.end()) actors.push_back(npc);
            } else if (n.class_name == "CGdsCutScene" && !args::is_set(n.arguments, 0)) {
                ends = true;
            }
        }
        if (!ends) stack.push_back(tr.to);
    };
    while (!stack.empty()) {
        const std::uint64_t s = stack.back();
        stack.pop_back();
        if (visited.contains(s) || s >= g.states.size()) continue;
        visited.insert(s);
        if (first) {
            first = false;
            examine(*t0);
        }
        for (std::uint64_t t : g.states[s].transitions)
            if (t < g.transitions.size()) examine(t);
    }
    return actors;
}

}  // namespace cutscene
}  // namespace ks::scriptapi
