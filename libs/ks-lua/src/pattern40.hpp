// The pattern language of the script dialects (compile and match), used by strfind and gsub.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks::lua::pattern {

// A class or set as a 256-bit membership mask.
struct CharClass {
    std::bitset<256> members;
    bool matches(unsigned char c) const { return members[c]; }
};

enum class Quantifier : std::uint8_t { OneOrMore, ZeroOrMore, Lazy, Optional };

struct PatternItem {
    enum class Kind : std::uint8_t {
        ClassOne,
        LiteralOne,
        StartAnchor,
        EndAnchor,
        ClassRun,
        LiteralRun,
        CaptureOpen,
        CaptureClose,
        Balance
    };
    Kind kind = Kind::LiteralOne;
    CharClass cls;
    unsigned char byte = 0;   // literal, or the open byte of Balance
    unsigned char close = 0;  // close byte of Balance
    Quantifier quant = Quantifier::OneOrMore;
};

using Pattern = std::vector<PatternItem>;

struct Capture {
    std::size_t start = 0, end = 0;
};

// Compiles a pattern; on failure the error text.
struct Compiled {
    Pattern items;
    std::string error;  // empty on success
};
Compiled compile(std::string_view pattern);

// Result of one match attempt at a position.
struct MatchResult {
    bool matched = false;
    std::size_t end = 0;
    bool too_complex = false;  // the recursion bound was reached
};
MatchResult match_captures(const Pattern& p, std::string_view subject, std::size_t pos,
                           std::vector<Capture>& caps);

}  // namespace ks::lua::pattern
