// Script error texts and the engagement state step.
#include "ks/game/orders/small_ops.hpp"

#include <algorithm>

namespace ks::game {

std::string_view script_error_text(ScriptErrorKind kind) {
    switch (kind) {
        case ScriptErrorKind::Syntax:
            return "syntax error";
        case ScriptErrorKind::Runtime:
            return "run-time error";
        case ScriptErrorKind::Memory:
            return "memory error";
        case ScriptErrorKind::File:
            return "file error";
        case ScriptErrorKind::ErrorHandler:
            return "error in error handling";
    }
    return "run-time error";
}

std::uint8_t engagement_next(const std::array<EngagementEntry, 6>& summary, std::uint8_t state) {
    std::uint32_t total = 0;
    std::int32_t top = summary[0].level;
    for (const EngagementEntry& e : summary) {
        total += e.count;
        top = std::max<std::int32_t>(top, e.level);
    }
    if (total > 6 || top >= 8) {
        if (state == 2) return 1;
        return (top >= 7 || total >= 12) ? 1 : state;
    }
    const EngagementEntry& first = summary[0];
    const EngagementEntry& fourth = summary[3];
    bool stir = false;
    if (first.count != 0 && first.level > -5) {
        stir = true;
    } else if (fourth.count != 0) {
        stir = fourth.level > -4 || total > 4;
    } else {
        stir = !(first.count == 0 || total < 5);
    }
    if (stir) return state == 2 ? 0 : state;
    return total == 0 ? 2 : state;
}

}  // namespace ks::game
