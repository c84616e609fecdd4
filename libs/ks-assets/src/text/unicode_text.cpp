// UTF-8 decoding follows the well-formed byte sequences of the Unicode standard (no overlong
// forms, no surrogates, nothing above U+10FFFF). An ill-formed sequence is measured by its
// maximal subpart, so that one bad lead byte and its valid-looking continuation bytes count as
// one fault, the same way common decoders replace them with one U+FFFD.
//
// Lower-casing is table driven: runs of code points that move by a constant delta, a list of
// code points that lower to two code points, and the classes (cased, case-ignorable) that the
// final-sigma rule looks at. The tables come from tools/gen_unicode_lower.py; ASCII takes a
// fast path that never touches them.
#include "unicode_text.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

namespace ks::unicode {
namespace {

struct LowerRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::uint8_t stride;
};
struct LowerSpecial {
    char32_t cp;
    char32_t lower[2];
};
struct SigmaRun {
    char32_t first;
    char32_t last;
    std::uint8_t cls;  // 1 cased, 2 case-ignorable
};

#include "unicode_lower_table.inc"

constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kSmallSigma = 0x3C3;
constexpr char32_t kFinalSigma = 0x3C2;

// One decoded step: the code point and the bytes it used, or (ok = false) the length of the
// maximal ill-formed subpart and whether the text ended inside it.
struct Step {
    bool ok = false;
    char32_t cp = 0;
    std::size_t len = 1;
    bool incomplete = false;
};

Step decode(const unsigned char* p, std::size_t n) {
    Step s;
    unsigned char b0 = p[0];
    if (b0 < 0x80) return {true, b0, 1, false};
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return s;  // a continuation byte or a byte that never starts a sequence
    }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        if (i >= n) {
            s.len = i;
            s.incomplete = true;
            return s;
        }
        unsigned char b = p[i];
        unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        if (b < l || b > h) {
            s.len = i;
            return s;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    return {true, cp, need + 1, false};
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t lower_single(char32_t cp) {
    auto it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), cp,
                               [](char32_t c, const LowerRun& r) { return c < r.first; });
    if (it == std::begin(kLowerRuns)) return cp;
    const LowerRun& r = *(it - 1);
    if (cp > r.last || (cp - r.first) % r.stride != 0) return cp;
    return static_cast<char32_t>(static_cast<std::int64_t>(cp) + r.delta);
}

// 0 neither, 1 cased, 2 case-ignorable.
int sigma_class(char32_t cp) {
    auto it = std::upper_bound(std::begin(kSigmaRuns), std::end(kSigmaRuns), cp,
                               [](char32_t c, const SigmaRun& r) { return c < r.first; });
    if (it == std::begin(kSigmaRuns)) return 0;
    const SigmaRun& r = *(it - 1);
    return cp <= r.last ? r.cls : 0;
}

}  // namespace

std::optional<Utf8Fault> first_utf8_fault(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0, n = text.size();
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        Step s = decode(p + i, n - i);
        if (!s.ok) return Utf8Fault{i, s.len, s.incomplete};
        i += s.len;
    }
    return std::nullopt;
}

std::string describe(const Utf8Fault& fault) {
    if (fault.incomplete) return fmt::format("incomplete sequence at offset {}", fault.offset);
    return fmt::format("invalid sequence of {} bytes at offset {}", fault.length, fault.offset);
}

std::string utf8_lossy(std::string_view text) {
    if (!first_utf8_fault(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0, n = text.size();
    while (i < n) {
        Step s = decode(p + i, n - i);
        if (s.ok)
            out.append(text.substr(i, s.len));
        else
            out += "\xEF\xBF\xBD";
        i += s.len;
    }
    return out;
}

std::string to_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
            ++i;
            continue;
        }
        Step s = decode(p + i, n - i);
        if (!s.ok) {
            out.append(text.substr(i, s.len));
            i += s.len;
            continue;
        }
        if (s.cp == kCapitalSigma) {
            // Final form when a cased letter precedes (skipping case-ignorables) and no cased
            // letter follows (skipping case-ignorables). Neighbours are read from the input.
            auto prev_class = [&]() {
                std::size_t j = i;
                while (j > 0) {
                    std::size_t k = j - 1;
                    while (k > 0 && j - k < 4 && (p[k] & 0xC0) == 0x80) --k;
                    Step t = decode(p + k, j - k);
                    if (!t.ok || t.len != j - k) return 0;  // an ill-formed byte stops the scan
                    int c = sigma_class(t.cp);
                    if (c != 2) return c;
                    j = k;
                }
                return 0;
            };
            auto next_class = [&]() {
                std::size_t j = i + s.len;
                while (j < n) {
                    Step t = decode(p + j, n - j);
                    int c = t.ok ? sigma_class(t.cp) : 0;
                    if (c != 2) return c;
                    j += t.len;
                }
                return 0;
            };
            bool is_final = prev_class() == 1 && next_class() != 1;
            append_utf8(out, is_final ? kFinalSigma : kSmallSigma);
            i += s.len;
            continue;
        }
        auto sp = std::lower_bound(std::begin(kLowerSpecial), std::end(kLowerSpecial), s.cp,
                                   [](const LowerSpecial& e, char32_t c) { return e.cp < c; });
        if (sp != std::end(kLowerSpecial) && sp->cp == s.cp) {
            append_utf8(out, sp->lower[0]);
            append_utf8(out, sp->lower[1]);
        } else {
            append_utf8(out, lower_single(s.cp));
        }
        i += s.len;
    }
    return out;
}

void append_debug_quoted(std::string& out, std::string_view s) {
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out += static_cast<char>(c);
        }
    }
    out += '"';
}

}  // namespace ks::unicode
