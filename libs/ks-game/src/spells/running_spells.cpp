// Running spells from start to end: keys, links to figures, stacking, the end with its hook
// report, the undo of each effect kind, the status holds and the small queries.
//
// Spells start, end and spawn others while these operations run: none keeps a reference into
// the running-spell table across a call that may change it; each step looks its key up again.
#include <algorithm>
#include <array>

#include "ks/game/orders/job_starts.hpp"
#include "ks/game/spells/spell_lines.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

// The hold table: running-spell flag bit and the figure status bit it holds, in visiting order.
constexpr std::array<std::pair<std::uint8_t, std::uint32_t>, 3> kHolds = {{{0x01, 0x100}, {0x02, 0x20}, {0x04, 0x40}}};

constexpr std::uint16_t kStackGroupA[] = {23};
constexpr std::uint16_t kStackGroupB[] = {46, 108, 120, 122, 197, 237};
constexpr std::uint16_t kSameLine[] = {4,   6,   12,  15,  16,  21,  25,  32,  34,  35,  36,  41,  47,  48,
                                       50,  52,  56,  64,  65,  72,  79,  99,  100, 101, 116, 117, 118, 125,
                                       130, 135, 138, 140, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157,
                                       158, 161, 164, 167, 175, 179, 189, 199, 213, 221, 222, 229, 233};
constexpr std::uint16_t kKeptThroughDeath[] = {10, 11, 75, 148, 150, 151, 187, 200, 207, 210, 215, 216};

template <std::size_t N>
bool in(const std::uint16_t (&set)[N], std::uint16_t v) {
    return std::find(std::begin(set), std::end(set), v) != std::end(set);
}

std::uint16_t partner_line(std::uint16_t line) {
    switch (line) {
        case 148: return 152;
        case 152: return 148;
        case 150: return 154;
        case 154: return 150;
        case 151: return 155;
        case 155: return 151;
        default: return 0;
    }
}

// Whether some running spell other than `key` in the figure's list has the flag bit.
bool other_holds(const World& w, std::uint16_t figure, std::uint16_t key, std::uint8_t bit) {
    auto list = w.spell_table.lists.find(figure);
    if (list == w.spell_table.lists.end()) return false;
    for (std::uint16_t k : list->second) {
        if (k == key) continue;
        const RunningSpell* s = w.running_spell(k);
        if (s != nullptr && (s->flags & bit) != 0) return true;
    }
    return false;
}

void clear_figure_bits(World& w, std::uint16_t figure, std::uint32_t bits) {
    if (FigureRecord* f = w.figure(figure)) f->state_flags &= ~bits;
}

}  // namespace

RunningSpell* World::running_spell(std::uint16_t key) {
    auto it = spell_table.slots.find(key);
    return it == spell_table.slots.end() ? nullptr : &it->second;
}

const RunningSpell* World::running_spell(std::uint16_t key) const {
    auto it = spell_table.slots.find(key);
    return it == spell_table.slots.end() ? nullptr : &it->second;
}

void World::link_figure_to_spell(std::uint16_t figure, std::uint16_t key) {
    auto& list = spell_table.lists[figure];
    if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
}

bool World::unlink_figure_from_spell(std::uint16_t figure, std::uint16_t key) {
    auto it = spell_table.lists.find(figure);
    if (it == spell_table.lists.end()) return false;
    auto pos = std::find(it->second.begin(), it->second.end(), key);
    if (pos == it->second.end()) return false;
    it->second.erase(pos);
    if (it->second.empty()) spell_table.lists.erase(it);
    return true;
}

std::vector<std::uint16_t> World::figures_of_spell(std::uint16_t key) const {
    std::vector<std::uint16_t> out;
    for (const auto& [figure, keys] : spell_table.lists)
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) out.push_back(figure);
    return out;
}

std::vector<std::uint16_t> World::spells_of_figure(std::uint16_t figure) const {
    auto it = spell_table.lists.find(figure);
    return it == spell_table.lists.end() ? std::vector<std::uint16_t>{} : it->second;
}

