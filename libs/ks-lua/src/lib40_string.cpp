// The Lua 4.0 string functions: strlen, strsub, strlower, strupper, strrep, strbyte, strchar,
// strfind and gsub.
//
// Strategy: strings are byte strings; positions are 1-based for scripts and converted once to
// 0-based offsets. Everything that builds a large string (strrep, gsub's output) charges the
// state's memory budget before building it, so a hostile count fails cleanly under a budget;
// without one, strrep still refuses results beyond kMaxStringBytes.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "lib40.hpp"
#include "pattern40.hpp"

namespace ks::lua::lib40 {

namespace {

// The largest string strrep builds even without a memory budget.
constexpr std::uint64_t kMaxStringBytes = std::uint64_t{1} << 28;

Results one(Value v) {
    std::vector<Value> out;
    out.push_back(std::move(v));
    return out;
}
Value num(double d) {
    return Value::number(d);
}

std::int64_t posrel_start(std::int64_t i, std::int64_t len) {
    if (i > 0) return i;
    if (i == 0) return 1;
    return len + i + 1;
}

ScriptError pattern_error(const std::string& text) {
    return ScriptError::syntax(text);
}

Value capture_value(std::string_view s, const pattern::Capture& c) {
    return Value::from_bytes(s.substr(c.start, c.end - c.start));
}

}  // namespace

Results l_strlen(LuaState&, Args args) {
    auto s = stdlib::check_string(args, 1, "strlen");
    if (!s) return fail(std::move(s.error()));
    return one(num(static_cast<double>((*s)->size())));
}

Results l_strsub(LuaState&, Args args) {
    auto s = stdlib::check_string(args, 1, "strsub");
    if (!s) return fail(std::move(s.error()));
    auto i = stdlib::check_number(args, 2, "strsub");
    if (!i) return fail(std::move(i.error()));
    double jd = -1;
    if (args.size() >= 3) {
        auto j = stdlib::check_number(args, 3, "strsub");
        if (!j) return fail(std::move(j.error()));
        jd = *j;
    }
    const auto len = static_cast<std::int64_t>((*s)->size());
    std::int64_t start = std::clamp<std::int64_t>(posrel_start(to_int64(*i), len), 1, len + 1);
    std::int64_t end = std::min(posrel_start(to_int64(jd), len), len);
    if (end < start) return one(Value::from_bytes(""));
    return one(Value::from_bytes(
        (*s)->view().substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(end - start + 1))));
}

