// The per-tick pump of the NPC state machines (see pump.hpp): its seven phases, the actions it
// carries out itself (cutscenes, camera scripts, cutscene texts, facing, effects, stops, fog
// reveals), effect upkeep and the census lines of the pump profile.
#include "ks/scriptapi/pump/pump.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "ks/game/figures/script_figure_ops.hpp"
#include "ks/game/world/world.hpp"
#include "ks/scriptapi/pump/profile.hpp"
#include "ks/scriptapi/runtime/runtime.hpp"
#include "node_args.hpp"

namespace ks::scriptapi {

using game::FigureRecord;
using game::World;

namespace {

// The talking bit that the speaker of a cutscene text carries while it speaks.
constexpr std::uint32_t kSpeakingFlag = 0x400000;

}  // namespace

void TakenRing::push(TakenTransition record) {
    if (entries_.size() >= kCapacity) {
        entries_.pop_front();
        ++dropped_;
    }
    entries_.push_back(std::move(record));
}

void expire_entries(std::vector<EffectEntry>& entries, std::uint64_t tick) {
    std::erase_if(entries, [tick](const EffectEntry& e) {
        return (e.end && tick >= *e.end) || (e.stop && tick >= *e.stop + 30);
    });
}

bool PumpState::has_live_entry(std::uint16_t figure, std::string_view name, std::uint64_t tick) const {
    auto it = effects_by_figure.find(figure);
    if (it == effects_by_figure.end()) return false;
    for (const EffectEntry& e : it->second)
        if (e.name == name && !e.stop && (!e.end || *e.end > tick)) return true;
    return false;
}

void PumpState::prune_effects(std::uint64_t tick) {
    auto prune = [tick](auto& map) {
        for (auto it = map.begin(); it != map.end();) {
            expire_entries(it->second, tick);
            it = it->second.empty() ? map.erase(it) : std::next(it);
        }
    };
    prune(effects_by_figure);
    prune(effects_by_npc);
    prune(effects_by_cell);
}

namespace pump {

std::optional<std::uint16_t> figure_of(const World& world, double number) {
    if (!(number != 0) || std::isnan(number)) return game::script_ops::player_hero(world);
    const std::uint32_t npc = static_cast<std::uint32_t>(args::clamp_to(number, 4294967295.0));
    if (npc == 0) return std::nullopt;
    return world.find_figure_by_npc_id(npc);
}

namespace {

struct FigureSets {
    std::set<std::uint16_t> dead;
    std::set<std::uint16_t> living;
};

FigureSets figure_sets(const World& world) {
    FigureSets s;
    for (const auto& [id, f] : world.figures) {
        if (f.removed()) continue;
        if (f.dead())
            s.dead.insert(s.dead.end(), id);
        else
            s.living.insert(s.living.end(), id);
    }
    return s;
}

void set_speaking_bit(World& world, std::uint16_t figure, bool on) {
    FigureRecord* f = world.figure(figure);
    if (f == nullptr) return;
    if (on)
        f->state_flags |= kSpeakingFlag;
    else
        f->state_flags &= ~kSpeakingFlag;
}

std::uint8_t direction_to(game::Cell from, game::Cell to) {
    const int dx = (to.x > from.x) - (to.x < from.x);
    const int dy = (to.y > from.y) - (to.y < from.y);
    // Codes 0..7 clockwise from north (y decreasing).
    static constexpr std::uint8_t kCodes[3][3] = {{7, 6, 5}, {0, 0, 4}, {1, 2, 3}};
    return kCodes[dy + 1][dx + 1];
}

// Whether the action was one the pump carries out itself.
bool pump_action(PumpState& s, const ScriptNode& node, World& world, std::uint64_t tick,
                 const SpeechLength& speech) {
    const std::string_view cls = node.class_name;
    const auto& a = node.arguments;
    auto target_effects = [&]() -> std::vector<EffectEntry>* {
        if (args::is(a, 0, 4) || args::is(a, 0, 5))
            return &s.effects_by_cell[{args::u16(a, 2), args::u16(a, 3)}];
        if (auto id = figure_of(world, args::number(a, 1).value_or(0))) return &s.effects_by_figure[*id];
        return &s.effects_by_npc[args::u32(a, 1)];
    };
    if (cls == "CGdsCutScene") {
        if (args::is_set(a, 0)) {
            if (!s.cutscene_since) s.cutscene_since = tick;
            s.cutscene_events.push_back(CutsceneEvent{CutsceneEvent::Kind::Start, tick, {}, {}});
        } else {
            s.cutscene_since.reset();
            s.cutscene_actors.clear();
            s.cutscene_actor_figures.clear();
            s.cutscene_events.push_back(CutsceneEvent{CutsceneEvent::Kind::Stop, tick, {}, {}});
        }
        return true;
    }
    if (cls == "CGdsExecuteCameraScript") {
        std::string script = args::text_or_empty(a, 0);
        s.camera_script = std::pair{script, tick};
        s.cutscene_events.push_back(CutsceneEvent{CutsceneEvent::Kind::CameraScript, tick, std::move(script), {}});
        return true;
    }
    if (cls == "CGdsCutSceneText") {
        const std::uint32_t npc = args::u32(a, 0);
        const auto speaker = figure_of(world, static_cast<double>(npc));
        CutsceneText text;
        text.text = args::text_or_empty(a, 1);
        text.second = args::text_or_empty(a, 2);
        text.extra = args::u32(a, 3);
        const std::uint64_t duration = speech ? speech(text.text, npc == 0) : 0;
        text.start = tick;
        text.end = tick + 5 + duration;
        if (s.speaking) {
            set_speaking_bit(world, s.speaking->first, false);
            s.speaking.reset();
        }
        if (speaker) {
            set_speaking_bit(world, *speaker, true);
            s.speaking = std::pair{*speaker, text.end};
        }
        text.speaker_found = speaker ? 1 : 0;
        text.speaker = speaker.value_or(0);
        text.npc = npc;
        s.cutscene_text = text;
        s.cutscene_events.push_back(CutsceneEvent{CutsceneEvent::Kind::Text, tick, {}, std::move(text)});
        return true;
    }
    if (cls == "CGdsSetDirection") {
        const auto id = figure_of(world, args::number(a, 1).value_or(0));
        if (!id) return true;
        FigureRecord& f = *world.figure(*id);
        if (args::is(a, 0, 1)) {
            const auto other = figure_of(world, args::number(a, 2).value_or(0));
            if (other && world.figure(*other)->cell != f.cell) f.facing = direction_to(f.cell, world.figure(*other)->cell);
        } else {
            f.facing = static_cast<std::uint8_t>(args::u8(a, 3) & 7);
        }
        return true;
    }
    if (cls == "CGdsSetEffect") {
        const std::uint32_t effect = args::u32(a, 4);
        auto n = s.effect_names.find(effect);
        const std::uint64_t ms = args::u64(a, 5);
        EffectEntry e;
        if (ms != 0) e.end = tick + (ms / 100 + (ms % 100 != 0 ? 1 : 0));
        e.name = n != s.effect_names.end() ? n->second : std::to_string(effect);
        e.start = tick;
        e.effect = effect;
        target_effects()->push_back(std::move(e));
        return true;
    }
    if (cls == "CGdsStopEffect") {
        if (args::is(a, 0, 4) || args::is(a, 0, 5)) {
            if (auto it = s.effects_by_cell.find({args::u16(a, 2), args::u16(a, 3)}); it != s.effects_by_cell.end())
                it->second.clear();
        } else if (auto id = figure_of(world, args::number(a, 1).value_or(0))) {
            if (auto it = s.effects_by_figure.find(*id); it != s.effects_by_figure.end()) it->second.clear();
        } else if (auto it = s.effects_by_npc.find(args::u32(a, 1)); it != s.effects_by_npc.end()) {
            it->second.clear();
        }
        return true;
    }
    if (cls == "CGdsFigureStop") {
        const auto id = figure_of(world, args::number(a, 0).value_or(0));
        if (!id) return true;
        FigureRecord& f = *world.figure(*id);
        if (f.removed() || f.dead()) return true;
        f.walk_to = f.cell;
        f.manual.reset();
        f.path.reset();
        f.queued_jobs.clear();
        f.job_flags &= static_cast<std::uint16_t>(~0x4u);
        world.stop_figure(*id);
        return true;
    }
    if (cls == "CGdsRevealUnExplored") {
        ScriptOutput o;
        o.kind = ScriptOutput::Kind::Reveal;
        o.a = args::u16(a, 0);
        o.b = args::u16(a, 1);
        o.c = args::u16(a, 2);
        s.outputs.push_back(o);
        return true;
    }
    return false;
}

std::string machine_label(const ScriptGraph& g, std::uint64_t m) {
    const auto& st = g.machines[m].initial_state;
    const std::string_view name = st && *st < g.states.size() ? std::string_view(g.states[*st].name) : std::string_view();
    return fmt::format("m{}/npc{}/{}", m, g.machines[m].npc_id, name);
}

}  // namespace

std::pair<std::string, std::string> census_lines(const ScriptGraph& g) {
    std::map<std::string_view, std::array<std::uint64_t, 3>> classes;
    for (const ScriptNode& n : g.nodes) {
        auto& row = classes[n.class_name];
        ++row[0];
        if (!n.interval)
            ++row[1];
        else if (*n.interval != NodeTraits::of(n.class_name).interval)
            ++row[2];
    }
    std::string line = "pump census (class: nodes / without interval -> default / with another):";
    for (const auto& [name, row] : classes) {
        if (row[1] == 0 && row[2] == 0) continue;
        line += fmt::format(" {} {}/{} -> {}", name, row[0], row[1], NodeTraits::of(name).interval);
        if (row[2] != 0) line += fmt::format(" ({} set by a script)", row[2]);
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> weights;  // (weight, machine)
    for (std::uint64_t m = 0; m < g.machines.size(); ++m) {
        const auto& st = g.machines[m].initial_state;
        if (!st || *st >= g.states.size()) continue;
        std::uint64_t w = 0;
        for (std::uint64_t t : g.states[*st].transitions)
            if (t < g.transitions.size() && g.transitions[t].removed == 0) w += g.transitions[t].conditions.size();
        weights.emplace_back(w, m);
    }
    std::stable_sort(weights.begin(), weights.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::vector<std::string> worst;
    for (std::size_t i = 0; i < weights.size() && i < 8; ++i) worst.push_back(machine_label(g, weights[i].second));
    return {line, fmt::format("pump census: {} machines, {} nodes, {} transitions; worst: {}", g.machines.size(),
                              g.nodes.size(), g.transitions.size(), fmt::join(worst, " | "))};
}

namespace {

bool& census_written() {
    thread_local bool written = false;
    return written;
}

bool is_store_action(std::string_view c) {
    return c == "CGdsDbVariableSet" || c == "CGdsDbSetTimestamp" || c == "CGdsDbVariableReset" ||
           c == "CGdsDbVariableModify";
}

}  // namespace

void tick(PumpState& s, ScriptRuntime& rt, World& world, const ItemQuery& items, const SpeechLength& speech) {
    const bool profile = plap::profile_enabled();
    plap::start_pump();
    auto mark = [profile](std::string_view label) {
        if (profile) plap::lap(label);
    };
    const std::uint64_t tick = world.tick;

    // head
    s.now = tick;
    if (!s.first_tick) s.first_tick = tick;
    if (!s.dead_figures) s.dead_figures = figure_sets(world).dead;
    mark("head");

    // record_npcs
    for (const auto& [id, f] : world.figures) {
        if (f.removed() || f.npc == 0) continue;
        auto [it, fresh] = s.npc_homes.try_emplace(f.npc);
        if (fresh) {
            it->second.x = f.cell.x;
            it->second.y = f.cell.y;
            it->second.party = f.owner;
        }
        it->second.unit = f.unit;
        it->second.clan = f.clan;
        it->second.race = f.race;
    }
    mark("record_npcs");

    // apply_due
    {
        std::vector<DueAction> now_due;
        std::vector<DueAction> later;
        for (DueAction& d : s.due) (d.due <= tick ? now_due : later).push_back(d);
        s.due = std::move(later);
        for (const DueAction& d : now_due) {
            if (d.node >= rt.nodes.size()) continue;
            const ScriptNode node = rt.nodes[d.node].clone();
            const std::size_t events_before = s.cutscene_events.size();
            if (!pump_action(s, node, world, tick, speech))
                s.apply_action(node, d.npc, rt.variables, rt.census, world, tick);
            if (s.cutscene_events.size() > events_before &&
                s.cutscene_events.back().kind == CutsceneEvent::Kind::Start) {
                s.cutscene_actors = cutscene::find_actors(rt, d.node);
                s.cutscene_actor_figures.clear();
                for (std::uint32_t npc : s.cutscene_actors)
                    if (npc != 0)
                        if (auto f = world.find_figure_by_npc_id(npc)) s.cutscene_actor_figures.emplace_back(npc, *f);
            }
        }
        std::vector<OwnerRestore> restores_now;
        std::vector<OwnerRestore> restores_later;
        for (OwnerRestore& r : s.owner_restores) (r.due <= tick ? restores_now : restores_later).push_back(r);
        s.owner_restores = std::move(restores_later);
        for (const OwnerRestore& r : restores_now) {
            auto home = s.npc_homes.find(r.npc);
            const std::uint16_t party = home != s.npc_homes.end() ? home->second.party : std::uint16_t{0};
            const auto id = world.find_figure_by_npc_id(r.npc);
            if (!id) continue;
            FigureRecord& f = *world.figure(*id);
            if (f.owner != party && !f.removed() && !f.dead()) {
                f.owner = party;
                f.clan = party != 0 ? std::uint8_t{28} : std::uint8_t{0};
            }
        }
    }
    mark("apply_due");

    // figure_events
    {
        FigureSets now = figure_sets(world);
        if (s.living_figures) {
            for (std::uint16_t id : now.living)
                if (!s.living_figures->contains(id))
                    if (const FigureRecord* f = world.figure(id); f && f->npc != 0)
                        s.appeared_npcs.push_back(AppearedNpc{f->npc, f->cell.x, f->cell.y});
        }
        s.living_figures = std::move(now.living);
        std::vector<std::uint32_t> deaths;
        for (const AnnouncedDeath& d : s.announced_deaths) deaths.push_back(d.npc);
        const std::vector<AnnouncedDeath> announced = std::move(s.announced_deaths);
        s.announced_deaths.clear();
        if (s.dead_figures) {
            for (std::uint16_t id : now.dead) {
                if (s.dead_figures->contains(id)) continue;
                if (std::any_of(announced.begin(), announced.end(), [id](const AnnouncedDeath& d) { return d.figure == id; }))
                    continue;
                if (const FigureRecord* f = world.figure(id)) deaths.push_back(f->npc);
            }
        }
        s.dead_figures = std::move(now.dead);
        for (std::uint32_t npc : deaths) {
            for (std::uint64_t m = 0; m < rt.machines.size(); ++m) deliver_event(rt, m, npc, 3, 0, tick);
            s.dead_npcs.push_back(npc);
        }
    }
    mark("figure_events");

    // pre
    if (s.recheck_after_load != 0) {
        s.recheck_after_load = 0;
        for (std::uint64_t m = 0; m < rt.machines.size(); ++m) {
            const std::uint32_t npc = rt.machines[m].npc_id;
            if (npc != 0 && s.npc_homes.contains(npc) && !world.find_figure_by_npc_id(npc))
                deliver_event(rt, m, npc, 3, 0, tick);
        }
    }
    if (s.speaking && tick >= s.speaking->second) {
        set_speaking_bit(world, s.speaking->first, false);
        s.speaking.reset();
    }
    s.prune_effects(tick);
    ConditionContext context;
    context.world = &world;
    context.variables = &rt.variables;
    context.items = &items;
    context.tick = tick;
    context.text_end = s.cutscene_text ? s.cutscene_text->end : 0;
    s.value_store.apply_due(tick);

    if (tick >= 2) {
        mark("pre");
        if (profile && !census_written()) {
            census_written() = true;
            const auto [classes, machines] = census_lines(rt);
            std::fprintf(stderr, "%s\n%s\n", classes.c_str(), machines.c_str());
        }

        // pre_pass
        for (std::uint64_t m = 0; m < rt.machines.size(); ++m) {
            const auto& st = rt.machines[m].initial_state;
            if (!st || *st >= rt.states.size()) continue;
            for (std::uint64_t t : rt.states[*st].transitions) {
                if (t >= rt.transitions.size() || rt.transitions[t].removed != 0) continue;
                for (std::uint64_t c : rt.transitions[t].conditions)
                    conditions::prepare(rt.nodes, c, s.value_store, context, rt.census);
            }
        }
        mark("pre_pass");

        // evaluate
        InterfaceFacts facts = std::exchange(s.interface_facts, InterfaceFacts{});
        context.facts = &facts;
        const std::uint64_t machine_count = rt.machines.size();
        for (std::uint64_t m = 0; m < machine_count; ++m) {
            const auto started = std::chrono::steady_clock::now();
            const auto st = rt.machines[m].initial_state;
            if (st && *st < rt.states.size()) {
                const std::uint32_t npc = rt.machines[m].npc_id;
                const std::vector<std::uint64_t> transitions = rt.states[*st].transitions;
                for (std::uint64_t t : transitions) {
                    if (t >= rt.transitions.size() || rt.transitions[t].removed != 0) continue;
                    const std::vector<std::uint64_t> conds = rt.transitions[t].conditions;
                    bool event_seen = false;
                    bool all = true;
                    bool untouched = false;
                    for (std::uint64_t c : conds) {
                        const bool fresh = event_seen;
                        if (c < rt.nodes.size() && rt.nodes[c].traits.category == NodeTraits::Event) event_seen = true;
                        if (conditions::evaluate(rt.nodes, c, context, fresh, rt.census, s.value_store)) continue;
                        all = false;
                        untouched = !fresh && conditions::awaits_answer(rt.nodes, c, tick);
                        break;
                    }
                    if (!all && untouched) continue;
                    if (!conds.empty()) {
                        for (std::uint64_t c : conds) conditions::reset_timers(rt.nodes, c);
                        for (std::uint64_t c : conds) conditions::clear_fired(rt.nodes, c);
                    }
                    if (!all) continue;

                    // Take the transition.
                    const TransitionRecord tr = rt.transitions[t];
                    const std::uint64_t target = tr.to;
                    const std::string target_name = target < rt.states.size() ? rt.states[target].name : std::string();
                    if (npc != 0 && target_name.find("OnIdleGoHomeState") != std::string::npos) {
                        const bool changes_owner = std::any_of(tr.actions.begin(), tr.actions.end(), [&](std::uint64_t n) {
                            return n < rt.nodes.size() && rt.nodes[n].class_name == "CGdsFigureChangeOwner";
                        });
                        if (!changes_owner) s.owner_restores.push_back(OwnerRestore{tick + 1, npc});
                    }
                    for (std::uint64_t n : tr.actions) {
                        if (n >= rt.nodes.size()) continue;
                        const ScriptNode& action = rt.nodes[n];
                        const std::string_view cls = action.class_name;
                        if (cls == "CGdsRemoveTransition") {
                            const std::string name = args::text_or_empty(action.arguments, 1);
                            for (std::uint64_t owned : rt.machines[m].states) {
                                if (owned >= rt.states.size()) continue;
                                for (std::uint64_t ot : rt.states[owned].transitions)
                                    if (ot < rt.transitions.size() && rt.transitions[ot].name == name)
                                        rt.transitions[ot].removed = 1;
                            }
                            continue;
                        }
                        if ((cls == "CGdsQuestBegin" || cls == "CGdsQuestSolve" || cls == "CGdsQuestChangeState") &&
                            args::number(action.arguments, 0))
                            s.value_store.forget_quest(args::u32(action.arguments, 0));
                        if (is_store_action(cls))
                            if (const std::string* name = args::text(action.arguments, 0))
                                s.value_store.forget_variable(args::is(action.arguments, 1, 1) ? 2 : 0, *name);
                        s.due.push_back(DueAction{tick + 1, n, npc});
                    }
                    for (std::uint64_t c : tr.conditions) conditions::clear_fired(rt.nodes, c);
                    if (*st != target) {
                        conditions::clear_state_fired(rt, *st);
                        conditions::clear_state_fired(rt, target);
                    }
                    rt.machines[m].initial_state = target;
                    for (std::uint32_t dead : s.dead_npcs)
                        if (dead != 0) deliver_event(rt, m, dead, 3, 0, tick);
                    s.transitions_taken.push(TakenTransition{tr.name, target_name, tick, npc});
                    break;
                }
            }
            if (profile)
                plap::add(machine_label(rt, m), std::chrono::duration<double, std::milli>(
                                                    std::chrono::steady_clock::now() - started)
                                                    .count());
        }
        context.facts = nullptr;
        s.interface_facts = std::move(facts);
        mark("evaluate");

        // Same-tick walking: the walks of the transitions taken now start in this tick.
        std::vector<DueAction> walks;
        std::vector<DueAction> rest;
        for (const DueAction& d : s.due)
            (d.due == tick + 1 && d.node < rt.nodes.size() && rt.nodes[d.node].class_name == "CGdsFigureGoto" ? walks
                                                                                                                : rest)
                .push_back(d);
        s.due = std::move(rest);
        for (const DueAction& d : walks) {
            const ScriptNode node = rt.nodes[d.node].clone();
            s.apply_action(node, d.npc, rt.variables, rt.census, world, tick);
        }
    }

    // tail
    std::erase_if(rt.fired_nodes,
                  [&](std::uint64_t i) { return i >= rt.nodes.size() || !rt.nodes[i].event_mark.has_value(); });
    s.dead_npcs.clear();
    if (profile) plap::finish_pump();
}

}  // namespace pump
}  // namespace ks::scriptapi
