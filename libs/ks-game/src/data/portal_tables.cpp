#include "ks/game/data/portal_tables.hpp"

#include "ks/game/data/game_data.hpp"

namespace ks::game {

namespace {

bool portal_ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

char portal_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char portal_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A map code before the first '_': at least one digit, only digits and upper-case letters.
bool is_map_code(std::string_view s) {
    bool digit = false;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (!(c >= 'A' && c <= 'Z'))
            return false;
    }
    return digit;
}

}  // namespace

namespace portal_names {

std::string normalise(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) out.push_back(c == '/' ? '\\' : portal_lower(c));
    if (portal_ends_with(out, ".map")) out.resize(out.size() - 4);
    return out;
}

std::string title_of(std::string_view file_name) {
    std::string_view name = file_name;
    if (const auto cut = name.find_last_of("\\/"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
    if (portal_ends_with(name, ".map")) name.remove_suffix(4);
    if (const auto us = name.find('_'); us != std::string_view::npos && us != 0 && us + 1 != name.size() &&
                                        is_map_code(name.substr(0, us)))
        name.remove_prefix(us + 1);

    // Words split at '_'; a space goes before every word after the first non-empty one, so two
    // underscores in a row give two spaces.
    std::string title;
    bool started = false;
    std::size_t pos = 0;
    while (true) {
        const auto end = name.find('_', pos);
        const std::string_view word = name.substr(pos, end == std::string_view::npos ? name.npos : end - pos);
        if (started) title.push_back(' ');
        if (!word.empty()) {
            title.push_back(portal_upper(word.front()));
            title.append(word.substr(1));
            started = true;
        }
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return title;
}

}  // namespace portal_names

PortalTables PortalTables::read(const GameData& data) {
    PortalTables out;
    if (const GameTable* t = data.table(kPortalsTable)) {
        for (const auto& row : t->rows) {
            const auto id = row.get_u16("PortalID");
            const auto platform = row.get_u32("PlatformID");
            if (!id || !platform) continue;
            out.portals[*id] = Portal{*platform, row.get_u16("TargetX").value_or(0),
                                      row.get_u16("TargetY").value_or(0), row.get_u8("Flags").value_or(0)};
        }
    }
    if (const GameTable* t = data.table(kPlatformsTable)) {
        for (const auto& row : t->rows) {
            const auto platform = row.get_u32("PlatformID");
            auto file = row.get_text("Filename");
            if (!platform || !file || file->empty()) continue;
            out.platforms[*platform] = std::move(*file);
        }
    }
    return out;
}

std::optional<Portal> PortalTables::portal(std::uint16_t portal_id) const {
    const auto it = portals.find(portal_id);
    if (it == portals.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> PortalTables::platform_file(std::uint32_t platform_id) const {
    const auto it = platforms.find(platform_id);
    if (it == platforms.end()) return std::nullopt;
    return it->second;
}

std::optional<Cell> PortalTables::arrival(std::uint32_t platform_id) const {
    for (const auto& [id, p] : portals)
        if (p.platform_id == platform_id && p.flags == 1) return Cell{p.target_x, p.target_y};
    return std::nullopt;
}

std::optional<std::uint32_t> PortalTables::platform_of_map(std::string_view map_file) const {
    const std::string wanted = portal_names::normalise(map_file);
    for (const auto& [id, file] : platforms) {
        const std::string own = portal_names::normalise(file);
        if (wanted == own || portal_ends_with(wanted, "\\" + own)) return id;
    }
    return std::nullopt;
}

std::optional<std::string> PortalTables::platform_title(std::uint32_t platform_id) const {
    const auto it = platforms.find(platform_id);
    if (it == platforms.end()) return std::nullopt;
    std::string title = portal_names::title_of(it->second);
    if (title.empty()) return std::nullopt;
    return title;
}

}  // namespace ks::game