namespace {
template <bool Upper>
Results change_case(Args args, const char* name) {
    auto s = stdlib::check_string(args, 1, name);
    if (!s) return fail(std::move(s.error()));
    std::string out((*s)->view());
    for (char& c : out) {
        if (Upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (!Upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return one(Value::from_bytes(out));
}
}  // namespace

Results l_strlower(LuaState&, Args args) {
    return change_case<false>(args, "strlower");
}
Results l_strupper(LuaState&, Args args) {
    return change_case<true>(args, "strupper");
}

Results l_strrep(LuaState& state, Args args) {
    auto s = stdlib::check_string(args, 1, "strrep");
    if (!s) return fail(std::move(s.error()));
    auto n = stdlib::check_number(args, 2, "strrep");
    if (!n) return fail(std::move(n.error()));
    std::uint64_t count = 0;
    if (*n > 0) count = *n >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(*n);
    const std::uint64_t len = (*s)->size();
    std::uint64_t total = (len != 0 && count > UINT64_MAX / len) ? UINT64_MAX : count * len;
    if (auto c = state.charge_memory(total); !c) return fail(std::move(c.error()));
    if (total > kMaxStringBytes)
        return fail(ScriptError::limit(fmt::format("string of {} bytes is too large", total)));
    std::string out;
    out.reserve(total);
    for (std::uint64_t k = 0; k < count && len > 0; ++k) out.append((*s)->view());
    return one(Value::from_bytes(out));
}

Results l_strbyte(LuaState&, Args args) {
    auto s = stdlib::check_string(args, 1, "strbyte");
    if (!s) return fail(std::move(s.error()));
    std::string_view str = (*s)->view();
    const auto len = static_cast<std::int64_t>(str.size());
    if (args.size() < 2) return one(num(str.empty() ? 0.0 : static_cast<unsigned char>(str[0])));
    auto i = stdlib::check_number(args, 2, "strbyte");
    if (!i) return fail(std::move(i.error()));
    double jd = *i;
    if (args.size() >= 3) {
        auto j = stdlib::check_number(args, 3, "strbyte");
        if (!j) return fail(std::move(j.error()));
        jd = *j;
    }
    std::int64_t start = std::max<std::int64_t>(posrel_start(to_int64(*i), len), 1);
    start = std::min(start, len);
    std::int64_t end = posrel_start(to_int64(jd), len);
    std::vector<Value> out;
    if (end < start) return out;
    end = std::min(end, len);
    if (start < 1) start = 1;  // the empty string: start is 0 here
    if (len == 0) return one(num(0));
    for (std::int64_t k = start; k <= end; ++k)
        out.push_back(
            num(k >= 1 && k <= len ? static_cast<unsigned char>(str[static_cast<std::size_t>(k - 1)]) : 0));
    return out;
}

Results l_strchar(LuaState&, Args args) {
    std::string out;
    for (std::size_t i = 1; i <= args.size(); ++i) {
        auto c = stdlib::check_number(args, i, "strchar");
        if (!c) return fail(std::move(c.error()));
        double d = std::isnan(*c) ? 0 : std::clamp(*c, 0.0, 255.0);
        out.push_back(static_cast<char>(static_cast<unsigned char>(d)));
    }
    return one(Value::from_bytes(out));
}

Results l_strfind(LuaState&, Args args) {
    auto s = stdlib::check_string(args, 1, "strfind");
    if (!s) return fail(std::move(s.error()));
    auto p = stdlib::check_string(args, 2, "strfind");
    if (!p) return fail(std::move(p.error()));
    double init = 1;
    if (auto i = stdlib::check_number(args, 3, "strfind")) init = *i;
    const bool plain = args.size() >= 4 && args[3].tag() == Tag::Float && args[3].as_float() != 0.0;
    std::string_view str = (*s)->view(), pat = (*p)->view();
    const auto len = static_cast<std::int64_t>(str.size());
    std::int64_t ii = to_int64(init);
    std::int64_t start = ii > 0 ? ii - 1 : (ii == 0 ? 0 : len + ii);
    if (plain) {
        start = std::clamp<std::int64_t>(start, 0, len);
        if (pat.empty())
            return std::vector<Value>{num(static_cast<double>(start + 1)), num(static_cast<double>(start))};
        if (start >= len || static_cast<std::int64_t>(pat.size()) > len - start) return one(Value());
        auto k = str.find(pat, static_cast<std::size_t>(start));
        if (k == std::string_view::npos) return one(Value());
        return std::vector<Value>{num(static_cast<double>(k + 1)), num(static_cast<double>(k + pat.size()))};
    }
    auto compiled = pattern::compile(pat);
    if (!compiled.error.empty()) return fail(pattern_error(compiled.error));
    if (start > len) return one(Value());
    if (start < 0) start = 0;
    std::vector<pattern::Capture> caps;
    for (auto pos = static_cast<std::size_t>(start); pos <= str.size(); ++pos) {
        caps.clear();
        auto m = pattern::match_captures(compiled.items, str, pos, caps);
        if (m.too_complex) return fail(ScriptError::runtime("pattern too complex"));
        if (m.matched) {
            std::vector<Value> out;
            out.push_back(num(static_cast<double>(pos + 1)));
            out.push_back(num(static_cast<double>(m.end)));
            for (const auto& c : caps) out.push_back(capture_value(str, c));
            return out;
        }
        if (!compiled.items.empty() && compiled.items[0].kind == pattern::PatternItem::Kind::StartAnchor)
            break;
    }
    return one(Value());
}

Results l_gsub(LuaState& state, Args args) {
    auto s = stdlib::check_string(args, 1, "gsub");
    if (!s) return fail(std::move(s.error()));
    auto p = stdlib::check_string(args, 2, "gsub");
    if (!p) return fail(std::move(p.error()));
    Value r = args.size() >= 3 ? args[2] : Value();
    double limit = INFINITY;
    if (auto n = stdlib::check_number(args, 4, "gsub")) limit = *n;
    std::optional<Rc<LuaString>> rtext;
    if (r.tag() != Tag::Function) {
        rtext = r.to_text();
        if (!rtext)
            return fail(ScriptError::runtime("bad argument #3 to `gsub' (string or function expected)"));
    }
    std::string_view str = (*s)->view(), pat = (*p)->view();
    auto compiled = pattern::compile(pat);
    if (!compiled.error.empty()) return fail(pattern_error(compiled.error));
    const bool anchored =
        !compiled.items.empty() && compiled.items[0].kind == pattern::PatternItem::Kind::StartAnchor;
    std::string out;
    out.reserve(str.size());
    std::size_t mark = 0, i = 0;
    double count = 0;
    std::vector<pattern::Capture> caps;
    while (i <= str.size()) {
        if (!(count < limit) || (anchored && i > 0)) break;
        caps.clear();
        auto m = pattern::match_captures(compiled.items, str, i, caps);
        if (m.too_complex) return fail(ScriptError::runtime("pattern too complex"));
        if (!m.matched) {
            ++i;
            continue;
        }
        const std::size_t e = m.end;
        std::string rep;
        std::string_view whole = str.substr(i, e - i);
        if (rtext) {
            std::string_view t = (*rtext)->view();
            for (std::size_t k = 0; k < t.size(); ++k) {
                if (t[k] != '%') {
                    rep.push_back(t[k]);
                    continue;
                }
                if (k + 1 >= t.size()) {
                    rep.push_back('%');
                    break;
                }
                char d = t[++k];
                if (d == '0') {
                    rep.append(whole);
                } else if (d >= '1' && d <= '9') {
                    std::size_t idx = static_cast<std::size_t>(d - '1');
                    if (idx >= caps.size()) return fail(ScriptError::runtime("invalid capture index"));
                    rep.append(str.substr(caps[idx].start, caps[idx].end - caps[idx].start));
                } else if (d == '%') {
                    rep.push_back('%');
                } else {
                    rep.push_back('%');
                    rep.push_back(d);
                }
            }
        } else {
            std::vector<Value> cargs;
            cargs.push_back(Value::from_bytes(whole));
            for (const auto& c : caps) cargs.push_back(capture_value(str, c));
            auto res = state.call_function(r, std::move(cargs));
            if (!res) return res;
            if (!res->empty()) {
                if (auto t = res->front().to_text()) rep = std::string((*t)->view());
            }
        }
        out.append(str.substr(mark, i - mark));
        if (auto c = state.charge_memory(rep.size()); !c) return fail(std::move(c.error()));
        out += rep;
        mark = e;
        i = std::max(i + 1, e);
        count += 1;
    }
    if (mark < str.size()) out.append(str.substr(mark));
    return std::vector<Value>{Value::from_bytes(out), num(count)};
}

}  // namespace ks::lua::lib40
