// The line reader of tuning texts (`tuning.conf` and the tuning files of mods).
//
// A text is UTF-8 (a leading byte-order mark is skipped); lines end at LF (a CR before it is
// dropped); "#" or ";" outside double quotes starts a comment; lines are trimmed and empty
// lines skipped. Every other line must read `section.key = value`: the section matched ASCII
// case-insensitively against the registry's section names, the key exactly within it, and the
// value parsed by the entry's kind. Unusable lines become problems with their 1-based line;
// the reader never fails as a whole. Numbers are read with std::from_chars, so the result does
// not depend on the C library's locale.
//
// Pure function of its input: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ks/game/tuning_registry.hpp"

namespace ks::game {

struct TuningProblem {
    std::string message;
    std::uint64_t line = 0;  // 1-based
    friend bool operator==(const TuningProblem&, const TuningProblem&) = default;
};

struct TuningItem {
    const TuningEntry* entry = nullptr;  // points into the registry that was read against
    TuningValue value;
    std::uint64_t line = 0;  // 1-based
};

struct TuningParse {
    std::vector<TuningProblem> problems;  // in text order
    std::vector<TuningItem> items;        // in text order
};

namespace tuning {

TuningParse parse_text(std::string_view text, TuningRegistry registry);

// The value text of one entry's kind, as a line's value is read (already trimmed); the
// problem message on refusal (without the entry name).
struct ValueParse {
    std::optional<TuningValue> value;
    std::string problem;
};
ValueParse parse_value(const TuningEntry& entry, std::string_view text);

}  // namespace tuning
}  // namespace ks::game
