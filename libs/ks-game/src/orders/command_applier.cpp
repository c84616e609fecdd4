// The command applier: authority, the control check, and one handler per command kind.
//
// A command first passes the authority rule (a party acts only through its own figures and
// party; the scripts act through anything), then the kind's control check on the figure that
// is to act, then its operation. The acting operands are found by name: the fields called
// `figure`, `caster`, `worker`, `figures`, `workers`, `builders` and `party` of a command are
// the ones that act; every other operand (a target, a master, a monument, a merchant) names
// what is acted upon and may belong to anyone. Kinds whose operation this build does not carry
// out yet answer the `Pending` outcome (README).
#include <algorithm>
#include <type_traits>

#include "ks/game/orders/commands.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

constexpr std::size_t kRefusedLogLimit = 256;

std::uint64_t word_of(std::uint16_t tag, std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return std::uint64_t{tag} | std::uint64_t{a} << 16 | std::uint64_t{b} << 32 | std::uint64_t{c} << 48;
}

CommandOutcome outcome(std::uint8_t kind, std::uint64_t value) {
    CommandOutcome o;
    o.kind = kind;
    o.value = value;
    return o;
}

CommandOutcome order_outcome(std::uint64_t value) { return outcome(CommandOutcome::kOrder, value); }

// True when the figure belongs to the party (present, not removed).
bool owns(const World& w, std::uint16_t party, std::uint16_t id) {
    const FigureRecord* f = w.figure(id);
    return f != nullptr && !f->removed() && f->owner == party;
}

// The authority rule over the acting operands of one command.
template <class C>
bool acting_operands_owned(const World& w, std::uint16_t party, const C& c) {
    bool ok = true;
    if constexpr (requires { c.figure; }) ok = ok && owns(w, party, c.figure);
    if constexpr (requires { c.caster; }) ok = ok && owns(w, party, c.caster);
    if constexpr (requires { c.worker; }) ok = ok && owns(w, party, c.worker);
    if constexpr (requires { c.party; }) ok = ok && c.party == party;
    const auto all_owned = [&](const FigureList& list) {
        return std::all_of(list.begin(), list.end(), [&](std::uint16_t id) { return owns(w, party, id); });
    };
    if constexpr (requires { c.figures; }) ok = ok && all_owned(c.figures);
    if constexpr (requires { c.workers; }) ok = ok && all_owned(c.workers);
    if constexpr (requires { c.builders; }) ok = ok && all_owned(c.builders);
    return ok;
}

FigureList filtered(const World& w, FigureList list) {
    std::erase_if(list, [&](std::uint16_t id) { return !w.figure_takes_commands(id); });
    return list;
}

struct Applier {
    World& w;
    std::size_t kind;
    using Out = std::optional<CommandOutcome>;

    Out pending() const { return outcome(CommandOutcome::kPending, kind); }
    bool takes(std::uint16_t figure) const { return w.figure_takes_commands(figure); }

