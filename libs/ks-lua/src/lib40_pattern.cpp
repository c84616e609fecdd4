// Pattern matching of the script dialects: compile a pattern into items, then a backtracking
// matcher over byte strings.
//
// Strategy: classes and sets become 256-bit masks at compile time, so a membership test is one
// bit lookup. The matcher walks single-byte items and anchors in a loop and recurses only
// where it must backtrack (runs, captures, balances); that recursion is bounded, and a pattern
// that needs more ends the call with "pattern too complex" instead of exhausting the stack.
#include "pattern40.hpp"

#include "ks/lua/stdlib40.hpp"

namespace ks::lua::pattern {

namespace {

bool in_named(char letter, unsigned c) {
    switch (letter) {
        case '.':
            return true;
        case 'a':
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        case 'c':
            return c <= 0x1F || c == 0x7F;
        case 'd':
            return c >= '0' && c <= '9';
        case 'l':
            return c >= 'a' && c <= 'z';
        case 'p':
            return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                   (c >= 0x7B && c <= 0x7E);
        case 's':
            return (c >= 0x09 && c <= 0x0D) || c == 0x20;
        case 'u':
            return c >= 'A' && c <= 'Z';
        case 'w':
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        case 'x':
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        default:
            return false;
    }
}

bool is_named_letter(char c) {
    switch (c) {
        case 'a':
        case 'c':
        case 'd':
        case 'l':
        case 'p':
        case 's':
        case 'u':
        case 'w':
        case 'x':
            return true;
        default:
            return false;
    }
}

CharClass named(char letter) {
    CharClass cc;
    for (unsigned c = 0; c < 256; ++c)
        if (in_named(letter, c)) cc.members.set(c);
    return cc;
}

CharClass single(unsigned char b) {
    CharClass cc;
    cc.members.set(b);
    return cc;
}

struct Matcher {
    const Pattern& p;
    std::string_view s;
    std::vector<std::size_t> open;
    std::vector<Capture>& caps;
    std::size_t depth = 0;
    bool too_complex = false;

    bool item_matches(const PatternItem& it, unsigned char c) const {
        return (it.kind == PatternItem::Kind::ClassRun || it.kind == PatternItem::Kind::ClassOne)
                   ? it.cls.matches(c)
                   : c == it.byte;
    }

    // Matches items from i at pos; on success `end` is the end position.
    bool match(std::size_t i, std::size_t pos, std::size_t& end) {
        using K = PatternItem::Kind;
        const std::size_t n = s.size();
        for (;;) {
            if (i >= p.size()) {
                end = pos;
                return true;
            }
            const PatternItem& it = p[i];
            switch (it.kind) {
                case K::ClassOne:
                    if (pos >= n || !it.cls.matches(static_cast<unsigned char>(s[pos]))) return false;
                    ++pos, ++i;
                    continue;
                case K::LiteralOne:
                    if (pos >= n || static_cast<unsigned char>(s[pos]) != it.byte) return false;
                    ++pos, ++i;
                    continue;
                case K::StartAnchor:
                    if (pos != 0) return false;
                    ++i;
                    continue;
                case K::EndAnchor:
                    if (pos != n) return false;
                    ++i;
                    continue;
                default:
                    break;
            }
            if (depth >= stdlib::kMaxPatternDepth) {
                too_complex = true;
                return false;
            }
            ++depth;
            bool ok = recurse(i, pos, end);
            --depth;
            return ok;
        }
    }

