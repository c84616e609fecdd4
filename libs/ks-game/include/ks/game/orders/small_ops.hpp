// Small operations of the orders area: the texts of the script error kinds and the engagement
// state of the play scene.
//
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

namespace ks::game {

// The kind of a script error.
enum class ScriptErrorKind : std::uint8_t {
    Syntax = 0,
    Runtime = 1,
    Memory = 2,
    File = 3,
    ErrorHandler = 4,
};

// "syntax error", "run-time error", "memory error", "file error", "error in error handling".
std::string_view script_error_text(ScriptErrorKind kind);

// One entry of the play scene's engagement summary.
struct EngagementEntry {
    std::uint16_t count = 0;
    std::int16_t level = 0;
};

// The next engagement state (0, 1 or 2) of the play scene from the summary of six entries.
std::uint8_t engagement_next(const std::array<EngagementEntry, 6>& summary, std::uint8_t state);

}  // namespace ks::game

// Prints the kind's text, padded and aligned as the place holder asks.
template <>
struct fmt::formatter<ks::game::ScriptErrorKind> : fmt::formatter<std::string_view> {
    template <typename Ctx>
    auto format(ks::game::ScriptErrorKind k, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(ks::game::script_error_text(k), ctx);
    }
};