    Out operator()(cmd::GiveOrder& c) {
        if (!takes(c.figure)) return order_outcome(0);
        return order_outcome(w.give_order(c.figure, c.order, c.queued) ? 1 : 0);
    }
    Out operator()(cmd::Walk& c) {
        if (takes(c.figure)) w.walk_figure(c.figure, c.to.x, c.to.y, c.run ? 1 : 0);
        return std::nullopt;
    }
    Out operator()(cmd::GroupWalk& c) {
        c.figures = filtered(w, std::move(c.figures));
        w.group_walk(c.figures, c.to.x, c.to.y, c.run ? 1 : 0);
        return std::nullopt;
    }
    Out operator()(cmd::GroupWalkQueued& c) {
        c.figures = filtered(w, std::move(c.figures));
        return pending();
    }
    Out operator()(cmd::CancelCellJob& c) {
        if (!takes(c.figure)) return order_outcome(0);
        return pending();
    }
    Out operator()(cmd::Stop& c) {
        if (takes(c.figure)) w.give_order(c.figure, word_of(9, 0, 0, 0), false);
        return std::nullopt;
    }
    Out operator()(cmd::SetMaster& c) {
        if (takes(c.figure)) w.set_master(c.figure, c.check != 0, c.master);
        return std::nullopt;
    }
    Out operator()(cmd::HoldPosition& c) {
        if (takes(c.figure)) w.set_hold(c.figure, c.hold ? 1 : 0);
        return std::nullopt;
    }
    Out operator()(cmd::SetFollowerRole& c) {
        if (takes(c.figure)) w.set_stance(c.figure, c.role);
        return std::nullopt;
    }
    Out operator()(cmd::FormFormation& c) {
        c.figures = filtered(w, std::move(c.figures));
        return pending();
    }
    Out operator()(cmd::Cast& c) {
        std::uint8_t code = 0;
        if (c.target.at_cell()) {
            code = w.order_cast_at_cell(c.caster, c.spell, c.target.a, c.target.b, c.queued);
        } else {
            code = w.order_cast(c.caster, c.spell, c.target.a, c.queued);
        }
        return outcome(CommandOutcome::kCast, code);
    }
    Out operator()(cmd::UsePortal& c) {
        if (!takes(c.figure)) return outcome(CommandOutcome::kPortalWalk, 0);
        return outcome(CommandOutcome::kPortalWalk, w.order_to_portal(c.figure, c.portal) ? 1 : 0);
    }
    Out operator()(cmd::Approach& c) { return takes(c.figure) ? pending() : Out{}; }
    Out operator()(cmd::Loot& c) { return takes(c.figure) ? pending() : Out{}; }
    Out operator()(cmd::TalkToObject& c) {
        if (!takes(c.figure)) return order_outcome(0);
        return order_outcome(w.order_talk_to_object(c.figure, c.object) ? 1 : 0);
    }
    Out operator()(cmd::Attack& c) {
        if (!takes(c.figure)) return order_outcome(0);
        return order_outcome(w.give_order(c.figure, word_of(5, c.target, c.flag, 0), false) ? 1 : 0);
    }
    Out operator()(cmd::Gather& c) { return takes(c.worker) ? pending() : order_outcome(0); }
    Out operator()(cmd::WorkAtCell& c) { return takes(c.worker) ? pending() : order_outcome(0); }
    Out operator()(cmd::Employ& c) { return takes(c.worker) ? pending() : order_outcome(0); }
    Out operator()(cmd::Build& c) {
        c.workers = filtered(w, std::move(c.workers));
        return pending();
    }
    Out operator()(cmd::Place&) { return pending(); }
    Out operator()(cmd::SetOrderStagger& c) {
        w.path_throttle = c.on ? 1 : 0;
        return std::nullopt;
    }
    Out operator()(cmd::SetAutoAttack& c) {
        w.auto_attack.avatar = std::min<std::uint8_t>(c.avatar, 2);
        w.auto_attack.hero = std::min<std::uint8_t>(c.hero, 2);
        return std::nullopt;
    }
    Out operator()(cmd::SetAutoAttackOn& c) {
        w.auto_attack.avatar_attack_on = c.on ? 1 : 0;
        w.auto_attack.auto_attack_latch = 0;
        return std::nullopt;
    }
    Out operator()(cmd::Strike& c) {
        w.apply_hit(0, c.figure, c.amount);
        return std::nullopt;
    }
    Out operator()(cmd::MoveJobTarget& c) {
        if (FigureRecord* f = w.figure(c.figure)) f->walk_to = c.to;
        return std::nullopt;
    }
    Out operator()(cmd::RaiseAttribute& c) { return attribute_code(c.attribute) ? pending() : Out{}; }
    Out operator()(cmd::LowerAttribute& c) { return attribute_code(c.attribute) ? pending() : Out{}; }
    Out operator()(cmd::LearnFromScroll& c) {
        const auto r = w.learn_from_scroll(c.party, c.entry, w.item_tables_or_empty());
        return outcome(CommandOutcome::kSpellBook, r ? 255 : r.error());
    }
    Out operator()(cmd::PlaceOnSpellBar& c) {
        const auto r = w.place_on_spell_bar(c.party, 0, c.figure, c.spell, c.flag, c.place, w.item_tables_or_empty());
        return outcome(CommandOutcome::kSpellBook, r ? 255 : r.error());
    }
    Out operator()(cmd::SwapSpellBarPlaces& c) {
        return outcome(CommandOutcome::kSpellBook, w.swap_spell_bar_places(c.party, 0, c.figure, c.first, c.second));
    }
    Out operator()(cmd::ClearSpellBarPlace& c) {
        return outcome(CommandOutcome::kSpellBook, w.clear_spell_bar_place(c.party, 0, c.figure, c.place));
    }
    Out operator()(cmd::SetLootDeferred& c) {
        w.loot_hand_over = c.on ? 1 : 0;
        return std::nullopt;
    }
    Out operator()(cmd::SetInDialog& c) {
        if (FigureRecord* f = w.figure(c.figure)) {
            f->state_flags = c.on ? (f->state_flags | 0x400000u) : (f->state_flags & ~0x400000u);
        }
        return std::nullopt;
    }
    Out operator()(cmd::ClearDialogFlags& c) {
        if (FigureRecord* f = w.figure(c.figure)) f->state_flags &= ~(0x80000u | 0x400000u);
        return std::nullopt;
    }
    Out operator()(cmd::DestroyBuilding& c) {
        return order_outcome(w.destroy_building_command(c.party, c.building) ? 1 : 0);
    }
    // Party, economy, inventory, rune board, trade and loot operations that this build does not
    // carry out yet.
    template <class C>
    Out operator()(C&) {
        return pending();
    }
};

}  // namespace

