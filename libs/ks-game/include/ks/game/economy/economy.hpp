// The RTS economy's fixed tables: the site workers' gathering chains, the work each building
// type offers, the placement answers and their texts.
//
// The World operations that use them are declared with the World (world.hpp, "economy") and
// defined in src/economy/. Pure lookups; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ks::game {

// One of the three gathering chains of the site workers (woodcutters, stonecutters, miners):
// the job codes of each step of the cycle.
struct GatherChain {
    std::uint16_t tag = 0;       // bit 0: the load is unloaded at the building first
    std::uint16_t unload = 0;    // 0 in the miner chain
    std::uint16_t at_work = 0;   // at the workplace: choose a site
    std::uint16_t to_site = 0;   // the walk to the site
    std::uint16_t stroke = 0;    // one work stroke at the site
    std::uint16_t carry = 0;     // the walk back to the workplace
    std::uint16_t carry_far = 0; // the walk to another building
    std::uint16_t walk_flags = 0x20;
    std::uint8_t variant = 0;    // 0 wood, 1 stone, 2 ore
    friend bool operator==(const GatherChain&, const GatherChain&) = default;
};

namespace economy {

// The chain a job code belongs to; none for codes of no chain.
std::optional<GatherChain> gather_chain(std::uint16_t job);
// The chain of a variant (0, 1, 2); none for others.
std::optional<GatherChain> chain_of_variant(std::uint8_t variant);
// The site kind (the high byte of a resource's kind) a variant gathers: 2, 1, 6.
std::uint8_t site_kind_of_variant(std::uint8_t variant);
// The variant a site kind serves; none for kinds that cannot be gathered.
std::optional<std::uint8_t> variant_of_site_kind(std::uint8_t kind);
// The work one stroke adds, by the worker's trade.
std::uint16_t work_per_stroke(std::uint8_t trade);

// What a building type (an engine building) offers its workers. Category 255: no workers.
struct WorkDescriptor {
    std::uint8_t category = 255;
    std::uint8_t variant = 0;
    std::uint16_t work_job = 0;
    std::uint8_t trade = 0;
    friend bool operator==(const WorkDescriptor&, const WorkDescriptor&) = default;
};
WorkDescriptor work_descriptor(std::uint8_t engine_building);

// Jobs during which a worker is inside its building.
bool indoor_job(std::uint16_t job);
// The worker's look item (equipment slot 2) at work and when free, by engine race 1..6.
std::optional<std::uint16_t> work_look(std::uint8_t race);
std::optional<std::uint16_t> idle_look(std::uint8_t race);

// The refusal codes of placing a building.
enum class PlaceRefusal : std::uint8_t {
    Unknown = 0,
    Requirement = 1,
    DoesNotFit = 2,
    Resources = 3,
    Unreachable = 4,
    NoId = 5,
};
// The text the play session shows for a refusal.
std::string_view refusal_text(PlaceRefusal refusal);

// Why a monument refuses an order.
enum class ProduceRefusal : std::uint8_t {
    NoSuchMonument = 0,
    NotOwner = 1,
    QueueFull = 2,
    TooManyWorkers = 3,
    ArmyFull = 4,
    UnknownUnit = 5,
    MissingBuilding = 6,
    NoProducer = 7,
    CannotAfford = 8,
    NoFreeSlot = 9,
};
std::string_view refusal_text(ProduceRefusal refusal);

// The cost of an army level (0..9) in good 5, and the army units that level allows.
std::uint16_t army_level_cost(std::uint8_t level);
std::uint8_t army_cap_of_level(std::uint8_t level);

}  // namespace economy

// The answer of a production order: the hidden figure's id, or why not.
struct ProduceAnswer {
    std::uint16_t figure = 0;
    std::optional<economy::ProduceRefusal> refusal;
    bool ordered() const { return !refusal.has_value(); }
};

// The answer of placing a building: the new id, or why not.
struct PlaceResult {
    std::uint16_t building = 0;
    std::optional<economy::PlaceRefusal> refusal;
    bool placed() const { return !refusal.has_value(); }
};

}  // namespace ks::game
