// One log line on the standard error stream, which the game program redirects into its game
// log: "kestrivane: " and the message (usually an area word first: "gamedata: ...").
// Any thread may log; a line is written with one call so lines do not interleave.
#pragma once

#include <string_view>

#include <fmt/format.h>

namespace ks {

void log_line(std::string_view message);

template <typename... Args>
void logf(fmt::format_string<Args...> f, Args&&... args) {
    log_line(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace ks