std::optional<std::uint8_t> attribute_code(std::uint8_t index) {
    static constexpr std::array<std::uint8_t, 7> kCodes = {8, 7, 3, 1, 5, 9, 2};
    if (index >= kCodes.size()) return std::nullopt;
    return kCodes[index];
}

bool World::figure_takes_commands(std::uint16_t id) const {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return true;
    if (f->kind == 12) return false;
    if ((f->state_flags & figure_flags::kInBuilding) != 0) return (f->state_flags & figure_flags::kDead) != 0;
    return true;
}

bool World::command_authorised(const PlayerCommand& command) const {
    if (command.issuer.script) return true;
    const std::uint16_t party = command.issuer.party;
    return std::visit([&](const auto& c) { return acting_operands_owned(*this, party, c); }, command.body);
}

std::optional<CommandOutcome> World::apply_command(PlayerCommand command) {
    if (!command_authorised(command)) {
        if (refused_commands.size() >= kRefusedLogLimit) refused_commands.erase(refused_commands.begin());
        refused_commands.push_back(RefusedCommand{tick, command.issuer, static_cast<std::uint8_t>(command.kind())});
        return std::nullopt;
    }
    Applier applier{*this, command.kind()};
    return std::visit(applier, command.body);
}

const ItemTables& World::item_tables_or_empty() const {
    static const ItemTables kEmpty{};
    return item_tables ? *item_tables : kEmpty;
}

void World::apply_queued_commands() {
    command_outcomes = play::apply_commands(*this, std::exchange(command_batch, {}));
}

namespace play {

std::vector<std::pair<std::uint64_t, CommandOutcome>> apply_commands(
    World& world, std::vector<std::pair<PlayerCommand, std::uint64_t>> commands) {
    std::vector<std::pair<std::uint64_t, CommandOutcome>> out;
    out.reserve(commands.size());
    for (auto& [command, stamp] : commands) {
        const std::uint64_t at = stamp;
        if (auto o = world.apply_command(std::move(command))) out.emplace_back(at, *o);
    }
    return out;
}

}  // namespace play

}  // namespace ks::game
