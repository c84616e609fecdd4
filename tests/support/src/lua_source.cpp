// Script text generators: a small deterministic generator picks among statement templates;
// each function gets a body of a few dozen statements, and data tables are interleaved, until
// the text reaches the wanted size.
#include "ks/testsupport/lua_source.hpp"

#include <fmt/format.h>

namespace ks::testsupport {

namespace {

class Gen {
  public:
    explicit Gen(std::uint32_t seed) : s_(seed * 2654435761u + 12345u) {}
    std::uint32_t next(std::uint32_t n) {
        s_ = s_ * 1664525u + 1013904223u;
        return (s_ >> 8) % n;
    }
    std::string name() {
        static constexpr const char* kNames[] = {"unit", "hero", "target", "count", "power", "spell", "army",
                                                 "gold", "wood", "mana",   "slot",  "row",   "cell",  "dist"};
        return fmt::format("{}{}", kNames[next(14)], next(40));
    }
    std::string number() {
        switch (next(4)) {
            case 0:
                return fmt::format("{}", next(1000));
            case 1:
                return fmt::format("{}.{}", next(100), next(100));
            case 2:
                return fmt::format("{}e{}", next(9) + 1, next(5));
            default:
                return fmt::format("{}", next(10));
        }
    }

  private:
    std::uint32_t s_;
};

std::string expr40(Gen& g, int depth) {
    if (depth > 2) return g.next(2) ? g.name() : g.number();
    switch (g.next(9)) {
        case 0:
            return fmt::format("{} + {} * {}", expr40(g, depth + 1), g.number(), expr40(g, depth + 1));
        case 1:
            return fmt::format("({} - {}) / {}", g.name(), g.number(), expr40(g, depth + 1));
        case 2:
            return fmt::format("\"{}: \" .. {}", g.name(), g.name());
        case 3:
            return fmt::format("{}({}, {})", g.name(), expr40(g, depth + 1), g.number());
        case 4:
            return fmt::format("{}.{}[{}]", g.name(), g.name(), g.number());
        case 5:
            return fmt::format("not {} and {} or {}", g.name(), g.name(), g.number());
        case 6:
            return fmt::format("{} <= {}", g.name(), expr40(g, depth + 1));
        case 7:
            return fmt::format("%{}", g.name());
        default:
            return fmt::format("-{}^2", g.number());
    }
}

std::string body40(Gen& g, int indent, int depth) {
    std::string out;
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    const int n = 4 + static_cast<int>(g.next(8));
    for (int i = 0; i < n; ++i) {
        switch (depth > 1 ? g.next(4) : g.next(10)) {
            case 0:
                out += fmt::format("{}local {} = {}\n", pad, g.name(), expr40(g, 0));
                break;
            case 1:
                out += fmt::format("{}{}.{} = {}\n", pad, g.name(), g.name(), expr40(g, 0));
                break;
            case 2:
                out += fmt::format("{}{}(\"Unit \\\"{}\\\" caf\xE9\\n\", {})\n", pad, g.name(), g.next(99),
                                   expr40(g, 1));
                break;
            case 3:
                out += fmt::format("{}-- {} {} adjusts the {}\n", pad, g.name(), g.number(), g.name());
                break;
            case 4:
                out +=
                    fmt::format("{}if {} then\n{}{}else\n{}{}end\n", pad, expr40(g, 0),
                                body40(g, indent + 2, depth + 1), pad, body40(g, indent + 2, depth + 1), pad);
                break;
            case 5:
                out += fmt::format("{}for i = 1, {} do\n{}{}end\n", pad, g.number(),
                                   body40(g, indent + 2, depth + 1), pad);
                break;
            case 6:
                out += fmt::format("{}for k, v in {} do\n{}{}end\n", pad, g.name(),
                                   body40(g, indent + 2, depth + 1), pad);
                break;
            case 7:
                out += fmt::format("{}while {} do\n{}{}end\n", pad, expr40(g, 1),
                                   body40(g, indent + 2, depth + 1), pad);
                break;
            case 8:
                out += fmt::format("{}{}:{}({}, {{ {}, {} }})\n", pad, g.name(), g.name(), g.number(),
                                   g.name(), g.number());
                break;
            default:
                out += fmt::format("{}{} = function(a, b) return a + %{} end\n", pad, g.name(), g.name());
                break;
        }
    }
    return out;
}

std::string expr55(Gen& g, int depth) {
    if (depth > 2) return g.next(2) ? g.name() : g.number();
    switch (g.next(9)) {
        case 0:
            return fmt::format("{} + {} * {}", expr55(g, depth + 1), g.number(), expr55(g, depth + 1));
        case 1:
            return fmt::format("({} - {}) // {}", g.name(), g.number(), expr55(g, depth + 1));
        case 2:
            return fmt::format("'{}: ' .. {}", g.name(), g.name());
        case 3:
            return fmt::format("{}({}, {})", g.name(), expr55(g, depth + 1), g.number());
        case 4:
            return fmt::format("{}.{}[{}]", g.name(), g.name(), g.number());
        case 5:
            return fmt::format("not {} and {} or {}", g.name(), g.name(), g.number());
        case 6:
            return fmt::format("#{} <= {} & 0xff", g.name(), expr55(g, depth + 1));
        case 7:
            return fmt::format("{} % {} ~= {}", g.name(), g.next(9) + 1, g.number());
        default:
            return fmt::format("-{}^2", g.number());
    }
}

std::string body55(Gen& g, int indent, int depth) {
    std::string out;
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    const int n = 4 + static_cast<int>(g.next(8));
    for (int i = 0; i < n; ++i) {
        switch (depth > 1 ? g.next(4) : g.next(10)) {
            case 0:
                out += fmt::format("{}local {} <const> = {}\n", pad, g.name(), expr55(g, 0));
                break;
            case 1:
                out += fmt::format("{}{}.{} = {}\n", pad, g.name(), g.name(), expr55(g, 0));
                break;
            case 2:
                out += fmt::format("{}{}(\"Unit \\\"{}\\\" \\u{{E9}}\\n\", {})\n", pad, g.name(), g.next(99),
                                   expr55(g, 1));
                break;
            case 3:
                out += fmt::format("{}-- {} {} adjusts the {}\n", pad, g.name(), g.number(), g.name());
                break;
            case 4:
                out += fmt::format("{}if {} then\n{}{}elseif {} then\n{}{}end\n", pad, expr55(g, 0),
                                   body55(g, indent + 2, depth + 1), pad, g.name(),
                                   body55(g, indent + 2, depth + 1), pad);
                break;
            case 5:
                out += fmt::format("{}for i = 1, {} do\n{}{}end\n", pad, g.number(),
                                   body55(g, indent + 2, depth + 1), pad);
                break;
            case 6:
                out += fmt::format("{}for k, v in pairs({}) do\n{}{}end\n", pad, g.name(),
                                   body55(g, indent + 2, depth + 1), pad);
                break;
            case 7:
                out += fmt::format("{}while {} do\n{}{}end\n", pad, expr55(g, 1),
                                   body55(g, indent + 2, depth + 1), pad);
                break;
            case 8:
                out += fmt::format("{}{}:{}({}, {{ {}, x = {} }})\n", pad, g.name(), g.name(), g.number(),
                                   g.name(), g.number());
                break;
            default:
                out += fmt::format("{}local {} = function(a, ...) return a + select('#', ...) end\n", pad,
                                   g.name());
                break;
        }
    }
    return out;
}

}  // namespace

std::string lua40_script(std::size_t target_bytes, std::uint32_t seed) {
    Gen g(seed);
    std::string out = "-- generated script in the Lua 4.0 dialect\n";
    while (out.size() < target_bytes) {
        if (g.next(4) == 0) {
            out += fmt::format("{} = {{ {}, {}; name = \"{}\", level = {}, [{}] = {} }}\n", g.name(),
                               g.number(), g.number(), g.name(), g.number(), g.next(50), g.number());
        }
        out += fmt::format("function {}({}, {})\n{}end\n\n", g.name(), g.name(), g.name(), body40(g, 2, 0));
    }
    return out;
}

std::string lua55_script(std::size_t target_bytes, std::uint32_t seed) {
    Gen g(seed);
    std::string out = "--!lua55\n-- generated script in the Lua 5.5 dialect\n";
    while (out.size() < target_bytes) {
        // Each unit sits in its own block, so the main chunk never holds too many locals.
        out += "do\n";
        if (g.next(4) == 0) {
            out += fmt::format("local {} = {{ name = '{}', level = {}, {}, {}; [{}] = {} }}\n", g.name(),
                               g.name(), g.number(), g.number(), g.number(), g.next(50), g.number());
        }
        out += fmt::format("local function {}({}, {})\n{}  return {}\nend\nend\n\n", g.name(), g.name(),
                           g.name(), body55(g, 2, 0), g.name());
    }
    return out;
}

std::string lua40_deep_concat_script(int terms, int calls) {
    std::string out = "function f(n) if n <= 0 then return \"\" end return f(n-1)";
    for (int i = 0; i < terms; ++i) out += " .. \"x\"";
    out += " end print(strlen(f(" + std::to_string(calls) + ")))";
    return out;
}

}  // namespace ks::testsupport