std::uint16_t World::job_for_line(std::uint16_t line) const {
    if (auto it = mod_jobs.jobs.find(line); it != mod_jobs.jobs.end()) return it->second;
    return spell_tables.job_for_line(line);
}

std::pair<bool, std::uint16_t> World::start_spell(std::uint16_t spell, SpellTarget caster, SpellTarget target) {
    const SpellRecord* rec = spell_tables.spell(spell);
    if (rec == nullptr) return {false, 0};
    const std::uint16_t line = rec->line;
    const std::uint16_t job = job_for_line(line);
    if (target.tag == 1 && target.figure != 0) {
        const FigureRecord* t = figure(target.figure);
        if (t == nullptr || !figure::affectable(t->kind, t->job)) return {false, 0};
    }
    std::uint16_t key = 1;
    for (const auto& [k, s] : spell_table.slots) {
        if (k < key) continue;
        if (k != key) break;
        ++key;
    }
    if (key > SpellTable::kMaxKey) return {false, 0};
    spell_table.max_used = std::max(spell_table.max_used, key);
    RunningSpell s;
    s.caster = caster;
    s.target = target;
    s.key = key;
    s.spell = spell;
    s.line = line;
    s.job = job;
    if (job == 1 || job == 20 || job == 103) {
        s.vars[18] = 0;
        s.vars[38] = 0;
    } else if (job == 8) {
        s.vars[5] = 0;
    }
    spell_table.slots.insert_or_assign(key, std::move(s));
    if (target.tag == 1 && target.figure != 0 && line != 90) {
        link_figure_to_spell(target.figure, key);
        if (FigureRecord* f = figure(target.figure)) f->state_flags |= 0x20;
    }
    combat_events.push_back(combat::SpellAdded{key, spell, caster.figure_id(), target.figure_id(), spell_flags[0]});
    if (line == 86 || line == 93) push_event(event::Stealth{target.figure_id(), spell, true});
    if (job >= ModJobTable::kFirstCustom) {
        const SpellHookTick tick_of = SpellHookTick::of(*running_spell(key), tick);
        SpellOutcome outcome;
        with_spell_hook([&](SpellHook& hook) { outcome = hook.spell_tick(*this, tick_of); });
        apply_spell_outcome(key, std::move(outcome));
    }
    return {true, key};
}

std::uint8_t World::stacking_verdict(std::uint16_t key, std::uint16_t spell, std::uint16_t line, std::uint16_t figure,
                                     const std::vector<std::uint16_t>& older, std::uint8_t verdict, std::uint8_t rule) {
    // No stacking observer is known to the event list yet: the default verdict holds, and the
    // request is queued for the scripts to read.
    event::Refresh r;
    r.slot = key;
    r.spell = spell;
    r.line = line;
    r.target = Target{1, figure, 0, 0};
    for (std::uint16_t k : older) {
        const RunningSpell* s = running_spell(k);
        r.older.emplace_back(k, s ? s->spell : std::uint16_t{0}, s ? s->line : std::uint16_t{0});
    }
    r.verdict = verdict;
    r.rule = rule;
    push_event(r);
    return verdict;
}

