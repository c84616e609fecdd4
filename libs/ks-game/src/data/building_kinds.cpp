// Building kind descriptors, special-object kinds and head races.
//
// The descriptors are one table of kind groups; a 256-entry lookup is built from it once so a
// query is a single index. Head races walk the race entries in race order, so a data set whose
// added race repeats a base race's heads still answers the base race.
#include "ks/game/data/building_kinds.hpp"

#include <array>
#include <initializer_list>

#include "ks/game/data/engine_ids.hpp"

namespace ks::game {
namespace {

struct DescriptorGroup {
    std::initializer_list<std::uint8_t> kinds;
    BuildingKindDescriptor descriptor;
};

// Kinds 0..3 and 138..255 have no descriptor, nor have the kinds not listed.
const std::array<DescriptorGroup, 20>& descriptor_groups() {
    static const std::array<DescriptorGroup, 20> groups = {{
        {{4, 28, 61, 77}, {0, 0, 23, 3}},
        {{24}, {0, 0, 23, 18}},
        {{7, 44, 78, 88}, {0, 1, 32, 4}},
        {{14, 49, 51, 67, 89, 95}, {0, 2, 112, 5}},
        {{34, 53, 68, 75, 83, 96}, {1, 0, 119, 6}},
        {{17, 36, 70, 100}, {1, 1, 62, 22}},
        {{137}, {1, 2, 28, 30}},
        {{9, 29, 64, 80}, {2, 0, 126, 14}},
        {{31}, {2, 0, 126, 13}},
        {{12, 92}, {3, 0, 82, 26}},
        {{10, 65}, {4, 0, 95, 16}},
        {{11}, {4, 0, 95, 32}},
        {{5, 46, 55, 90}, {5, 0, 44, 7}},
        {{8, 26, 47, 63, 79, 91}, {5, 0, 56, 24}},
        {{15, 52, 62, 94}, {5, 0, 47, 23}},
        {{6, 48, 66, 93}, {6, 0, 134, 15}},
        {{33}, {7, 0, 51, 25}},
        {{16, 27, 69, 99}, {8, 0, 52, 21}},
        {{23}, {9, 0, 76, 27}},
        {{82}, {10, 0, 19, 29}},
    }};
    return groups;
}

const std::array<std::optional<BuildingKindDescriptor>, 256>& descriptor_lookup() {
    static const auto lookup = [] {
        std::array<std::optional<BuildingKindDescriptor>, 256> out{};
        for (const auto& g : descriptor_groups())
            for (std::uint8_t kind : g.kinds) out[kind] = g.descriptor;
        return out;
    }();
    return lookup;
}

}  // namespace

std::uint64_t BuildingKindDescriptor::packed() const {
    return std::uint64_t{class_} | (std::uint64_t{variant} << 8) | (std::uint64_t{value} << 16) |
           (std::uint64_t{slot} << 32);
}

namespace buildings {

std::optional<BuildingKindDescriptor> kind_descriptor(std::uint8_t kind) {
    return descriptor_lookup()[kind];
}

std::uint64_t kind_descriptor_word(std::uint8_t kind) {
    const auto d = kind_descriptor(kind);
    return d ? d->packed() : kNoBuildingKindDescriptor;
}

std::pair<std::uint8_t, std::uint8_t> kind_jobs(std::uint8_t kind, std::uint8_t variant,
                                                std::uint8_t race_class) {
    auto among = [kind](std::initializer_list<std::uint8_t> kinds) {
        for (std::uint8_t k : kinds)
            if (k == kind) return true;
        return false;
    };
    if (among({4, 24, 28, 61, 77})) return {5, 0};
    if (among({7, 14, 44, 49, 51, 67, 78, 88, 89, 95})) return {6, 0};
    if (among({8, 26, 47, 63, 79, 91}))
        return race_class == 2 || race_class == 4 ? std::pair<std::uint8_t, std::uint8_t>{18, 0}
                                                  : std::pair<std::uint8_t, std::uint8_t>{0, 0};
    if (among({9, 29, 31, 64, 80})) return {0, 8};
    if (among({10, 11, 65})) return {3, 0};
    if (among({15, 52, 62, 94})) return {14, 0};
    if (among({16, 27, 69, 99}))
        return variant == 1 || variant == 6 ? std::pair<std::uint8_t, std::uint8_t>{15, 0}
                                            : std::pair<std::uint8_t, std::uint8_t>{0, 0};
    if (kind == 33) return {11, 0};
    if (kind == 34) return {0, 16};
    if (kind == 46) return {9, 17};
    if (among({53, 68, 75, 83, 96}))
        return race_class == 4 ? std::pair<std::uint8_t, std::uint8_t>{18, 0}
                               : std::pair<std::uint8_t, std::uint8_t>{0, 9};
    return {0, 0};
}

}  // namespace buildings

namespace objects {

bool is_special_kind(std::uint16_t kind) {
    const std::uint16_t page = kind & 0xFF00;
    if (page == 0x1000 || page == 0x0400) return true;
    return kind >= 769 && kind <= 777 && kind != 770;
}

}  // namespace objects

std::optional<HeadRace> EngineIdMap::head_race(const EngineIdMap* tables, std::uint16_t head) {
    if (head > 0xFF) return std::nullopt;
    const auto h = static_cast<std::uint8_t>(head);
    auto match = [h](const RaceEntry& e) -> std::optional<HeadRace> {
        if (h == e.head_small) return HeadRace{e.race, 1};
        if (h == e.head_medium) return HeadRace{e.race, 2};
        if (h == e.head_large) return HeadRace{e.race, 3};
        return std::nullopt;
    };
    if (tables) {
        for (const auto& [race, entry] : tables->races)
            if (auto r = match(entry)) return r;
        return std::nullopt;
    }
    for (const auto& entry : builtin_races())
        if (auto r = match(entry)) return r;
    return std::nullopt;
}

}  // namespace ks::game