    bool recurse(std::size_t i, std::size_t pos, std::size_t& end) {
        using K = PatternItem::Kind;
        const PatternItem& it = p[i];
        const std::size_t n = s.size();
        switch (it.kind) {
            case K::ClassRun:
            case K::LiteralRun: {
                std::size_t m = 0;
                while (pos + m < n && item_matches(it, static_cast<unsigned char>(s[pos + m]))) ++m;
                const std::size_t ncaps = caps.size(), nopen = open.size();
                auto attempt = [&](std::size_t k) {
                    if (match(i + 1, pos + k, end)) return true;
                    caps.resize(ncaps);
                    open.resize(nopen);
                    return false;
                };
                switch (it.quant) {
                    case Quantifier::OneOrMore:
                        for (std::size_t k = m; k >= 1; --k) {
                            if (attempt(k)) return true;
                            if (too_complex) return false;
                        }
                        return false;
                    case Quantifier::ZeroOrMore:
                        for (std::size_t k = m + 1; k-- > 0;) {
                            if (attempt(k)) return true;
                            if (too_complex) return false;
                        }
                        return false;
                    case Quantifier::Optional:
                        if (m >= 1 && attempt(1)) return true;
                        if (too_complex) return false;
                        return attempt(0);
                    case Quantifier::Lazy:
                    default:
                        for (std::size_t k = 0; k <= m; ++k) {
                            if (attempt(k)) return true;
                            if (too_complex) return false;
                        }
                        return false;
                }
            }
            case K::CaptureOpen:
                open.push_back(pos);
                if (match(i + 1, pos, end)) return true;
                open.pop_back();
                return false;
            case K::CaptureClose: {
                if (open.empty()) return false;
                std::size_t start = open.back();
                open.pop_back();
                caps.push_back({start, pos});
                if (match(i + 1, pos, end)) return true;
                caps.pop_back();
                open.push_back(start);
                return false;
            }
            case K::Balance:
            default: {
                if (!(pos + 1 < n) || static_cast<unsigned char>(s[pos]) != it.byte) return false;
                if (it.byte == it.close) return false;
                int level = 1;
                for (std::size_t q = pos + 1; q < n; ++q) {
                    auto c = static_cast<unsigned char>(s[q]);
                    if (c == it.byte) {
                        ++level;
                    } else if (c == it.close && --level == 0) {
                        return match(i + 1, q + 1, end);
                    }
                }
                return false;
            }
        }
    }
};

}  // namespace

Compiled compile(std::string_view pat) {
    Compiled out;
    Pattern& items = out.items;
    std::size_t counted = 0;
    std::size_t p = 0;
    const std::size_t n = pat.size();
    auto quantify = [&](PatternItem item, bool is_class) {
        item.kind = is_class ? PatternItem::Kind::ClassOne : PatternItem::Kind::LiteralOne;
        if (p < n) {
            char q = pat[p];
            std::optional<Quantifier> qu;
            if (q == '+') qu = Quantifier::OneOrMore;
            if (q == '*') qu = Quantifier::ZeroOrMore;
            if (q == '-') qu = Quantifier::Lazy;
            if (q == '?') qu = Quantifier::Optional;
            if (qu) {
                item.kind = is_class ? PatternItem::Kind::ClassRun : PatternItem::Kind::LiteralRun;
                item.quant = *qu;
                ++p;
            }
        }
        items.push_back(std::move(item));
    };
    while (p < n) {
        const char c = pat[p];
        PatternItem item;
        if (c == '^' && p == 0) {
            item.kind = PatternItem::Kind::StartAnchor;
            items.push_back(item);
            ++p;
        } else if (c == '$' && p + 1 == n) {
            item.kind = PatternItem::Kind::EndAnchor;
            items.push_back(item);
            ++p;
        } else if (c == '(') {
            item.kind = PatternItem::Kind::CaptureOpen;
            items.push_back(item);
            if (p + 1 < n && pat[p + 1] == ')') {
                item.kind = PatternItem::Kind::CaptureClose;
                items.push_back(item);
                p += 2;
            } else {
                ++counted;
                ++p;
            }
        } else if (c == ')') {
            item.kind = PatternItem::Kind::CaptureClose;
            items.push_back(item);
            ++p;
        } else if (c == '.') {
            ++p;
            item.cls = named('.');
            quantify(std::move(item), true);
        } else if (c == '%') {
            if (p + 1 >= n) {
                ++p;
                item.cls = single('%');
                quantify(std::move(item), true);
                continue;
            }
            const char x = pat[p + 1];
            if (x == 'b') {
                if (p + 3 >= n || pat[p + 2] == '\0' || pat[p + 3] == '\0') {
                    out.error = "malformed pattern (missing arguments to `%b')";
                    return out;
                }
                item.kind = PatternItem::Kind::Balance;
                item.byte = static_cast<unsigned char>(pat[p + 2]);
                item.close = static_cast<unsigned char>(pat[p + 3]);
                items.push_back(item);
                p += 4;
                continue;
            }
            p += 2;
            item.cls = is_named_letter(x) ? named(x) : single(static_cast<unsigned char>(x));
            quantify(std::move(item), true);
        } else if (c == '[') {
            ++p;
            bool negate = false;
            if (p < n && pat[p] == '^') {
                negate = true;
                ++p;
            }
            CharClass cc;
            bool first = true;
            for (;;) {
                if (p >= n) {
                    out.error = "malformed pattern (missing `]')";
                    return out;
                }
                const char d = pat[p];
                if (d == ']' && !first) {
                    ++p;
                    break;
                }
                first = false;
                if (d == '%') {
                    if (p + 1 >= n) {
                        cc.members.set('%');
                        ++p;
                        continue;
                    }
                    const char y = pat[p + 1];
                    if (is_named_letter(y))
                        cc.members |= named(y).members;
                    else
                        cc.members.set(static_cast<unsigned char>(y));
                    p += 2;
                } else if (p + 2 < n && pat[p + 1] == '-' && pat[p + 2] != ']') {
                    for (unsigned b = static_cast<unsigned char>(d);
                         b <= static_cast<unsigned char>(pat[p + 2]); ++b)
                        cc.members.set(b);
                    p += 3;
                } else {
                    cc.members.set(static_cast<unsigned char>(d));
                    ++p;
                }
            }
            if (negate) cc.members.flip();
            item.cls = cc;
            quantify(std::move(item), true);
        } else {
            ++p;
            item.byte = static_cast<unsigned char>(c);
            quantify(std::move(item), false);
        }
    }
    if (counted > 32) {
        out.error = "too many captures";
        out.items.clear();
    }
    return out;
}

MatchResult match_captures(const Pattern& p, std::string_view subject, std::size_t pos,
                           std::vector<Capture>& caps) {
    Matcher m{p, subject, {}, caps};
    MatchResult r;
    r.matched = m.match(0, pos, r.end);
    r.too_complex = m.too_complex;
    if (r.too_complex) r.matched = false;
    return r;
}

}  // namespace ks::lua::pattern