bool World::settle_spell_stacking(std::uint16_t key) {
    const RunningSpell* s = running_spell(key);
    if (s == nullptr || s->target.tag != 1 || s->target.figure == 0) return true;
    const std::uint16_t line = s->line;
    const std::uint16_t spell = s->spell;
    const std::uint16_t fig = s->target.figure;
    // The figure's other running spells of the lines accepted by `pick`.
    auto others = [&](auto pick) {
        std::vector<std::uint16_t> out;
        for (std::uint16_t k : spells_of_figure(fig)) {
            if (k == key) continue;
            const RunningSpell* o = running_spell(k);
            if (o != nullptr && pick(*o)) out.push_back(k);
        }
        return out;
    };
    auto end_all = [&](const std::vector<std::uint16_t>& keys) {
        for (std::uint16_t k : keys) {
            finish_spell(k);
            end_spell(k);
        }
    };
    for (int g = 0; g < 2; ++g) {
        auto member = [&](std::uint16_t l) { return g == 0 ? in(kStackGroupA, l) : in(kStackGroupB, l); };
        if (!member(line)) continue;
        auto older = others([&](const RunningSpell& o) { return o.spell != 0 && member(o.line); });
        if (older.empty()) continue;
        const std::uint8_t v = stacking_verdict(key, spell, line, fig, older, 1, 1);
        if (v == 2) {
            end_all(older);
        } else if (v != 0 && v != 3) {
            return false;
        }
    }
    if (in(kSameLine, line)) {
        auto older = others([&](const RunningSpell& o) { return o.line == line; });
        const std::uint8_t v = stacking_verdict(key, spell, line, fig, older, 2, 2);
        if (v == 3) return true;
        if (v == 1) return false;
        end_all(older);
        if (const std::uint16_t partner = partner_line(line); partner != 0)
            end_all(others([&](const RunningSpell& o) { return o.line == partner; }));
        return true;
    }
    if (line == 218) {
        auto older = others([&](const RunningSpell& o) { return o.line == 218; });
        const std::uint8_t v = stacking_verdict(key, spell, line, fig, older, 2, 3);
        if (v == 1) return false;
        if (v == 0 || v == 3) return true;
        const SpellRecord* mine = spell_tables.spell(spell);
        const std::uint8_t level = mine ? mine->level() : std::uint8_t{0};
        for (std::uint16_t k : older) {
            const RunningSpell* o = running_spell(k);
            const SpellRecord* r = o ? spell_tables.spell(o->spell) : nullptr;
            if (r != nullptr && r->level() < level) end_all({k});
        }
        return true;
    }
    return true;
}

void World::report_spell_end(std::uint16_t /*key*/, std::uint8_t /*reason*/) {
    // The event list has no spell-end event yet; the scripts learn of ends through the hook.
}

void World::end_spell(std::uint16_t key) {
    if (spell_table.slots.empty()) return;
    if (const RunningSpell* s = running_spell(key); s != nullptr && s->job >= ModJobTable::kFirstCustom) {
        if (spell_table.ending.insert(key).second) {
            const SpellEnded ended = SpellHookTick::of(*s, tick);
            SpellOutcome outcome;
            with_spell_hook([&](SpellHook& hook) { outcome = hook.spell_ended(*this, ended); });
            apply_spell_outcome(key, std::move(outcome));
            spell_table.ending.erase(key);
        }
    }
    auto it = spell_table.slots.find(key);
    if (it != spell_table.slots.end()) {
        const RunningSpell removed = std::move(it->second);
        spell_table.slots.erase(it);
        if (removed.line == 86 || removed.line == 93)
            push_event(event::Stealth{removed.target.figure_id(), removed.spell, false});
    }
    spell_table.chains.erase(key);
    for (std::uint16_t fig : figures_of_spell(key)) {
        unlink_figure_from_spell(fig, key);
        if (!spell_table.lists.contains(fig)) clear_figure_bits(*this, fig, 0x20);
    }
}

void World::release_hold_flags(std::uint16_t key) {
    RunningSpell* s = running_spell(key);
    if (s == nullptr) return;
    s->flags &= static_cast<std::uint8_t>(~0x03u);
    const std::uint16_t t = s->target.figure_id();
    if (t != 0 && !other_holds(*this, t, key, 0x01)) clear_figure_bits(*this, t, 0x100);
}

void World::release_status_flags(std::uint16_t key) {
    release_hold_flags(key);
    RunningSpell* s = running_spell(key);
    if (s == nullptr) return;
    s->flags &= static_cast<std::uint8_t>(~0x04u);
    const std::uint16_t t = s->target.figure_id();
    if (t != 0 && !other_holds(*this, t, key, 0x04)) clear_figure_bits(*this, t, 0x40);
}

