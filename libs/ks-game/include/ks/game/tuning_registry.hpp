// The tuning registry's types: sections, value kinds, values and entries.
//
// Every value that can be tuned without rebuilding the program is one `TuningEntry`: a section,
// a key, a kind, a built-in default and a one-sentence description. Entries are `constexpr`
// constants (see tuning_entries.hpp) so that code passes the entry itself to an accessor, never
// a key string, and a default can be answered without touching any table or allocating.
//
// A `TuningValue` is the owned, tagged form of a value (as parsed from a tuning file or stored
// in a `TuningTable`); its variant index is the kind's tag.
//
// A registry is an ordered list of sections, each with its entries in order. The built-in
// registry is `tuning::registry()`; tests and tools may build their own over the same types.
// Everything here is immutable and may be read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ks::game {

// The section of an entry; the number is its identity and its sort key.
enum class TuningSection : std::uint8_t {
    Camera = 0,
    Input = 1,
    Audio = 2,
    Weather = 3,
    Effects = 4,
    Render = 5,
    Combat = 6,
    Loot = 7,
    Campaign = 8,
    Fog = 9,
    Rts = 10,
    Sim = 11,
    Light = 12,
    Net = 13,
};
inline constexpr std::size_t kTuningSectionCount = 14;

// The kind of a value; the number is the tag of `TuningValue`.
enum class TuningKind : std::uint8_t { Float = 0, Floats = 1, Int = 2, Bool = 3, Text = 4 };

// "Float", "Floats", "Int", "Bool", "Text".
std::string_view kind_name(TuningKind kind);

// An owned value: f32, list of f32, i64, bool or UTF-8 text. Copying copies the list or text.
struct TuningValue {
    std::variant<float, std::vector<float>, std::int64_t, bool, std::string> v;

    static TuningValue of_float(float x) { return {x}; }
    static TuningValue of_floats(std::vector<float> x) { return {std::move(x)}; }
    static TuningValue of_int(std::int64_t x) { return {x}; }
    static TuningValue of_bool(bool x) { return {x}; }
    static TuningValue of_text(std::string x) { return {std::move(x)}; }

    TuningKind kind() const { return static_cast<TuningKind>(v.index()); }
    friend bool operator==(const TuningValue&, const TuningValue&) = default;
};

// The built-in default of an entry in constant form (no allocation to read it). Exactly the
// member of `kind` is meaningful.
struct TuningDefault {
    TuningKind kind = TuningKind::Float;
    float f = 0.0f;
    std::int64_t i = 0;
    bool b = false;
    std::span<const float> floats{};
    std::string_view text{};

    static constexpr TuningDefault of_float(float x) { return {.kind = TuningKind::Float, .f = x}; }
    static constexpr TuningDefault of_int(std::int64_t x) { return {.kind = TuningKind::Int, .i = x}; }
    static constexpr TuningDefault of_bool(bool x) { return {.kind = TuningKind::Bool, .b = x}; }
    static constexpr TuningDefault of_floats(std::span<const float> x) {
        return {.kind = TuningKind::Floats, .floats = x};
    }
    static constexpr TuningDefault of_text(std::string_view x) {
        return {.kind = TuningKind::Text, .text = x};
    }

    // The owned form.
    TuningValue value() const;
};

// One registry entry. Identified by (section, key); its full name is "section.key".
struct TuningEntry {
    TuningSection section;
    std::string_view key;  // lower case with underscores
    TuningKind kind;
    bool game_rule;  // one of the 28 rules of sections combat, loot, campaign, fog, rts, sim
    TuningDefault default_value;
    std::string_view about;  // one sentence for the user

    std::string full_name() const;
};

// One section of a registry with its entries in order.
struct TuningSectionInfo {
    TuningSection section;
    std::string_view name;
    std::string_view summary;
    std::span<const TuningEntry* const> entries;
};

// A registry: its sections in section order.
using TuningRegistry = std::span<const TuningSectionInfo>;

namespace tuning {

// The built-in registry: 14 sections, 110 entries.
TuningRegistry registry();

// The name of a built-in section ("camera" ... "net").
std::string_view section_name(TuningSection section);

// The names of the given section numbers (unknown numbers are skipped); the text reader joins
// them with ", " in its "unknown section" message.
std::vector<std::string> section_names(std::span<const std::uint8_t> sections);

// The entry of a registry with that section and key, if any.
const TuningEntry* find_entry(TuningRegistry registry, TuningSection section, std::string_view key);

}  // namespace tuning
}  // namespace ks::game
