// Tuning texts: the line reader of `tuning.conf` and of the tuning files of mods.
//
// A tuning text holds `section.key = value` lines over a registry of tunable entries (each with
// a section, a key, a kind and a default). `tuning::parse_text` checks every line against the
// registry it is given and answers the accepted items and the problems, both with their 1-based
// line, in text order; it never fails as a whole. The registry itself, the merged tuning table
// and the process-wide accessors belong to the world layer; this file holds the types they share
// with the reader.
//
// Pure functions over plain values; any thread. Items point into the registry passed in, which
// must outlive them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ks/assets/byte_reader.hpp"

namespace ks::tuning {

// The sections in their fixed order; the number is the section's identity and sort key.
enum class TuningSection : std::uint8_t {
    Camera = 0,
    Input,
    Audio,
    Weather,
    Effects,
    Render,
    Combat,
    Loot,
    Campaign,
    Fog,
    Rts,
    Sim,
    Light,
    Net,
};

inline constexpr std::size_t kSectionCount = 14;
inline constexpr std::array<std::string_view, kSectionCount> kSectionNames = {
    "camera", "input",    "audio", "weather", "effects", "render", "combat",
    "loot",   "campaign", "fog",   "rts",     "sim",     "light",  "net",
};

std::string_view section_name(TuningSection section);
// The names of the given sections, in the order given.
std::vector<std::string> section_names(std::span<const TuningSection> sections);

// The kind of a value; the number is its tag.
enum class TuningKind : std::uint8_t { Float = 0, Floats = 1, Int = 2, Bool = 3, Text = 4 };

// A tagged value; the variant's index is the kind's tag.
struct TuningValue {
    std::variant<float, std::vector<float>, std::int64_t, bool, std::string> v;

    TuningKind kind() const { return static_cast<TuningKind>(v.index()); }
    friend bool operator==(const TuningValue&, const TuningValue&) = default;
};

struct TuningEntry {
    std::string key;  // within its section: lower case with underscores
    std::string about;
    TuningValue default_value;  // its tag equals `kind`
    TuningSection section = TuningSection::Camera;
    TuningKind kind = TuningKind::Float;
    bool game_rule = false;
};

struct TuningRegistrySection {
    TuningSection section = TuningSection::Camera;
    std::string summary;
    std::vector<TuningEntry> entries;
};

// The sections with their entries, in section order.
using TuningRegistry = std::vector<TuningRegistrySection>;

struct TuningProblem {
    std::string message;
    std::uint64_t line = 0;
    friend bool operator==(const TuningProblem&, const TuningProblem&) = default;
};

struct TuningItem {
    const TuningEntry* entry = nullptr;  // into the registry given to parse_text
    TuningValue value;
    std::uint64_t line = 0;
};

struct TuningText {
    std::vector<TuningProblem> problems;
    std::vector<TuningItem> items;
};

// Reads a tuning text (UTF-8, an optional byte-order mark; "#" and ";" outside double quotes
// start comments). A key given twice: a problem at the later line, whose value is the one kept.
TuningText parse_text(Bytes text, const TuningRegistry& registry);

// `tuning.conf` in the per-user data folder (`paths::user_data_dir`).
std::filesystem::path config_path();

}  // namespace ks::tuning
