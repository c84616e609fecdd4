// The state-machine actions that the pump hands to `PumpState::apply_action`: changes of the
// world (figures, map objects, money, items), of the script variables and quest states, and of
// the pump's own queues (outputs, figure events, talk requests, refusals, effect entries).
// Selected by the exact class name; an unknown one is counted as unevaluated.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ks/game/figures/script_figure_ops.hpp"
#include "ks/game/world/world.hpp"
#include "ks/scriptapi/pump/pump.hpp"
#include "node_args.hpp"

namespace ks::scriptapi {

using game::FigureRecord;
using game::World;

namespace {

constexpr std::uint32_t kDialogFlag = 0x400;
constexpr std::uint32_t kDialogMarked = 0x800000;
constexpr std::uint32_t kTalkingFlag = 0x400000;
constexpr std::uint32_t kFrozenFlag = 0x100;

std::uint16_t player_party(const World& world) {
    const auto hero = game::script_ops::player_hero(world);
    return hero ? world.figure(*hero)->owner : std::uint16_t{1};
}

std::optional<std::uint16_t> figure_arg(const World& world, const std::vector<NodeArg>& a, std::size_t i) {
    return pump::figure_of(world, args::number(a, i).value_or(0));
}

std::uint32_t scatter_next(std::uint32_t s) { return ((s * 1103515245u + 12345678u) >> 16) & 0x7FFF; }

std::uint64_t xorshift(std::uint64_t x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

void variable_action(std::string_view cls, const std::vector<NodeArg>& a, VariableStore& vars, World& world,
                     std::uint64_t tick) {
    const std::string* name = args::text(a, 0);
    if (name == nullptr) return;
    const VarScope scope = args::is(a, 1, 1) ? VarScope::Current : VarScope::Global;
    if (cls == "CGdsDbVariableSet") {
        const NodeArg* v = args::at(a, 2);
        VarValue value = std::int64_t{0};
        if (v) {
            if (const auto* s = std::get_if<std::string>(v)) value = *s;
            if (const auto* d = std::get_if<double>(v)) value = args::i64_of(*d);
        }
        vars.set(scope, 0, *name, std::move(value));
    } else if (cls == "CGdsDbVariableReset") {
        vars.remove(scope, 0, *name);
    } else if (cls == "CGdsDbSetTimestamp") {
        vars.set(scope, 0, *name, static_cast<std::int64_t>(tick == 0 ? 0 : tick - 1));
    } else if (cls == "CGdsDbVariableModify") {
        std::int64_t current = 0;
        if (const VarValue* v = vars.get(scope, 0, *name))
            if (const auto* i = std::get_if<std::int64_t>(v)) current = *i;
        std::int64_t next = current;
        const auto op = args::number(a, 2);
        if (args::is_integer(a, 2, 2)) {
            const std::uint16_t n = args::u16(a, 3);
            next = n == 0 ? 0 : world.rng.roll(n);
        } else if (args::is_integer(a, 2, 1)) {
            next = current == 0 ? 1 : 0;
        } else if (!op || args::is_integer(a, 2, 0)) {
            next = static_cast<std::int64_t>(static_cast<std::uint64_t>(current) +
                                             static_cast<std::uint64_t>(args::i64(a, 3)));
        }
        vars.set(scope, 0, *name, next);
    }
}

}  // namespace

void PumpState::apply_action(const ScriptNode& node, std::uint32_t npc, VariableStore& vars, CallCensus& census,
                             World& world, std::uint64_t tick) {
    if (census.trace) census.record_traced(node.class_name);
    const std::string_view cls = node.class_name;
    const auto& a = node.arguments;
    auto output = [&](ScriptOutput::Kind kind) -> ScriptOutput& {
        outputs.push_back(ScriptOutput{});
        outputs.back().kind = kind;
        return outputs.back();
    };
    auto figure_event = [&](std::uint16_t figure, std::uint8_t kind) {
        figure_events.push_back(FigureEvent{tick, figure, kind});
    };

    if (cls == "CGdsTalk") {
        if (node.message) talk_queue.push_back(TalkRequest{node.message, tick, npc});
    } else if (cls == "CGdsEndDialog") {
        talk_queue.push_back(TalkRequest{std::nullopt, tick, npc});
    } else if (cls == "CGdsKillNpc") {
        const auto id = figure_arg(world, a, 0);
        if (id) {
            const FigureRecord* f = world.figure(*id);
            if (f && !f->removed() && (f->state_flags & 0xA) == 0) world.apply_hit(0, *id, 32767);
        }
    } else if (cls == "CGdsEndGame") {
        output(ScriptOutput::Kind::EndGame);
    } else if (cls == "CGdsInfoText") {
        ScriptOutput& o = output(ScriptOutput::Kind::InfoText);
        o.text = args::text_or_empty(a, 0);
        o.second = args::text_or_empty(a, 1);
        o.a = args::u32(a, 2);
        o.flag = args::is_set(a, 3);
    } else if (cls == "CGdsLogString") {
        ScriptOutput& o = output(ScriptOutput::Kind::Log);
        o.text = args::text_or_empty(a, 1);
        o.a = args::u32(a, 0);
    } else if (cls == "CGdsSetObject") {
        const std::uint16_t x = args::u16(a, 0), y = args::u16(a, 1), kind = args::u16(a, 2);
        const bool remove = args::is_set(a, 4);
        if (!world.place_map_object(x, y, kind, args::u16(a, 3), remove, args::is_set(a, 5)))
            refusals.push_back(Refusal{
                npc, fmt::format("SetObject refused at ({}, {}) for kind {} ({}): the cell has no such object or the "
                                 "cell is taken",
                                 x, y, kind, remove ? "delete" : "place")});
        world.run_pending_kill();
    } else if (cls == "CGdsSpecialSetObject") {
        const std::size_t groups = node.numbers.size() / 4;
        std::vector<std::string> refused;
        for (std::size_t g = 0; g < groups; ++g) {
            std::uint16_t v[4];
            for (std::size_t k = 0; k < 4; ++k)
                v[k] = static_cast<std::uint16_t>(args::clamp_to(node.numbers[g * 4 + k], 65535.0));
            if (!world.place_map_object(v[0], v[1], v[2], v[3], false, false))
                refused.push_back(fmt::format("({}, {}, {})", v[0], v[1], v[2]));
        }
        if (!refused.empty())
            refusals.push_back(Refusal{npc, fmt::format("SpecialSetObject placed {} of {}: refused [{}]",
                                                        groups - refused.size(), groups, fmt::join(refused, ", "))});
    } else if (cls == "CGdsChangeObject") {
        const std::uint16_t x = args::u16(a, 0), y = args::u16(a, 1), kind = args::u16(a, 2);
        if (kind != 0 && !world.set_map_object_kind(x, y, kind, args::is_set(a, 4), args::u16(a, 3)))
            refusals.push_back(
                Refusal{npc, fmt::format("ChangeObject refused at ({}, {}): no changeable object for kind {}", x, y, kind)});
    } else if (cls == "CGdsQuestBegin") {
        quest_book.begin(vars.quest_states, args::u32(a, 0), args::is_set(a, 1));
    } else if (cls == "CGdsQuestSolve") {
        quest_book.solve(vars.quest_states, args::u32(a, 0), args::is_set(a, 1));
    } else if (cls == "CGdsQuestChangeState") {
        for (std::int64_t s = 1; s <= 3; ++s)
            if (args::is_integer(a, 1, s)) vars.set_state(args::u32(a, 0), static_cast<std::uint8_t>(s));
    } else if (cls == "CGdsTransferXP") {
        if (args::is_integer(a, 1, 2)) {
            const std::uint64_t amount = args::u64(a, 0);
            xp_total = amount > UINT64_MAX - xp_total ? UINT64_MAX : xp_total + amount;
        }
    } else if (cls == "CGdsTransferMoney") {
        const auto hero = game::script_ops::player_hero(world);
        if (hero) {
            const std::uint16_t party = world.figure(*hero)->owner;
            const std::uint32_t amount = args::u32(a, 0);
            const std::uint32_t purse = world.purse(party);
            if (args::is_integer(a, 1, 1)) {
                if (purse >= amount) world.set_purse(party, purse - amount);
            } else if (args::is_integer(a, 1, 2)) {
                world.set_purse(party, static_cast<std::uint32_t>(
                                           std::min<std::uint64_t>(std::uint64_t{purse} + amount, 0xFFFFFFFFu)));
            }
        }
    } else if (cls == "CGdsTransferResource") {
        if (args::number(a, 3)) {
            const std::int64_t mode = args::i64(a, 3);
            const auto row = args::number(a, 2);
            const std::uint64_t block = row && *row >= 1 ? 1 : 0;
            if (mode == 1 || mode == 2)
                world.change_owner_stock(player_party(world), block, args::u8(a, 0), args::u32(a, 1), mode == 2);
        }
    } else if (cls == "CGdsFigureCastSpell") {
        const auto caster = figure_arg(world, a, 0);
        if (!caster) return;
        const std::uint16_t spell = args::u16(a, 1);
        if (args::is_integer(a, 3, 4) || args::is_integer(a, 3, 5)) {
            world.order_cast_at_cell_unchecked(*caster, spell, args::u16(a, 4), args::u16(a, 5));
        } else if (const auto target = figure_arg(world, a, 2)) {
            world.order_cast_unchecked(*caster, spell, *target);
        }
    } else if (cls == "CGdsAttackWave") {
        ScriptOutput& o = output(ScriptOutput::Kind::AttackWave);
        o.a = args::u32(a, 0);
        o.b = args::u32(a, 1);
        o.c = args::u32(a, 2);
    } else if (cls == "CGdsAiChangeGoal") {
        ScriptOutput& o = output(ScriptOutput::Kind::AiChangeGoal);
        o.a = args::u32(a, 0);
        o.b = args::u32(a, 1);
    } else if (cls == "CGdsFigureGoto") {
        const auto id = figure_arg(world, a, 0);
        if (!id) return;
        const auto target = game::script_ops::walk_target_near(world, *id, args::u16(a, 1), args::u16(a, 2),
                                                               args::u16(a, 3));
        if (!target || world.figure(*id)->cell == *target) return;
        world.order_walk_to(*id, target->x, target->y, args::is(a, 5, 1) ? 1 : 0);
        FigureRecord* f = world.figure(*id);
        if (f == nullptr) return;
        f->move_mode |= 0x2;
        f->byte_after_move_mode = args::is_integer(a, 4, 2) ? 2 : (args::is_integer(a, 4, 1) ? 1 : 0);
        figure_event(*id, FigureEvent::WalkOrdered);
    } else if (cls == "CGdsFigureSpawn") {
        spawn_scatter = scatter_next(spawn_scatter);
        const std::uint16_t r = args::u16(a, 5);
        std::int32_t dx = 0, dy = 0;
        if (r != 0) {
            std::uint32_t t = spawn_scatter + static_cast<std::uint32_t>(tick == 0 ? 0 : tick - 1);
            for (int k = 0; k < 6; ++k) t = scatter_next(t);
            const std::uint32_t b = scatter_next(t);
            dx = static_cast<std::int32_t>(t % (2u * r));
            dy = static_cast<std::int32_t>(b % (2u * r));
            if (dx >= 1 && dx <= r) dx = -dx;
            if (dy >= 1 && dy <= r) dy = -dy;
        }
        const std::uint32_t spawn_npc = args::u32(a, 0);
        std::uint16_t chosen = 0;
        if (!node.numbers.empty()) {
            spawn_pick = xorshift(spawn_pick);
            chosen = static_cast<std::uint16_t>(args::clamp_to(node.numbers[spawn_pick % node.numbers.size()], 65535.0));
        }
        const NpcHome* home = nullptr;
        if (spawn_npc != 0)
            if (auto it = npc_homes.find(spawn_npc); it != npc_homes.end()) home = &it->second;
        const FigureRecord* stored = nullptr;
        if (spawn_npc != 0)
            if (auto it = vanished_figures.find(spawn_npc); it != vanished_figures.end()) stored = &it->second;
        std::uint16_t unit = 0;
        if (chosen != 0) {
            unit = chosen;
            stored = nullptr;
        } else if (stored == nullptr) {
            if (home == nullptr || home->unit == 0) return;
            unit = home->unit;
        }
        std::uint16_t x = 0, y = 0;
        bool anchored = false;
        if (args::is(a, 3, 1)) {
            if (auto anchor = figure_arg(world, a, 4)) {
                x = world.figure(*anchor)->cell.x;
                y = world.figure(*anchor)->cell.y;
                anchored = true;
            }
        }
        if (!anchored) {
            x = args::u16(a, 1);
            y = args::u16(a, 2);
            if ((x == 0 || y == 0) && home) {
                x = home->x;
                y = home->y;
            }
        }
        if (r != 0) {
            const std::int32_t nx = std::int32_t{x} + dx, ny = std::int32_t{y} + dy;
            if (nx >= 0 && nx <= 65535 && ny >= 0 && ny <= 65535 &&
                world.grid.sector(static_cast<std::uint16_t>(nx), static_cast<std::uint16_t>(ny)) ==
                    world.grid.sector(x, y)) {
                x = static_cast<std::uint16_t>(nx);
                y = static_cast<std::uint16_t>(ny);
            }
        }
        const auto cell = world.find_free_cell_near(x, y, {});
        if (!cell) return;
        bool assignable = false;
        if (spawn_npc != 0) {
            const auto holder = world.find_figure_by_npc_id(spawn_npc);
            assignable = !holder || world.figure(*holder)->dead();
        }
        std::pair<bool, std::uint16_t> made{false, 0};
        if (stored == nullptr) {
            made = world.spawn_unit(unit, cell->x, cell->y, 0);
        } else {
            FigureRecord copy = *stored;
            made = world.spawn_unit(copy.unit, cell->x, cell->y, copy.owner);
            if (made.first) {
                copy.cell = *cell;
                copy.walk_to = *cell;
                copy.state_flags = (copy.state_flags & ~game::figure_flags::kDead) | game::figure_flags::kSpawned;
                copy.master = 0;
                copy.queued_jobs.clear();
                copy.path.reset();
                copy.manual.reset();
                copy.job_timer = 0;
                copy.job_carry = 0;
                *world.figure(made.second) = std::move(copy);
                world.stop_figure(made.second);
            }
        }
        if (!made.first) return;
        const std::uint16_t id = made.second;
        FigureRecord* f = world.figure(id);
        if (f == nullptr) return;
        if (args::is_set(a, 7))
            tracked_figures[id] = f->unit;
        else
            tracked_figures.erase(id);
        if (assignable) {
            const auto other = world.find_figure_by_npc_id(spawn_npc);
            f->npc = spawn_npc;
            if (other && *other != id && world.figure(*other)->dead()) world.figure(*other)->npc = 0;
        }
        const std::uint32_t effect = args::u32(a, 8);
        if (effect != 0) {
            const std::uint64_t duration = args::u64(a, 9);
            auto n = effect_names.find(effect);
            effects_by_figure[id].push_back(
                EffectEntry{duration != 0 ? std::optional<std::uint64_t>(tick + duration) : std::nullopt, std::nullopt,
                            n != effect_names.end() ? n->second : std::to_string(effect), tick, effect});
        }
        figure_event(id, FigureEvent::Spawned);
    } else if (cls == "CGdsFigureVanish") {
        const auto id = figure_arg(world, a, 0);
        if (!id) return;
        const FigureRecord& f = *world.figure(*id);
        vanished_figures.insert_or_assign(args::u32(a, 0), f);
        if (!f.dead()) announced_deaths.push_back(AnnouncedDeath{*id, f.npc});
        world.kill_figure(*id);
        figure_event(*id, FigureEvent::Vanished);
    } else if (cls == "CGdsFigureFollow") {
        const auto follower = figure_arg(world, a, 0);
        if (!follower) return;
        if (args::is_set(a, 2)) {
            const auto leader = figure_arg(world, a, 1);
            world.set_master(*follower, leader.has_value(), leader.value_or(0));
        } else {
            world.set_master(*follower, false, 0);
        }
    } else if (cls == "CGdsFigureSetVIP") {
        if (const auto id = figure_arg(world, a, 0)) world.set_figure_excluded(*id, args::is_set(a, 1));
    } else if (cls == "CGdsFigureAttack") {
        const auto attacker = figure_arg(world, a, 0);
        const auto target = attacker ? figure_arg(world, a, 1) : std::nullopt;
        if (attacker && target) world.order_attack(*attacker, *target);
    } else if (cls == "CGdsFigureSetHealth") {
        // Clamped rather than wrapped: an amount above the maximum gives the maximum, a drain
        // stops at 0.
        if (const auto id = figure_arg(world, a, 0)) world.set_figure_life(*id, args::u16(a, 1), args::u32(a, 2) != 0);
    } else if (cls == "CGdsFigureSetMana") {
        if (const auto id = figure_arg(world, a, 0))
            game::script_ops::set_figure_mana(world, *id, args::u16(a, 1), args::is_set(a, 2));
    } else if (cls == "CGdsFigureChangeRace") {
        if (const auto id = figure_arg(world, a, 0)) world.set_figure_race(*id, args::u8(a, 1));
    } else if (cls == "CGdsFigureChangeUnit") {
        if (const auto id = figure_arg(world, a, 0))
            game::script_ops::change_unit(world, *id, args::u16(a, 1), args::is_set(a, 2));
    } else if (cls == "CGdsFigureChangeOwner") {
        if (const auto id = figure_arg(world, a, 0)) game::script_ops::change_owner(world, *id, args::u16(a, 1));
    } else if (cls == "CGdsFigureChangeEquip") {
        const auto slot = static_cast<std::uint8_t>(std::min<std::uint32_t>(args::u32(a, 1), 15));
        if (const auto id = figure_arg(world, a, 0))
            game::script_ops::change_equipment(world, *id, slot, args::u16(a, 2));
    } else if (cls == "CGdsFigureHoldPosition") {
        if (const auto id = figure_arg(world, a, 0)) game::script_ops::hold_position(world, *id, args::is_set(a, 1));
    } else if (cls == "CGdsAvatarTeleport") {
        const std::uint16_t x = args::u16(a, 0), y = args::u16(a, 1);
        if (x == 0 && y == 0) return;
        if (const auto hero = game::script_ops::player_hero(world)) game::script_ops::teleport(world, *hero, x, y);
    } else if (cls == "CGdsFigureSetDialogFlag" || cls == "CGdsFigureClearDialogFlag") {
        const bool set = cls == "CGdsFigureSetDialogFlag";
        const auto id = figure_arg(world, a, 0);
        if (!id) return;
        FigureRecord& f = *world.figure(*id);
        if (set) {
            f.state_flags |= kDialogFlag;
            if (args::is_set(a, 1))
                f.state_flags |= kDialogMarked;
            else
                f.state_flags &= ~kDialogMarked;
            figure_event(*id, FigureEvent::DialogSet);
        } else {
            f.state_flags &= ~kDialogFlag;
            figure_event(*id, FigureEvent::DialogCleared);
        }
    } else if (cls == "CGdsFigureSetTalkingFlag") {
        if (const auto id = figure_arg(world, a, 0)) {
            FigureRecord& f = *world.figure(*id);
            if (args::is_set(a, 1))
                f.state_flags |= kTalkingFlag;
            else
                f.state_flags &= ~kTalkingFlag;
        }
    } else if (cls == "CGdsFigureSetFreezeFlag") {
        if (const auto id = figure_arg(world, a, 0)) {
            FigureRecord& f = *world.figure(*id);
            if (!f.removed() && (f.state_flags & 0xA) == 0) {
                if (args::is_set(a, 1))
                    f.state_flags |= kFrozenFlag;
                else
                    f.state_flags &= ~kFrozenFlag;
            }
        }
    } else if (cls == "CGdsFigureSetAnimType") {
        ScriptOutput& o = output(ScriptOutput::Kind::AnimType);
        o.a = args::u32(a, 0);
        o.b = args::u32(a, 1);
    } else if (cls == "CGdsBuildingChangeRace") {
        world.set_building_race(args::u16(a, 0), args::u16(a, 1), args::u8(a, 2));
    } else if (cls == "CGdsChangeBuildingOwner") {
        world.change_building_owner(args::u16(a, 0), args::u16(a, 1), player_party(world));
    } else if (cls == "CGdsDbVariableSet" || cls == "CGdsDbVariableReset" || cls == "CGdsDbSetTimestamp" ||
               cls == "CGdsDbVariableModify") {
        variable_action(cls, a, vars, world, tick);
    } else if (cls == "CGdsInterferenceText") {
        interference_texts.push_back(InterferenceText{args::text_or_empty(a, 1), args::text_or_empty(a, 2), tick,
                                                      args::u32(a, 0), args::u32(a, 3), args::is_set(a, 4)});
    } else if (cls == "CGdsUISoundEvent") {
        ScriptOutput& o = output(ScriptOutput::Kind::UiSound);
        o.a = npc;
        o.b = args::u32(a, 0);
    } else if (cls == "CGdsAddBindPoint") {
        ScriptOutput& o = output(ScriptOutput::Kind::BindPoint);
        o.a = args::u16(a, 0);
        o.b = args::u16(a, 1);
    } else if (cls == "CGdsSetMinimapAlert") {
        ScriptOutput& o = output(ScriptOutput::Kind::MinimapAlert);
        o.a = args::u32(a, 2);
        o.b = args::u16(a, 0);
        o.c = args::u16(a, 1);
    } else {
        census.record_unevaluated(node.class_name);
    }
}

}  // namespace ks::scriptapi
