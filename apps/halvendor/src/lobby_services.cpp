// Lobby services. The clipboard goes through the desktop's command-line tools, each started
// from an argument vector: the first tool that starts decides the answer (a tool that is not
// installed is skipped, one that fails is the answer).
#include "lobby_services.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "switches.hpp"

namespace halvendor::lobby {
namespace {

const std::vector<ClipboardTool> kPaste = {
    {"wl-paste", {"--no-newline"}},
    {"xclip", {"-selection", "clipboard", "-o"}},
    {"xsel", {"--clipboard", "--output"}},
};
const std::vector<ClipboardTool> kCopy = {
    {"wl-copy", {}},
    {"xclip", {"-selection", "clipboard", "-i"}},
    {"xsel", {"--clipboard", "--input"}},
};

// Length of a valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_len(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80                   ? 1
                      : (c >= 0xC2 && c <= 0xDF) ? 2
                      : (c >> 4) == 0xE          ? 3
                      : (c >= 0xF0 && c <= 0xF4) ? 4
                                                 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
    auto c1 = static_cast<unsigned char>(s[i + 1 < s.size() ? i + 1 : i]);
    if (len == 3 && ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F))) return 0;
    if (len == 4 && ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F))) return 0;
    return len;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t len = utf8_len(bytes, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string cut_chars(const std::string& text, std::size_t max) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == max) return text.substr(0, i);
            ++count;
        }
    }
    return text;
}

std::string player_name() {
    std::string name;
    if (auto v = switches::env_raw("HALVENDOR_MP_NAME")) {
        name = *v;
    } else if (switches::env_raw("HALVENDOR_SCENARIO_PIN") == std::optional<std::string>("1")) {
        name = "player";
    } else if (auto u = switches::env_raw("USERNAME")) {
        name = *u;
    } else if (auto u2 = switches::env_raw("USER")) {
        name = *u2;
    } else {
        name = "player";
    }
    return cut_chars(name, 32);
}

std::span<const ClipboardTool> paste_tools() {
    return kPaste;
}
std::span<const ClipboardTool> copy_tools() {
    return kCopy;
}

std::string read_clipboard() {
    return read_clipboard_with(kPaste);
}

std::string read_clipboard_with(std::span<const ClipboardTool> tools) {
    for (const auto& tool : tools) {
        auto got = spawn::run_capture(spawn::Request{tool.program, tool.args, std::nullopt, false});
        if (!got) continue;  // not installed: try the next one
        if (got->status != 0) return "";
        return lossy_utf8(got->output);
    }
    return "";
}

tl::expected<void, std::string> copy_to_clipboard(const std::string& text) {
    return copy_to_clipboard_with(kCopy, text);
}

tl::expected<void, std::string> copy_to_clipboard_with(std::span<const ClipboardTool> tools,
                                                       const std::string& text) {
    std::string reason = "no clipboard tool is configured";
    for (const auto& tool : tools) {
        auto run = spawn::run_with_input(spawn::Request{tool.program, tool.args, std::nullopt, false}, text);
        if (!run.started) {  // not installed: try the next one
            reason = fmt::format("{}: {}", tool.program, run.error);
            continue;
        }
        if (!run.error.empty())
            return tl::unexpected(fmt::format("the clipboard: {}: {}", tool.program, run.error));
        if (run.status != 0)
            return tl::unexpected(fmt::format("the clipboard: {} exited with an error", tool.program));
        return {};
    }
    return tl::unexpected(fmt::format("the clipboard: {}", reason));
}

std::vector<std::string> shown_addresses(const std::vector<std::string>& addresses) {
    std::vector<std::string> out;
    for (const auto& a : addresses) {
        std::string lower = a.substr(0, 6);
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower != "[fe80:") out.push_back(a);
    }
    return out.empty() ? addresses : out;
}

bool contains_id(std::span<const std::uint16_t> ids, std::uint16_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace halvendor::lobby
