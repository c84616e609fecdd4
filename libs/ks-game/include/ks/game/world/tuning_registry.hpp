// The tuning registry: every value that can be tuned without rebuilding the program.
//
// The value, kind, section and entry types are the ones the tuning text reader of the asset
// library checks lines against (ks/assets/formats/tuning_text.hpp); this file brings them into
// the game namespace and owns the built-in registry: 14 sections, 110 entries, 28 of them game
// rules.
// The entries themselves are named constants (tuning_entries.hpp) so that code passes the entry
// to an accessor, never a key string.
//
// Everything here is immutable once built and may be read from any thread. The built-in
// registry is built on first use and holds copies of the named constants; entries are matched
// by (section, key), never by address.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ks/assets/formats/tuning_text.hpp"

namespace ks::game {

using ks::tuning::TuningEntry;
using ks::tuning::TuningKind;
using ks::tuning::TuningRegistry;
using ks::tuning::TuningRegistrySection;
using ks::tuning::TuningSection;
using ks::tuning::TuningValue;
inline constexpr std::size_t kTuningSectionCount = ks::tuning::kSectionCount;

// "Float", "Floats", "Int", "Bool", "Text".
std::string_view kind_name(TuningKind kind);

// "section.key".
std::string full_name(const TuningEntry& entry);

namespace tuning {

using ks::tuning::config_path;
using ks::tuning::parse_text;
using ks::tuning::section_name;
using ks::tuning::section_names;

// The built-in registry: the 14 sections in order, each with its summary and its entries.
const TuningRegistry& registry();

// The entry of a registry with that section and key, if any.
const TuningEntry* find_entry(const TuningRegistry& registry, TuningSection section, std::string_view key);

}  // namespace tuning
}  // namespace ks::game