void World::undo_spell(std::uint16_t key) {
    const RunningSpell* found = running_spell(key);
    if (found == nullptr) return;
    const RunningSpell s = *found;
    const SpellJobParams* p = SpellJob::find(s.job);
    const SpellRecord* rec = spell_tables.spell(s.spell);
    const std::uint16_t target = s.target.figure_id();
    const auto var = [&](std::uint8_t k) {
        auto it = s.vars.find(k);
        return it == s.vars.end() ? std::uint32_t{0} : it->second;
    };
    const std::uint32_t kind = p == nullptr ? 0xFFFFFFFF : (p->kind <= 1 ? 29 : p->kind);
    switch (kind) {
        case 5:
        case 6:
            release_hold_flags(key);
            break;
        case 13:
            if (var(5) != 0 && target != 0 && rec != nullptr)
                apply_stat_changes(&s.vars, *rec, target, p->stats, p->negative != 0);
            break;
        case 14:
            if (var(5) != 0) apply_spell_stat_change(key, s.spell, p->stat_list, p->amount_index, p->negative != 0);
            break;
        case 20:
        case 29:
            drop_target_holds(key, p->status.status_mask, p->status.spell_flags);
            break;
        case 21:
        case 27:
            release_status_flags(key);
            break;
        case 22:
            drop_target_holds(key, 0x40, 0x06);
            break;
        case 26:
            end_aura_spell(key, s);
            break;
        case 28:
            release_spell_figures_control(key, true);
            break;
        case 31:
            release_spell_figures_control(key, false);
            break;
        case 32:
            if (p->byte(4) != 0) {
                release_spell_figures(key, true);
            } else {
                release_status_flags(key);
            }
            break;
        case 35:
        case 42:
            if (var(6) != 0) end_visual(var(6));
            break;
        case 40:
        case 41:
        case 56:
            if (target != 0) drop_spell_holds(key, target, 0x06);
            if (var(6) != 0) end_visual(var(6));
            break;
        case 49:
            // The feet of clay give the speed back to the living figures, then let them go.
            if (rec != nullptr) add_fight_cast_speed(key, rec->param(1));
            release_spell_figures(key, false);
            break;
        case 64:
            if (var(5) != 0 && target != 0 && rec != nullptr)
                add_agility_fight_speed(static_cast<std::int8_t>(rec->param(2) & 0xFF),
                                        static_cast<std::int8_t>(rec->param(3) & 0xFF), target);
            break;
        case 65:
            if (var(5) != 0 && target != 0 && rec != nullptr)
                lower_dexterity_fight_speed(static_cast<std::int8_t>(rec->param(2) & 0xFF),
                                            static_cast<std::int8_t>(rec->param(3) & 0xFF), target);
            break;
        case 68:
            if (var(5) != 0 && target != 0 && rec != nullptr) undo_mutation(s.vars, target);
            break;
        default:
            break;
    }
    end_spell_visuals(key);
}

void World::finish_spell(std::uint16_t key) {
    report_spell_end(key, 2);
    undo_spell(key);
}

void World::end_figure_spells(std::uint16_t fig) {
    for (std::uint16_t key : spells_of_figure(fig)) {
        const RunningSpell* s = running_spell(key);
        if (s == nullptr) continue;
        if (in(kKeptThroughDeath, s->line)) {
            unlink_figure_from_spell(fig, key);
            std::uint8_t bits = s->line == 215 ? 0x07 : s->line == 207 ? 0x05 : 0;
            if (bits != 0) {
                running_spell(key)->flags &= static_cast<std::uint8_t>(~bits);
                std::uint32_t clear = 0;
                for (auto [bit, status] : kHolds)
                    if ((bits & bit) != 0 && !other_holds(*this, fig, key, bit)) clear |= status;
                clear_figure_bits(*this, fig, clear);
            }
            continue;
        }
        report_spell_end(key, 1);
        undo_spell(key);
        end_spell(key);
    }
}

void World::hold_for_spell(std::uint16_t fig, std::uint16_t key) {
    link_figure_to_spell(fig, key);
    if (FigureRecord* f = figure(fig)) f->state_flags |= 0x20;
}

void World::drop_spell_holds(std::uint16_t key, std::uint16_t fig, std::uint8_t bits) {
    if (RunningSpell* s = running_spell(key)) s->flags &= static_cast<std::uint8_t>(~bits);
    std::uint32_t clear = 0;
    for (auto [bit, status] : kHolds)
        if ((bits & bit) != 0 && !other_holds(*this, fig, key, bit)) clear |= status;
    clear_figure_bits(*this, fig, clear);
}

