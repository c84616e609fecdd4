// Small services of the network lobby: the player's name, the system clipboard (a join code is
// copied to it and pasted from it), the host addresses worth showing and an id test.
//
// Plain functions without state; the lobby calls them on the event-loop thread. The clipboard
// functions block until the clipboard tool has ended.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "spawn.hpp"

namespace halvendor::lobby {

// HALVENDOR_MP_NAME (even empty), else "player" for a pinned scenario run, else USERNAME or
// USER, else "player"; at most 32 characters.
std::string player_name();

// One clipboard tool: the program and its arguments.
struct ClipboardTool {
    std::string program;
    std::vector<std::string> args;
};
// The tools tried in order (Wayland, then X11 tools).
std::span<const ClipboardTool> paste_tools();
std::span<const ClipboardTool> copy_tools();

// The clipboard's text, empty when no tool can read it. Invalid UTF-8 becomes U+FFFD.
std::string read_clipboard();
std::string read_clipboard_with(std::span<const ClipboardTool> tools);
// Nothing, or the error text "the clipboard: {reason}".
tl::expected<void, std::string> copy_to_clipboard(const std::string& text);
tl::expected<void, std::string> copy_to_clipboard_with(std::span<const ClipboardTool> tools,
                                                       const std::string& text);

// The addresses without IPv6 link-local ones ("[fe80:"), or all when none would remain.
std::vector<std::string> shown_addresses(const std::vector<std::string>& addresses);

bool contains_id(std::span<const std::uint16_t> ids, std::uint16_t id);

// Text cut to its first `max` characters (UTF-8 code points).
std::string cut_chars(const std::string& text, std::size_t max);
// Invalid UTF-8 sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace halvendor::lobby
