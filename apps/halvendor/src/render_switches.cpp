// Storage of the render switches and the ground option reader.
#include "render_switches.hpp"

#include <cctype>
#include <string>

namespace halvendor::render {
namespace {

std::atomic<std::uint8_t> g_normal_override{255};
std::mutex g_window_mutex;
std::optional<WindowStart> g_window;  // guarded by g_window_mutex

}  // namespace

Switches& switches() {
    static Switches s;
    return s;
}

void set_normal_map_level_override(std::uint8_t level) {
    g_normal_override.store(level);
}

std::optional<std::uint8_t> normal_map_level_override() {
    auto v = g_normal_override.load();
    if (v == 255) return std::nullopt;
    return v;
}

void set_window_start(const WindowStart& start) {
    std::lock_guard lock(g_window_mutex);
    g_window = start;
}

std::optional<WindowStart> window_start() {
    std::lock_guard lock(g_window_mutex);
    return g_window;
}

std::pair<bool, bool> parse_ground_options(std::string_view text) {
    bool sharp = false, triplanar = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of(" ,;", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string word(text.substr(pos, end - pos));
        for (auto& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (word == "engine" || word == "stock")
            sharp = false;
        else if (word == "sharp")
            sharp = true;
        else if (word == "planar" || word == "flat" || word == "off")
            triplanar = false;
        else if (word == "triplanar" || word == "slope" || word == "on")
            triplanar = true;
        pos = end + 1;
    }
    return {sharp, triplanar};
}

}  // namespace halvendor::render
