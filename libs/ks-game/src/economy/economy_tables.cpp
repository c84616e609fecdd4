// The economy's fixed tables (see ks/game/economy/economy.hpp).
#include <algorithm>
#include <array>

#include "ks/game/economy/economy.hpp"

namespace ks::game::economy {

namespace {

constexpr std::array<GatherChain, 3> kChains = {{
    {1, 10, 23, 24, 26, 27, 93, 0x20, 0},
    {1, 30, 32, 33, 35, 36, 72, 0x20, 1},
    {0, 0, 112, 29, 113, 45, 49, 0x20, 2},
}};

struct DescriptorRow {
    std::uint8_t building;
    WorkDescriptor descriptor;
};

constexpr DescriptorRow kDescriptors[] = {
    {4, {0, 0, 23, 3}},     {28, {0, 0, 23, 3}},    {61, {0, 0, 23, 3}},    {77, {0, 0, 23, 3}},
    {24, {0, 0, 23, 18}},   {7, {0, 1, 32, 4}},     {44, {0, 1, 32, 4}},    {78, {0, 1, 32, 4}},
    {88, {0, 1, 32, 4}},    {14, {0, 2, 112, 5}},   {49, {0, 2, 112, 5}},   {51, {0, 2, 112, 5}},
    {67, {0, 2, 112, 5}},   {89, {0, 2, 112, 5}},   {95, {0, 2, 112, 5}},   {34, {1, 0, 119, 6}},
    {53, {1, 0, 119, 6}},   {68, {1, 0, 119, 6}},   {75, {1, 0, 119, 6}},   {83, {1, 0, 119, 6}},
    {96, {1, 0, 119, 6}},   {17, {1, 1, 62, 22}},   {36, {1, 1, 62, 22}},   {70, {1, 1, 62, 22}},
    {100, {1, 1, 62, 22}},  {137, {1, 2, 28, 30}},  {9, {2, 0, 126, 14}},   {29, {2, 0, 126, 14}},
    {64, {2, 0, 126, 14}},  {80, {2, 0, 126, 14}},  {31, {2, 0, 126, 13}},  {12, {3, 0, 82, 26}},
    {92, {3, 0, 82, 26}},   {10, {4, 0, 95, 16}},   {65, {4, 0, 95, 16}},   {11, {4, 0, 95, 32}},
    {5, {5, 0, 44, 7}},     {46, {5, 0, 44, 7}},    {55, {5, 0, 44, 7}},    {90, {5, 0, 44, 7}},
    {15, {5, 0, 47, 23}},   {52, {5, 0, 47, 23}},   {62, {5, 0, 47, 23}},   {94, {5, 0, 47, 23}},
    {8, {5, 0, 56, 24}},    {26, {5, 0, 56, 24}},   {47, {5, 0, 56, 24}},   {63, {5, 0, 56, 24}},
    {79, {5, 0, 56, 24}},   {91, {5, 0, 56, 24}},   {6, {6, 0, 134, 15}},   {48, {6, 0, 134, 15}},
    {66, {6, 0, 134, 15}},  {93, {6, 0, 134, 15}},  {33, {7, 0, 51, 25}},   {16, {8, 0, 52, 21}},
    {27, {8, 0, 52, 21}},   {69, {8, 0, 52, 21}},   {99, {8, 0, 52, 21}},   {23, {9, 0, 76, 27}},
    {82, {10, 0, 19, 29}},
};

constexpr std::array<std::uint16_t, 14> kIndoorJobs = {5, 28, 37, 44, 47, 48, 56, 57, 62, 63, 119, 120, 134, 135};
constexpr std::array<std::uint16_t, 6> kWorkLooks = {82, 464, 88, 1359, 486, 477};
constexpr std::array<std::uint16_t, 6> kIdleLooks = {81, 463, 87, 1358, 472, 476};

}  // namespace

std::optional<GatherChain> gather_chain(std::uint16_t job) {
    if (job == 0) return std::nullopt;
    for (const GatherChain& c : kChains) {
        const std::array<std::uint16_t, 6> codes = {c.unload, c.at_work, c.to_site, c.stroke, c.carry, c.carry_far};
        if (std::find(codes.begin(), codes.end(), job) != codes.end()) return c;
    }
    return std::nullopt;
}

std::optional<GatherChain> chain_of_variant(std::uint8_t variant) {
    if (variant >= kChains.size()) return std::nullopt;
    return kChains[variant];
}

std::uint8_t site_kind_of_variant(std::uint8_t variant) {
    return variant == 0 ? 2 : variant == 1 ? 1 : 6;
}

std::optional<std::uint8_t> variant_of_site_kind(std::uint8_t kind) {
    switch (kind) {
        case 2: return 0;
        case 1: return 1;
        case 6: return 2;
        default: return std::nullopt;
    }
}

std::uint16_t work_per_stroke(std::uint8_t trade) {
    if (trade == 2) return 25;
    if (trade == 13 || trade == 18 || trade == 19) return 200;
    return 65;
}

WorkDescriptor work_descriptor(std::uint8_t engine_building) {
    for (const DescriptorRow& r : kDescriptors)
        if (r.descriptor.category != 255 && r.building == engine_building) return r.descriptor;
    return WorkDescriptor{};
}

bool indoor_job(std::uint16_t job) {
    return std::find(kIndoorJobs.begin(), kIndoorJobs.end(), job) != kIndoorJobs.end();
}

std::optional<std::uint16_t> work_look(std::uint8_t race) {
    if (race < 1 || race > 6) return std::nullopt;
    return kWorkLooks[race - 1u];
}

std::optional<std::uint16_t> idle_look(std::uint8_t race) {
    if (race < 1 || race > 6) return std::nullopt;
    return kIdleLooks[race - 1u];
}

std::string_view refusal_text(PlaceRefusal refusal) {
    switch (refusal) {
        case PlaceRefusal::Unknown: return "Unknown building";
        case PlaceRefusal::Requirement: return "Another building must stand first";
        case PlaceRefusal::DoesNotFit: return "The building does not fit there";
        case PlaceRefusal::Resources: return "Not enough resources";
        case PlaceRefusal::Unreachable: return "No selected worker can reach the site";
        case PlaceRefusal::NoId: return "No more buildings";
    }
    return "Unknown building";
}

std::string_view refusal_text(ProduceRefusal refusal) {
    switch (refusal) {
        case ProduceRefusal::QueueFull: return "The monument's queue is full";
        case ProduceRefusal::TooManyWorkers: return "No more workers: build a headquarters";
        case ProduceRefusal::ArmyFull: return "No more units at this army level";
        case ProduceRefusal::MissingBuilding: return "Another building must stand first";
        case ProduceRefusal::NoProducer: return "No worker produces the goods for this unit";
        case ProduceRefusal::CannotAfford: return "Not enough resources";
        default: return "The monument cannot produce it";
    }
}

std::uint16_t army_level_cost(std::uint8_t level) {
    constexpr std::array<std::uint16_t, 10> kCost = {0, 100, 200, 300, 400, 1000, 1500, 2000, 2500, 3000};
    return level < kCost.size() ? kCost[level] : 0;
}

std::uint8_t army_cap_of_level(std::uint8_t level) {
    constexpr std::array<std::uint8_t, 10> kCap = {10, 15, 20, 25, 30, 40, 50, 60, 70, 80};
    return level < kCap.size() ? kCap[level] : kCap.back();
}

}  // namespace ks::game::economy
