// The tuning table, the merge of tuning files and the process-wide typed accessors.
//
// `TuningTable` maps (section, key) to a `TuningValue`, ordered by section number and then by
// the key's bytes. It is built by `tuning::load` (the registry defaults, then each source in
// order: the mods' files first, the user's file last) and is never changed once installed.
//
// `tuning::install` publishes one table process-wide behind a reader-writer lock that guards
// only a shared reference: a reader holds the lock for the time of a reference copy and then
// searches the immutable table, so a reader sees either the old or the new table, never a
// half-merged one. The Float, Int and Bool accessors allocate nothing; Floats and Text copy
// their value. Without an installed table, or where the table holds nothing of the accessor's
// kind, an accessor answers the entry's default (or the zero of its kind when the default is of
// another kind).
//
// Threads: `install` and every accessor may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ks/game/world/tuning_entries.hpp"
#include "ks/game/world/tuning_registry.hpp"

namespace ks::game {

class TuningTable {
  public:
    struct Key {
        std::uint8_t section = 0;
        std::string key;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyView {
        std::uint8_t section = 0;
        std::string_view key;
    };
    // Section first, then the key's bytes (a prefix before a longer key).
    struct Less {
        using is_transparent = void;
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            if (a.section != b.section) return a.section < b.section;
            return std::string_view(a.key) < std::string_view(b.key);
        }
    };
    using Map = std::map<Key, TuningValue, Less>;

    // Every entry of the registry mapped to a copy of its default.
    static TuningTable defaults();
    static TuningTable defaults(const TuningRegistry& registry);

    // Stores the value unless its kind differs from the entry's, or (for Floats) the entry's
    // default is not a list of the same length. True when stored.
    bool set(const TuningEntry& entry, TuningValue value);

    // The stored value of that exact entry, or nullptr.
    const TuningValue* find(const TuningEntry& entry) const;

    // Lookups with the fallback rule: the stored value when it is of the lookup's kind, else the
    // entry's default when that is of the kind, else the kind's zero.
    float float_value(const TuningEntry& entry) const;
    std::int64_t int_value(const TuningEntry& entry) const;
    bool bool_value(const TuningEntry& entry) const;
    std::string text(const TuningEntry& entry) const;
    std::vector<float> list(const TuningEntry& entry) const;

    const Map& values() const { return values_; }
    std::size_t size() const { return values_.size(); }

  private:
    Map values_;
};

// One tuning text to merge: a mod's file or the user's file.
struct TuningSource {
    struct Mod {
        std::string name;
        std::string path;
    };
    struct File {
        std::string path;
    };
    std::string text;
    std::variant<Mod, File> origin;

    static TuningSource from_mod(std::string name, std::string path, std::string text);
    static TuningSource from_file(std::string path, std::string text);

    bool is_file() const { return std::holds_alternative<File>(origin); }
    // The user's file: its path; a mod: `mod "NAME" (PATH)`.
    std::string origin_text() const;
};

struct TuningWarning {
    std::string origin;
    std::string message;
    std::uint64_t line = 0;  // 1-based; 0: no line

    // "origin:line: message", or "origin: message" without a line.
    std::string display() const;
    friend bool operator==(const TuningWarning&, const TuningWarning&) = default;
};

struct TuningApplied {
    std::optional<std::string> mod_name;
    std::string path;
    const TuningEntry* entry = nullptr;  // into the registry the load read against
    TuningValue value;
    std::uint64_t line = 0;
};

struct TuningLoad {
    std::vector<TuningWarning> warnings;  // in order of discovery
    std::vector<TuningApplied> applied;
    TuningTable table;
};

namespace tuning {

// Merges the sources over the built-in registry (or any registry), in the order given.
TuningLoad load(const std::vector<TuningSource>& sources);
TuningLoad load_with(const std::vector<TuningSource>& sources, const TuningRegistry& registry);

// The per-user "tuning.conf" as the text reader's `config_path` gives it: "tuning.conf" in the
// per-user data folder (LOCALAPPDATA, XDG_DATA_HOME or ~/.local/share, then "Halvendor").
std::filesystem::path user_file_path();

// Publishes the table process-wide and returns the shared reference to it.
std::shared_ptr<const TuningTable> install(TuningTable table);

float value(const TuningEntry& entry);                      // Float entries
std::int64_t int_value(const TuningEntry& entry);           // Int entries
std::uint32_t value_u32(const TuningEntry& entry);          // int_value, 0 outside 0..4294967295
std::int64_t value_non_negative(const TuningEntry& entry);  // int_value, 0 when negative
bool enabled(const TuningEntry& entry);                     // Bool entries
std::string text(const TuningEntry& entry);                 // Text entries
std::vector<float> list(const TuningEntry& entry);          // Floats entries

// The shortest plain decimal (no exponent) that reads back as the same f32; "0" for NaN and
// infinities. Independent of the C locale.
std::string shader_float(float x);

namespace testing {
// Empties the process-wide slot so a test can observe the "nothing installed" answers.
void clear_installed();
}  // namespace testing

}  // namespace tuning
}  // namespace ks::game
