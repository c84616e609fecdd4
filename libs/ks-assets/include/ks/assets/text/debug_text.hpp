// The debug form of a text, as the log lines, dumps and diagnostics of every component write
// it. A pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace ks::unicode {

// Appends the debug form of a text: in double quotes, with quotes, backslashes and control
// characters escaped ("a\"b", "\n", "\u{1}").
void append_debug_quoted(std::string& out, std::string_view text);

}  // namespace ks::unicode
