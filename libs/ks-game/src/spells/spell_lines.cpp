// The fixed spell line sets.
#include "ks/game/spells/spell_lines.hpp"

#include <algorithm>
#include <iterator>

namespace ks::game::spells {

bool aura_line(std::uint16_t line) {
    static constexpr std::uint16_t kAuras[] = {98,  95,  91,  94,  97,  89,  88,  102, 104, 192,
                                               103, 107, 110, 111, 113, 114, 115, 129, 127, 131};
    return std::find(std::begin(kAuras), std::end(kAuras), line) != std::end(kAuras);
}

bool siege_aura_line(std::uint16_t line) {
    return line == 223 || (line >= 225 && line <= 228);
}

bool light_bearing_unit(std::uint16_t unit) {
    switch (unit) {
        case 2236:
        case 2238:
        case 2239:
        case 2244:
        case 2245:
        case 2249:
            return true;
        default:
            return false;
    }
}

bool night_sight_line(std::uint16_t /*line*/) {
    return false;
}

bool blindness_line(std::uint16_t /*line*/) {
    return false;
}

}  // namespace ks::game::spells
