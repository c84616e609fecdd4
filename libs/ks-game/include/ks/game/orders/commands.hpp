// The command vocabulary of players, scripts and peers, and the applier that carries it out.
//
// Every change that the play view, the character window, the HUD panels, a script or a network
// peer asks of the world travels as a `PlayerCommand`: one of 71 kinds (the alternatives of
// `CommandBody`, in kind order 0..70) together with its issuer. `World::apply_command` applies
// one command and answers a `CommandOutcome` for the kinds whose result the session reports;
// `play::apply_commands` applies a tick's batch in order and collects the outcomes with their
// stamps.
//
// Authority: a command issued by a party acts only through that party's own figures and party.
// Every acting operand (the figure given the order, the worker, the caster, every figure of a
// list and every party operand) must belong to the issuer; the targets of the order may belong
// to anyone; team allies get no exception. Script commands are unrestricted. A refused command
// changes nothing, answers nothing and is logged, identically on every peer.
//
// Runs on the world's thread, between world steps. Plain values otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "ks/game/grid/grid.hpp"

namespace ks::game {

class World;

// Where a cast goes: bit 0 of `tag` clear a figure (`a` its id, `b` ignored), set a cell (a, b).
struct CastTarget {
    std::uint8_t tag = 0;
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    bool at_cell() const { return (tag & 1) != 0; }
    friend bool operator==(const CastTarget&, const CastTarget&) = default;
};

using FigureList = std::vector<std::uint16_t>;

namespace cmd {
#define KS_CMD(Name, ...)                                            \
    struct Name {                                                    \
        __VA_ARGS__                                                  \
        friend bool operator==(const Name&, const Name&) = default; \
    };
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
KS_CMD(GiveOrder, u16 figure = 0; u64 order = 0; bool queued = false;)
KS_CMD(Walk, u16 figure = 0; Cell to; bool run = false;)
KS_CMD(GroupWalk, FigureList figures; Cell to; bool run = false;)
KS_CMD(GroupWalkQueued, FigureList figures; Cell to; bool run = false;)
KS_CMD(CancelCellJob, u16 figure = 0; Cell at;)
KS_CMD(Stop, u16 figure = 0;)
KS_CMD(SetMaster, u16 figure = 0; u16 master = 0; u16 check = 0;)
KS_CMD(HoldPosition, u16 figure = 0; bool hold = false;)
KS_CMD(SetFollowerRole, u16 figure = 0; u8 role = 0;)
KS_CMD(FormFormation, FigureList figures; u8 shape = 0;)
KS_CMD(Cast, CastTarget target; u16 caster = 0; u16 spell = 0; bool queued = false;)
KS_CMD(UsePortal, u16 figure = 0; u64 portal = 0;)
KS_CMD(Approach, u16 figure = 0; u16 target = 0;)
KS_CMD(Loot, u16 figure = 0; u16 target = 0;)
KS_CMD(TalkToObject, u16 figure = 0; u16 object = 0;)
KS_CMD(Attack, u16 figure = 0; u16 target = 0; u8 flag = 0;)
KS_CMD(Gather, u16 worker = 0; u16 resource = 0;)
KS_CMD(WorkAtCell, u16 worker = 0; Cell at; u8 job = 0;)
KS_CMD(Employ, u16 worker = 0; u16 building = 0;)
KS_CMD(Build, FigureList workers; u16 site = 0;)
KS_CMD(Place, u16 party = 0; u8 kind = 0; Cell at; u16 variant = 0; FigureList builders; FigureList workers;
       bool mark = false;)
KS_CMD(SetOrderStagger, bool on = false;)
KS_CMD(SetAutoAttack, u8 avatar = 0; u8 hero = 0;)
KS_CMD(SetAutoAttackOn, bool on = false;)
KS_CMD(Claim, u16 party = 0; u16 monument = 0;)
KS_CMD(ReleaseMonument, u16 party = 0; u16 monument = 0;)
KS_CMD(ClearProductionQueues, u16 party = 0; u8 value = 0;)
KS_CMD(QueueProduction, u16 party = 0; u16 monument = 0; u32 request = 0;)
KS_CMD(SetRallyPoint, u16 party = 0; u16 monument = 0; Cell at;)
KS_CMD(SetRallyFlag, u16 party = 0; u16 monument = 0; u16 figure = 0;)
KS_CMD(CancelLastProduction, u16 party = 0; u16 monument = 0;)
KS_CMD(SummonHero, u16 party = 0; u16 monument = 0; u8 slot = 0;)
KS_CMD(BuyArmyLevel, u16 party = 0; u64 level = 0; u8 side = 0;)
KS_CMD(BuyUpgrade, u16 party = 0; u16 upgrade = 0; u16 level = 0;)
KS_CMD(TeleportToBindPoint, u16 party = 0; Cell to;)
KS_CMD(Respawn, u16 party = 0;)
KS_CMD(AddBindPoint, u16 party = 0; u16 bindstone = 0;)
KS_CMD(Strike, u16 figure = 0; u16 amount = 0;)
KS_CMD(MoveJobTarget, u16 figure = 0; Cell to;)
KS_CMD(HeroEquipFromBag, u16 party = 0; u16 item = 0; u8 hero = 0; u8 slot = 0;)
KS_CMD(HeroUnequipToBag, u16 party = 0; u8 hero = 0; u8 slot = 0;)
KS_CMD(EquipFromBag, u16 figure = 0; u16 item = 0; u8 slot = 0;)
KS_CMD(UnequipToBag, u16 figure = 0; u8 slot = 0;)
KS_CMD(EquipBagEntry, u16 party = 0; u16 figure = 0; u16 entry = 0; u8 slot = 0;)
KS_CMD(UnequipSlot, u16 party = 0; u16 figure = 0; u8 slot = 0;)
KS_CMD(RaiseAttribute, u16 party = 0; u8 attribute = 0;)
KS_CMD(RaiseSkill, u16 party = 0; u16 entry = 0;)
KS_CMD(LowerAttribute, u16 party = 0; u8 attribute = 0;)
KS_CMD(LowerSkill, u16 party = 0; u16 entry = 0;)
KS_CMD(LearnSkill, u16 party = 0; u8 school = 0; u8 sub = 0;)
KS_CMD(DistributePoints, u16 party = 0; u8 mode = 0;)
KS_CMD(RuneBoardPlace, u8 mode = 0; u8 extra = 0; u16 party = 0; u16 rune = 0;)
KS_CMD(RuneBoardTake, u8 first = 0; u8 second = 0; u16 party = 0;)
KS_CMD(UsePlanItem, u16 party = 0; u16 item = 0;)
KS_CMD(LearnFromScroll, u16 party = 0; u16 entry = 0;)
KS_CMD(PlaceOnSpellBar, bool flag = false; u8 place = 0; u16 party = 0; u16 figure = 0; u16 spell = 0;)
KS_CMD(SwapSpellBarPlaces, u16 party = 0; u16 figure = 0; u8 first = 0; u8 second = 0;)
KS_CMD(ClearSpellBarPlace, u16 party = 0; u16 figure = 0; u8 place = 0;)
KS_CMD(ArrangeBag, u16 party = 0; std::vector<std::pair<u16, u16>> entries;)
KS_CMD(BagEntryAction, u16 party = 0; u16 entry = 0; u16 value = 0;)
KS_CMD(DiscardBagEntry, u16 party = 0; u16 entry = 0;)
KS_CMD(MerchantListAction, u8 first = 0; u8 second = 0; u16 figure = 0; u16 merchant = 0;)
KS_CMD(TakeLootItem, u16 figure = 0; u16 target = 0; u16 item = 0;)
KS_CMD(TakeLoot, u16 figure = 0; u16 target = 0;)
KS_CMD(Buy, u16 figure = 0; u16 merchant = 0; u16 item = 0; u8 count = 0;)
KS_CMD(Sell, u16 figure = 0; u16 merchant = 0; u16 item = 0; u8 count = 0;)
KS_CMD(SetQueueRow, u16 party = 0; u16 w0 = 0; u16 w1 = 0; u16 w2 = 0; u16 w3 = 0;)
KS_CMD(SetLootDeferred, bool on = false;)
KS_CMD(SetInDialog, u16 figure = 0; bool on = false;)
KS_CMD(ClearDialogFlags, u16 figure = 0;)
KS_CMD(DestroyBuilding, u16 party = 0; u16 building = 0;)
#undef KS_CMD
}  // namespace cmd

// The 71 kinds, in kind order: `index()` is the kind number.
using CommandBody = std::variant<
    cmd::GiveOrder, cmd::Walk, cmd::GroupWalk, cmd::GroupWalkQueued, cmd::CancelCellJob, cmd::Stop, cmd::SetMaster,
    cmd::HoldPosition, cmd::SetFollowerRole, cmd::FormFormation, cmd::Cast, cmd::UsePortal, cmd::Approach, cmd::Loot,
    cmd::TalkToObject, cmd::Attack, cmd::Gather, cmd::WorkAtCell, cmd::Employ, cmd::Build, cmd::Place,
    cmd::SetOrderStagger, cmd::SetAutoAttack, cmd::SetAutoAttackOn, cmd::Claim, cmd::ReleaseMonument,
    cmd::ClearProductionQueues, cmd::QueueProduction, cmd::SetRallyPoint, cmd::SetRallyFlag,
    cmd::CancelLastProduction, cmd::SummonHero, cmd::BuyArmyLevel, cmd::BuyUpgrade, cmd::TeleportToBindPoint,
    cmd::Respawn, cmd::AddBindPoint, cmd::Strike, cmd::MoveJobTarget, cmd::HeroEquipFromBag, cmd::HeroUnequipToBag,
    cmd::EquipFromBag, cmd::UnequipToBag, cmd::EquipBagEntry, cmd::UnequipSlot, cmd::RaiseAttribute, cmd::RaiseSkill,
    cmd::LowerAttribute, cmd::LowerSkill, cmd::LearnSkill, cmd::DistributePoints, cmd::RuneBoardPlace,
    cmd::RuneBoardTake, cmd::UsePlanItem, cmd::LearnFromScroll, cmd::PlaceOnSpellBar, cmd::SwapSpellBarPlaces,
    cmd::ClearSpellBarPlace, cmd::ArrangeBag, cmd::BagEntryAction, cmd::DiscardBagEntry, cmd::MerchantListAction,
    cmd::TakeLootItem, cmd::TakeLoot, cmd::Buy, cmd::Sell, cmd::SetQueueRow, cmd::SetLootDeferred, cmd::SetInDialog,
    cmd::ClearDialogFlags, cmd::DestroyBuilding>;
static_assert(std::variant_size_v<CommandBody> == 71);

// Who gave a command: a party (its own figures and party only) or the scripts (anything).
struct CommandIssuer {
    bool script = false;
    std::uint16_t party = 0;
    static CommandIssuer of_script() { return {true, 0}; }
    static CommandIssuer of_party(std::uint16_t party) { return {false, party}; }
    friend bool operator==(const CommandIssuer&, const CommandIssuer&) = default;
};

struct PlayerCommand {
    CommandIssuer issuer;
    CommandBody body;
    std::size_t kind() const { return body.index(); }
    friend bool operator==(const PlayerCommand&, const PlayerCommand&) = default;
};

// What a command answers. `kind` 0..17 as listed below; `value` the u8/u32/u64 payload of the
// kind; `placement` and `trade` the extra payloads of kinds 5 and 15.
//   0 PortalWalk, 1 BindTeleport (value u32, extra = y), 2 Respawn, 3 BindPoint (u64), 4 Claim,
//   5 Placement, 6 Production, 7 RallyPoint, 8 HeroSummon, 9 ArmyLevel, 10 Upgrade, 11 Cast,
//   12 Formation, 13 Order, 14 SpellBook, 15 Trade, 16 RuneBoard, 17 Inventory.
// Kind `kPending` (a kind of its own, beyond the 18): the command's operation is not carried out
// by this build yet; `value` holds the command kind. The session treats it like no outcome.
struct CommandOutcome {
    static constexpr std::uint8_t kPortalWalk = 0, kBindTeleport = 1, kRespawn = 2, kBindPoint = 3, kClaim = 4,
                                  kPlacement = 5, kProduction = 6, kRallyPoint = 7, kHeroSummon = 8,
                                  kArmyLevel = 9, kUpgrade = 10, kCast = 11, kFormation = 12, kOrder = 13,
                                  kSpellBook = 14, kTrade = 15, kRuneBoard = 16, kInventory = 17, kPending = 19;
    std::uint8_t kind = 0;
    std::uint64_t value = 0;
    // Placement: party, x, y, variant, building kind echoed from the command.
    std::uint16_t party = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t variant = 0;
    std::uint8_t building_kind = 0;
    // Trade: true for a purchase.
    bool purchase = false;
    friend bool operator==(const CommandOutcome&, const CommandOutcome&) = default;
};

// A refused command as the log keeps it: the tick, the issuer and the command kind.
struct RefusedCommand {
    std::uint64_t tick = 0;
    CommandIssuer issuer;
    std::uint8_t kind = 0;
    friend bool operator==(const RefusedCommand&, const RefusedCommand&) = default;
};

// The attribute code of the character window's attribute index 0..6 (8, 7, 3, 1, 5, 9, 2);
// none for 7 or more.
std::optional<std::uint8_t> attribute_code(std::uint8_t index);

namespace play {
// Applies the commands in list order, each completely before the next, and answers the outcome
// of every command that has one, in order, with its stamp. The input is consumed.
std::vector<std::pair<std::uint64_t, CommandOutcome>> apply_commands(
    World& world, std::vector<std::pair<PlayerCommand, std::uint64_t>> commands);
}  // namespace play

}  // namespace ks::game