void World::drop_target_holds(std::uint16_t key, std::uint32_t mask, std::uint8_t bits) {
    RunningSpell* s = running_spell(key);
    if (s == nullptr) return;
    s->flags &= static_cast<std::uint8_t>(~bits);
    const std::uint16_t fig = s->target.figure_id();
    if (fig == 0) return;
    std::uint32_t clear = 0;
    for (auto [bit, status] : kHolds)
        if ((bits & bit) != 0 && (mask & status) != 0 && !other_holds(*this, fig, key, bit)) clear |= status;
    clear_figure_bits(*this, fig, clear);
}

void World::release_spell_figures(std::uint16_t key, bool include_entranced) {
    for (std::uint16_t fig : figures_of_spell(key)) {
        if (!unlink_figure_from_spell(fig, key)) continue;
        std::uint32_t clear = 0;
        if (include_entranced && !other_holds(*this, fig, key, 0x01)) clear |= 0x100;
        if (!other_holds(*this, fig, key, 0x04)) clear |= 0x40;
        if (!spell_table.lists.contains(fig)) clear |= 0x20;
        clear_figure_bits(*this, fig, clear);
    }
}

void World::release_spell_figures_control(std::uint16_t key, bool include_entranced) {
    for (std::uint16_t fig : figures_of_spell(key)) {
        if (!unlink_figure_from_spell(fig, key)) continue;
        std::uint32_t clear = 0;
        if (include_entranced && !other_holds(*this, fig, key, 0x01)) clear |= 0x100;
        if (!other_holds(*this, fig, key, 0x04)) clear |= 0x40;
        clear_figure_bits(*this, fig, clear);
    }
}

std::uint8_t World::bump_spell_runs(std::uint16_t key) {
    RunningSpell* s = running_spell(key);
    if (s == nullptr) return 0;
    auto it = s->vars.find(5);
    const std::uint8_t runs = it == s->vars.end() ? 1 : static_cast<std::uint8_t>((it->second + 1) & 0xFF);
    s->vars.insert_or_assign(5, runs);
    return runs;
}

void World::set_spell_variable(std::uint16_t key, std::uint8_t var, std::uint32_t value) {
    if (RunningSpell* s = running_spell(key)) s->vars.insert_or_assign(var, value);
}

void World::end_hold_spell(std::uint16_t key) {
    const RunningSpell* found = running_spell(key);
    if (found == nullptr) return;
    const RunningSpell s = *found;
    if (s.target.figure_id() != 0) drop_spell_holds(key, s.target.figure, 0x06);
    if (auto v = s.vars.find(6); v != s.vars.end() && v->second != 0) end_visual(v->second);
    end_spell(key);
}

void World::end_aura_spell(std::uint16_t key, const RunningSpell& s) {
    push_event(event::AuraRemove{key, s.spell, s.line, s.caster.figure_id(), s.target.figure_id()});
    if (s.caster.figure_id() != 0) clear_figure_bits(*this, s.caster.figure, 0x8000);
    if (auto v = s.vars.find(6); v != s.vars.end() && v->second != 0) end_visual(v->second);
}

void World::replace_running_aura(std::uint16_t fig, std::uint16_t spell) {
    const SpellRecord* rec = spell_tables.spell(spell);
    const std::uint16_t line = rec ? rec->line : std::uint16_t{0};
    const FigureRecord* f = figure(fig);
    if (f == nullptr || (f->state_flags & 0x8000) == 0 || !spells::aura_line(line)) return;
    for (std::uint16_t key : spells_of_figure(fig)) {
        const RunningSpell* s = running_spell(key);
        if (s == nullptr || !spells::aura_line(s->line)) continue;
        report_spell_end(key, 2);
        undo_spell(key);
        end_spell(key);
        return;
    }
}

bool World::figure_has_spell_of_line(std::uint16_t fig, std::uint16_t line) const {
    return figure_spell_of_line(fig, line, 0) != 0;
}

