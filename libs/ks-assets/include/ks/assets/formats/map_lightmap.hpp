// The lightmap chunk (kind 53) of a retail map: a picture of three bytes per texel behind a
// prefix of variable length.
//
// The width and height stand right after the prefix, so `Lightmap::find_size` looks for the one
// (width, height) tuple, each 1 to 4096, that closes the payload exactly; zero or several such
// tuples fail. The prefix then reads as groups of 6-byte marker entries, each with two UTF-16
// tags from chunk version 4 on; a prefix that does not read drops only the groups.
//
// Failures here carry no message: the map content reader retains an undecodable chunk with its
// reason. Pure functions over plain values; any thread. Views into groups live as long as them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ks/assets/byte_reader.hpp"

namespace ks::map {

inline constexpr std::uint32_t kLightmapMaxSide = 4096;
inline constexpr std::uint32_t kLightmapMaxGroupCount = 4096;
inline constexpr std::uint32_t kLightmapMaxTagLength = 64;

struct LightmapEntry {
    std::array<std::uint16_t, 3> markers{};
    std::string tag1;  // empty when the groups carry no tags
    std::string tag2;
    friend bool operator==(const LightmapEntry&, const LightmapEntry&) = default;
};

using LightmapGroup = std::vector<LightmapEntry>;

// The three levels of a group list: A of 2 groups, B of 3, C of 4, each possibly absent.
struct LightmapLevels {
    std::vector<const LightmapEntry*> tag_entries;  // the tag group's entries (none without tags)
    std::optional<std::vector<const LightmapGroup*>> a;
    std::optional<std::vector<const LightmapGroup*>> b;
    std::optional<std::vector<const LightmapGroup*>> c;
};

struct LightmapGroups {
    std::vector<LightmapGroup> groups;
    bool has_tags = false;  // chunk version 4 or more

    // The groups that fill the prefix exactly, or none.
    static std::optional<LightmapGroups> read(Bytes prefix, bool tags);
    // A u32 length (at most 64) and that many UTF-16LE code units: the text and the next offset.
    static std::optional<std::pair<std::string, std::uint64_t>> read_tag(Bytes prefix, std::uint64_t offset);

    std::optional<LightmapLevels> levels() const;
    // The entries a map list shows as the map's labels (see the source for the rule).
    std::vector<const LightmapEntry*> label_entries() const;
    friend bool operator==(const LightmapGroups&, const LightmapGroups&) = default;
};

struct LightmapSplit {
    std::uint64_t prefix_size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Lightmap {
    ByteBuf prefix;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    ByteBuf texels;                        // 3 x width x height bytes
    std::optional<LightmapGroups> groups;  // absent when the prefix does not read

    // The unique closing tuple, or none (no tuple, or more than one).
    static std::optional<LightmapSplit> find_size(Bytes payload);
    // The picture and its groups; none when find_size fails.
    static std::optional<Lightmap> read(std::uint32_t key, std::uint16_t version, Bytes payload);
    friend bool operator==(const Lightmap&, const Lightmap&) = default;
};

}  // namespace ks::map
