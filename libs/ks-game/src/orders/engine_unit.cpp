// A figure record from the engine's unit entries.
#include "ks/game/orders/engine_unit.hpp"

#include <algorithm>

namespace ks::game::figure {

FigureRecord from_engine_unit(const EngineUnitEntries* units,
                              const std::map<std::uint8_t, std::uint32_t>* factors, std::uint16_t unit,
                              std::uint16_t party, std::uint8_t race, std::uint16_t x, std::uint16_t y) {
    std::uint8_t level = 1;
    std::array<std::uint16_t, kStatCount> bases{};
    if (units != nullptr) {
        if (auto it = units->levels.find(unit); it != units->levels.end() && it->second != 0)
            level = it->second;
        if (auto it = units->stats.find(unit); it != units->stats.end()) bases = it->second;
    }
    FigureRecord f;
    for (std::size_t k = 0; k < kStatCount; ++k) f.stats[k].base = static_cast<std::int16_t>(bases[k]);
    if (factors != nullptr) {
        std::uint32_t entry = 0;
        if (auto it = factors->find(level); it != factors->end()) entry = it->second;
        const std::int32_t stamina = std::max<std::int32_t>(f.stat(StatKind::Stamina).base, 0);
        const std::int32_t wisdom = std::max<std::int32_t>(f.stat(StatKind::Wisdom).base, 0);
        f.stat(StatKind::Life).base = static_cast<std::int16_t>(
            static_cast<std::uint16_t>((entry & 0xFFFF) * static_cast<std::uint32_t>(stamina) / 100));
        f.stat(StatKind::Mana).base = static_cast<std::int16_t>(
            static_cast<std::uint16_t>((entry >> 16) * static_cast<std::uint32_t>(wisdom) / 100));
    }
    f.cell = Cell{x, y};
    f.second_cell = Cell{x, y};
    f.owner = party;
    f.race = race;
    f.level = level;
    return f;
}

}  // namespace ks::game::figure
