// Three fixed classifications that the economy, figure, game-data, render and fresh-state code
// share: the descriptor of each base building kind, the test for special-object kinds (the
// monuments and other map objects kept apart from plain ones), and the race and head size of a
// head id (declared with the engine id tables, `EngineIdMap::head_race`).
//
// The descriptors are a table in code; what each of the four values means belongs to the code
// that reads them, the names only label the positions. Callers translate a building's own kind
// to its base kind through the engine id tables first.
//
// Pure functions of their arguments; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace ks::game {

struct BuildingKindDescriptor {
    std::uint8_t class_ = 0;   // 0..10
    std::uint8_t variant = 0;  // 0..2
    std::uint16_t value = 0;
    std::uint16_t slot = 0;  // distinct for every descriptor

    // `class_` in the lowest byte, `variant` in the next, `value` in bits 16..31 and `slot` in
    // bits 32..47.
    std::uint64_t packed() const;
    friend bool operator==(const BuildingKindDescriptor&, const BuildingKindDescriptor&) = default;
};

// The packed word of "no descriptor": class 255.
inline constexpr std::uint64_t kNoBuildingKindDescriptor = 255;

namespace buildings {

// The descriptor of a base building kind; none for kinds the table does not list.
std::optional<BuildingKindDescriptor> kind_descriptor(std::uint8_t kind);
// The same as one packed word; kNoBuildingKindDescriptor when there is none.
std::uint64_t kind_descriptor_word(std::uint8_t kind);

// The pair of job codes the RTS building operations take for a base building kind; `variant`
// and `race_class` choose between the pairs of a few kinds. (0, 0) for any other kind.
std::pair<std::uint8_t, std::uint8_t> kind_jobs(std::uint8_t kind, std::uint8_t variant, std::uint8_t race_class);

}  // namespace buildings

namespace objects {

// Object kinds kept as special objects: 769, 771..777, 1024..1279 and 4096..4351.
bool is_special_kind(std::uint16_t kind);

}  // namespace objects

// The race of a head id and its size: 1 small, 2 medium, 3 large.
struct HeadRace {
    std::uint8_t race = 0;
    std::uint8_t size = 0;
    friend bool operator==(const HeadRace&, const HeadRace&) = default;
};

}  // namespace ks::game
