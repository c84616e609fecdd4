// `format`, the printf-like formatter of the Lua 4.0 library (also 5.0's string.format).
//
// Strategy: one pass over the format text; each directive's flags, width and precision are
// read, its reservation (the larger of width and precision) is charged to the memory budget
// before any padding is built, and the piece is made by the conversion's own rules: integers
// truncated to 64 bits, floats through {fmt}'s exact conversions (fixed, exponent, shortest)
// rewritten into this dialect's forms. Bytes are kept as given: a %s of Windows-1252 text
// stays in that code page. Widths and precisions beyond kMaxWidth are refused outright, so a
// hostile directive cannot make the formatter allocate without bound when no budget is set.
#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "lib40.hpp"

namespace ks::lua::lib40 {

namespace {

constexpr std::uint64_t kMaxWidth = 16777216;

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return a + b < a ? UINT64_MAX : a + b;
}

// The shortest round-trip digits of |x| (finite, non-negative) in plain decimal notation.
std::string shortest_plain(double x) {
    std::string r = fmt::format("{}", x);  // shortest round trip, fixed or exponent form
    std::string mant = r;
    int exp = 0;
    if (auto epos = r.find('e'); epos != std::string::npos) {
        mant = r.substr(0, epos);
        exp = std::stoi(r.substr(epos + 1));
    }
    std::string digits;
    int point = -1;
    for (char c : mant) {
        if (c == '.')
            point = static_cast<int>(digits.size());
        else
            digits.push_back(c);
    }
    if (point < 0) point = static_cast<int>(digits.size());
    point += exp;  // digits before the decimal point
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
              digits.substr(static_cast<std::size_t>(point));
    }
    // Trim a fraction of zeros ("100.0" forms) and leading zeros of the integer part.
    if (auto dot = out.find('.'); dot != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    while (out.size() > 1 && out[0] == '0' && out[1] != '.') out.erase(0, 1);
    return out;
}

std::string exponent_form(double ax, std::uint64_t prec) {
    std::string e = fmt::format("{:.{}e}", ax, prec);
    auto epos = e.find('e');
    std::string mant = e.substr(0, epos);
    int exp = std::stoi(e.substr(epos + 1));
    return mant + "e" + std::to_string(exp);
}

struct Spec {
    bool left = false, plus = false, space = false, zero = false;
    std::optional<std::uint64_t> width, precision;
};

std::string sign_for(bool negative, const Spec& sp) {
    if (negative) return "-";
    if (sp.plus) return "+";
    if (sp.space) return " ";
    return "";
}

std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '\0':
                out += "\\0";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace

Results l_format(LuaState& state, Args args) {
    auto ftext = stdlib::check_string(args, 1, "format");
    if (!ftext) return fail(std::move(ftext.error()));
    std::string_view f = (*ftext)->view();
    std::string out;
    out.reserve(f.size() + 16);
    std::uint64_t reserved = 0;
    std::size_t next_arg = 2;
    for (std::size_t i = 0; i < f.size();) {
        if (f[i] != '%') {
            out.push_back(f[i++]);
            continue;
        }
        ++i;
        Spec sp;
        for (; i < f.size(); ++i) {
            char c = f[i];
            if (c == '-')
                sp.left = true;
            else if (c == '+')
                sp.plus = true;
            else if (c == ' ')
                sp.space = true;
            else if (c == '0')
                sp.zero = true;
            else
                break;
        }
        auto read_digits = [&]() {
            std::uint64_t v = 0;
            while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
                std::uint64_t d = static_cast<std::uint64_t>(f[i] - '0');
                v = v > (UINT64_MAX - d) / 10 ? UINT64_MAX : v * 10 + d;
                ++i;
            }
            return v;
        };
        if (i < f.size() && f[i] >= '0' && f[i] <= '9') sp.width = read_digits();
        if (i < f.size() && f[i] == '.') {
            ++i;
            sp.precision = read_digits();
        }
        std::uint64_t reserve = std::max(sp.width.value_or(0), sp.precision.value_or(0));
        if (auto c = state.charge_memory(reserve); !c) return fail(std::move(c.error()));
        reserved = sat_add(reserved, reserve);
        if (reserve > kMaxWidth)
            return fail(ScriptError::runtime(
                fmt::format("invalid format (width or precision {} too large)", reserve)));
        if (i >= f.size() || f[i] == '%') {
            out.push_back('%');
            if (i < f.size()) ++i;
            continue;
        }
        const char conv = f[i++];
        std::string piece;
        auto number_arg = [&]() { return stdlib::check_number(args, next_arg++, "format"); };
        switch (conv) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                auto x = number_arg();
                if (!x) return fail(std::move(x.error()));
                const std::int64_t v = to_int64(*x);
                const bool neg = v < 0;
                const std::uint64_t mag =
                    neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
                std::string digits = conv == 'x'   ? fmt::format("{:x}", mag)
                                     : conv == 'X' ? fmt::format("{:X}", mag)
                                     : conv == 'o' ? fmt::format("{:o}", mag)
                                                   : fmt::format("{}", mag);
                if (conv == 'x' || conv == 'X' || conv == 'o')
                    piece = sign_for(neg || (v == 0 && std::signbit(*x) && !std::isnan(*x)), sp) + digits;
                else
                    piece = sign_for(neg, sp) + digits;
                break;
            }
            case 'f':
            case 'e':
            case 'E':
            case 'g':
            case 'G': {
                auto x = number_arg();
                if (!x) return fail(std::move(x.error()));
                const std::uint64_t prec = std::min<std::uint64_t>(sp.precision.value_or(6), 65535);
                const double ax = std::fabs(*x);
                std::string body;
                if (std::isinf(ax)) {
                    body = conv == 'E' ? "INF" : "inf";
                } else if (std::isnan(ax)) {
                    body = conv == 'E' ? "NAN" : "NaN";
                } else if (conv == 'f') {
                    body = fmt::format("{:.{}f}", ax, prec);
                } else if (conv == 'e' || conv == 'E') {
                    body = exponent_form(ax, prec);
                    if (conv == 'E')
                        for (char& c : body)
                            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                } else {
                    body = shortest_plain(ax);
                }
                piece = sign_for(std::signbit(*x), sp) + body;
                break;
            }
            case 'c': {
                auto x = number_arg();
                if (!x) return fail(std::move(x.error()));
                std::uint64_t v = 0;
                if (*x >= 18446744073709551615.0)
                    v = UINT64_MAX;
                else if (*x > 0)
                    v = static_cast<std::uint64_t>(*x);
                piece.push_back(static_cast<char>(v & 0xFF));
                break;
            }
            case 's':
            case 'q': {
                const Value* v = next_arg <= args.size() ? &args[next_arg - 1] : nullptr;
                ++next_arg;
                Value nil;
                if (!v) v = &nil;
                if (auto t = v->to_text()) {
                    if (conv == 'q' && v->tag() == Tag::String) {
                        piece = quoted((*t)->view());
                    } else {
                        piece = std::string((*t)->view());
                        if (conv == 's' && sp.precision && *sp.precision < piece.size())
                            piece.resize(static_cast<std::size_t>(*sp.precision));
                    }
                } else {
                    piece = v->display_text();
                }
                break;
            }
            default:
                piece = std::to_string(static_cast<unsigned char>(conv));
                break;
        }
        if (sp.width && piece.size() < *sp.width) {
            std::size_t pad = static_cast<std::size_t>(*sp.width) - piece.size();
            if (sp.left)
                piece.append(pad, ' ');
            else
                piece.insert(0, pad, sp.zero ? '0' : ' ');
        }
        out += piece;
    }
    std::uint64_t rest = out.size() > reserved ? out.size() - reserved : 0;
    if (auto c = state.charge_memory(rest); !c) return fail(std::move(c.error()));
    std::vector<Value> res;
    res.push_back(Value::from_bytes(out));
    return res;
}

}  // namespace ks::lua::lib40
