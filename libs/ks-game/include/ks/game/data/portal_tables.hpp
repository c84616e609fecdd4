// PortalTables: the portals that connect the campaign's maps (game-data table 2053) and the map
// file of each platform (table 2052), read by column name when the game data is loaded.
//
// A portal stands on a platform and names the cell where a traveller arrives; a platform is one
// map file. The world build finds the platform of the map it loads and that platform's arrival
// cell; portal travel looks up a portal and its platform's file; menus and saves show a
// platform's title made from its file name.
//
// Immutable once read; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ks/game/grid/grid.hpp"

namespace ks::game {

class GameData;

inline constexpr std::uint16_t kPlatformsTable = 2052;
inline constexpr std::uint16_t kPortalsTable = 2053;

struct Portal {
    std::uint32_t platform_id = 0;
    std::uint16_t target_x = 0;
    std::uint16_t target_y = 0;
    std::uint8_t flags = 0;
    friend bool operator==(const Portal&, const Portal&) = default;
};

struct PortalTables {
    std::map<std::uint16_t, Portal> portals;
    std::map<std::uint32_t, std::string> platforms;  // platform id -> map file name as stored

    // Rows without their key columns (portals: PortalID and PlatformID; platforms: PlatformID
    // and a non-empty Filename) are skipped; a later row with the same id replaces an earlier
    // one; a missing table leaves its map empty.
    static PortalTables read(const GameData& data);

    std::optional<Portal> portal(std::uint16_t portal_id) const;
    std::optional<std::string> platform_file(std::uint32_t platform_id) const;
    // The target cell of the first portal (ascending id) on the platform whose flags are exactly 1.
    std::optional<Cell> arrival(std::uint32_t platform_id) const;
    // The first platform (ascending id) whose file is the given name, or whose file the name ends
    // with after a path separator; both sides compared with '/' as '\', ASCII lower case and
    // without a trailing ".map".
    std::optional<std::uint32_t> platform_of_map(std::string_view map_file) const;
    // The display title of a platform: the file's base name without ".map" and without a
    // leading map code such as "M12_", its words split at '_' and capitalised
    // ("M12_lost_valley.map" -> "Lost Valley"). None for an unknown platform or an empty title.
    std::optional<std::string> platform_title(std::uint32_t platform_id) const;
};

namespace portal_names {
// '/' -> '\', ASCII lower case, then a trailing ".map" dropped.
std::string normalise(std::string_view name);
// The title rule of PortalTables::platform_title applied to a file name (empty when none).
std::string title_of(std::string_view file_name);
}  // namespace portal_names

}  // namespace ks::game