std::uint16_t World::figure_spell_of_line(std::uint16_t fig, std::uint16_t line, std::uint16_t except) const {
    auto it = spell_table.lists.find(fig);
    if (it == spell_table.lists.end()) return 0;
    for (std::uint16_t k : it->second) {
        if (k == except) continue;
        const RunningSpell* s = running_spell(k);
        if (s != nullptr && s->line == line) return k;
    }
    return 0;
}

std::vector<std::pair<std::uint16_t, std::uint8_t>> World::figure_status_lines(std::uint16_t fig) const {
    std::vector<std::pair<std::uint16_t, std::uint8_t>> out;
    for (std::uint16_t k : spells_of_figure(fig)) {
        const RunningSpell* s = running_spell(k);
        if (s == nullptr) continue;
        const SpellLineRecord* l = spell_tables.line(s->line);
        const SpellRecord* r = spell_tables.spell(s->spell);
        if (l == nullptr || (l->flags & 0x10) == 0 || r == nullptr) continue;
        if (r->faction != 1 && r->faction != 2) continue;
        out.emplace_back(s->line, r->faction == 1 ? 1 : 0);
    }
    return out;
}

std::optional<std::pair<RunningSpell, SpellRecord>> World::load_figure_spell(std::uint16_t key, bool strict) {
    const RunningSpell* s = running_spell(key);
    if (s == nullptr) return std::nullopt;
    const FigureRecord* t = s->target.figure_id() != 0 ? figure(s->target.figure) : nullptr;
    bool ok = t != nullptr && spells::living(*t) && (!strict || figure::affectable(t->kind, t->job));
    const SpellRecord* rec = spell_tables.spell(s->spell);
    if (ok && rec != nullptr) return std::make_pair(*s, *rec);
    end_spell(key);
    return std::nullopt;
}

bool World::figure_rooted(std::uint16_t fig) const {
    const FigureRecord* f = figure(fig);
    if (f == nullptr || (f->state_flags & 0x20) == 0) return false;
    return figure_has_spell_of_line(fig, 189) || figure_has_spell_of_line(fig, 187) ||
           figure_has_spell_of_line(fig, 210);
}

bool World::figure_in_amok(std::uint16_t fig) const {
    const FigureRecord* f = figure(fig);
    return f != nullptr && (f->state_flags & 0x40) != 0 && figure_has_spell_of_line(fig, 79);
}

bool World::figure_veiled(std::uint16_t fig) const {
    return figure_has_spell_of_line(fig, 86) || figure_has_spell_of_line(fig, 93);
}

std::uint32_t World::start_spell_visual(std::uint16_t effect, const RunningSpell& spell, std::uint16_t fig,
                                        std::uint32_t duration) {
    VisualEffect e;
    e.kind = effect;
    const SpellRecord* rec = spell_tables.spell(spell.spell);
    e.line = rec ? rec->line : std::uint16_t{0};
    e.spell = spell.spell;
    e.slot = spell.key;
    if (spell.caster.figure_id() != 0) e.source = effect_target::Figure{spell.caster.figure};
    if (fig != 0 && spell.target.figure_id() != 0) {
        e.target = effect_target::Figure{fig};
    } else if (spell.target.figure_id() != 0) {
        e.target = effect_target::Figure{spell.target.figure};
    } else if (spell.target.tag == 2 || spell.target.tag == 4 || spell.target.tag == 5) {
        e.target = effect_target::AtCell{Cell{spell.target.x, spell.target.y}};
    }
    e.start = tick;
    e.length = duration;
    return visual_effects.add(e);
}

void World::push_spell_output4(std::uint8_t flag, std::uint16_t a, std::uint16_t b, std::uint16_t c,
                               std::uint16_t d) {
    combat_events.push_back(combat::SpellResolved{a, b, c, flag != 0, d});
}

void World::trace_spell(std::uint16_t spell, std::uint16_t line, std::uint16_t fig, std::string_view what,
                        std::int64_t value, std::string_view source) {
    if (spell_table.notes_on != 1) return;
    spell_table.notes.push_back(SpellTraceEntry{what, source, tick, value, spell, line, fig});
}

void World::set_spell_trace(bool on) {
    spell_table.notes_on = on ? 1 : 0;
    if (on) spell_table.notes.clear();
}

}  // namespace ks::game
