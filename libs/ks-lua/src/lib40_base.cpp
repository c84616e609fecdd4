// The Lua 4.0 base library: opening, argument checkers, errors, conversions, globals,
// dostring, print, date, exit, getenv and the random generator's functions.
//
// Strategy: every function is a plain function over the argument span that answers results
// or a ScriptError; the checkers give the dialect's exact argument messages. open_lua40 is one
// table of (name, function) in the fixed registration order, so a fresh state's globals list
// the library in that order.
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "ks/lua/numtext.hpp"
#include "ks/lua/ops.hpp"
#include "lib40.hpp"

namespace ks::lua {

namespace lib40 {

std::int64_t to_int64(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

ScriptError arg_error(std::size_t n, const char* name, const char* what, const Value* got) {
    return ScriptError::runtime(fmt::format("bad argument #{} to `{}' ({} expected, got {})", n, name, what,
                                            got ? got->type_name() : std::string_view("no value")));
}

namespace {

Results none() {
    return std::vector<Value>{};
}
Results one(Value v) {
    std::vector<Value> out;
    out.push_back(std::move(v));
    return out;
}
const Value* arg(Args args, std::size_t n) {
    return n <= args.size() ? &args[n - 1] : nullptr;
}
std::string text_of(const Value& v) {
    if (auto t = v.to_text()) return (*t)->to_utf8_lossy();
    return v.display_text();
}

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

}  // namespace

Results l_collectgarbage(LuaState&, Args) {
    return none();
}

Results l_error(LuaState&, Args args) {
    const Value* m = arg(args, 1);
    if (!m || !(m->tag() == Tag::String || m->is_number())) return fail(arg_error(1, "error", "string", m));
    return fail(ScriptError::runtime(text_of(*m)));
}

Results l_assert(LuaState&, Args args) {
    const Value* v = arg(args, 1);
    if (!v || !v->truthy()) {
        const Value* m = arg(args, 2);
        if (m && (m->tag() == Tag::String || m->is_number())) return fail(ScriptError::runtime(text_of(*m)));
        return fail(ScriptError::runtime("assertion failed!"));
    }
    return std::vector<Value>(args.begin(), args.end());
}

Results l_type(LuaState&, Args args) {
    const Value* v = arg(args, 1);
    return one(Value::from_bytes(v ? v->type_name() : "nil"));
}

Results l_tostring(LuaState&, Args args) {
    const Value* v = arg(args, 1);
    if (!v) return one(Value::from_bytes("nil"));
    if (auto t = v->to_text()) return one(Value::string(std::move(*t)));
    return one(Value::from_bytes(v->display_text()));
}

Results l_tonumber(LuaState&, Args args) {
    const Value* v = arg(args, 1);
    const Value* base = arg(args, 2);
    // Integer values count as numbers here, as they do everywhere in this library.
    if (base && base->is_number()) {
        double bf = base->tag() == Tag::Float ? base->as_float() : static_cast<double>(base->as_integer());
        if (bf != 10.0) {
            if (std::isnan(bf) || bf < 2 || bf > 36) return one(Value());
            const int b = static_cast<int>(bf);
            std::string digits;
            if (v && v->is_number()) {
                double x = v->tag() == Tag::Float ? v->as_float() : static_cast<double>(v->as_integer());
                if (x == 0)
                    digits = "0";
                else if (x >= 1)
                    digits = fmt::format("{:.0f}", std::trunc(x));
            } else if (v && v->tag() == Tag::String) {
                digits = std::string(v->as_string()->view());
            } else {
                return one(Value());
            }
            double value = 0;
            for (unsigned char c : digits) {
                int d;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (c >= 'a' && c <= 'z')
                    d = c - 'a' + 10;
                else if (c >= 'A' && c <= 'Z')
                    d = c - 'A' + 10;
                else
                    return one(Value());
                if (d >= b) return one(Value());
                value = value * b + d;
            }
            return one(Value::number(value));
        }
    }
    if (!v) return one(Value());
    switch (v->tag()) {
        case Tag::Float:
            return one(*v);
        case Tag::Integer:
            return one(Value::number(static_cast<double>(v->as_integer())));
        case Tag::String:
            if (auto d = num::parse_number_text(v->as_string()->view())) return one(Value::number(*d));
            return one(Value());
        default:
            return one(Value());
    }
}

Results l_getglobal(LuaState& state, Args args) {
    auto name = stdlib::check_string(args, 1, "getglobal");
    if (!name) return fail(std::move(name.error()));
    return one(state.get_global((*name)->to_utf8_lossy()));
}

Results l_setglobal(LuaState& state, Args args) {
    auto name = stdlib::check_string(args, 1, "setglobal");
    if (!name) return fail(std::move(name.error()));
    state.set_global((*name)->to_utf8_lossy(), args.size() >= 2 ? args[1] : Value());
    return none();
}

Results l_rawget(LuaState&, Args args) {
    auto t = stdlib::check_table(args, 1, "rawget");
    if (!t) return fail(std::move(t.error()));
    return one((*t)->raw_get(args.size() >= 2 ? args[1] : Value()));
}

Results l_rawset(LuaState& state, Args args) {
    auto t = stdlib::check_table(args, 1, "rawset");
    if (!t) return fail(std::move(t.error()));
    auto added = (*t)->raw_set(args.size() >= 2 ? args[1] : Value(), args.size() >= 3 ? args[2] : Value());
    if (!added) return fail(std::move(added.error()));
    if (*added) {
        if (auto c = state.charge_memory(48); !c) return fail(std::move(c.error()));
    }
    return one(args[0]);
}

Results l_dostring(LuaState& state, Args args) {
    auto source = stdlib::check_string(args, 1, "dostring");
    if (!source) return fail(std::move(source.error()));
    if ((*source)->size() > 0 && (*source)->data()[0] == 27)
        return fail(ScriptError::runtime("`dostring' cannot run pre-compiled code"));
    Rc<LuaString> name = *source;
    if (args.size() >= 2 && !args[1].is_nil()) {
        auto n = stdlib::check_string(args, 2, "dostring");
        if (!n) return fail(std::move(n.error()));
        name = std::move(*n);
    }
    std::string label = "string `" + name->to_utf8_lossy() + "'";
    auto r = state.exec_source(label, (*source)->view());
    if (r) {
        if (!r->empty()) return r;
        return one(Value::userdata(UserData::make(nullptr, 0)));
    }
    const ScriptError& e = r.error();
    if (static_cast<std::uint8_t>(e.kind()) >= 2) return r;
    Value handler = state.get_global("_ERRORMESSAGE");
    if (handler.tag() == Tag::Function) {
        std::vector<Value> hargs;
        hargs.push_back(Value::from_bytes(e.message()));
        (void)state.call_function(handler, std::move(hargs));
    }
    std::vector<Value> out;
    out.emplace_back();
    out.push_back(Value::from_bytes(kind_name(e.kind())));
    return out;
}

Results l_print(LuaState& state, Args args) {
    std::string line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) line.push_back('\t');
        line += text_of(args[i]);
    }
    line.push_back('\n');
    state.print_output += line;
    return none();
}

Results l_date(LuaState& state, Args args) {
    auto fmt_text = stdlib::check_string(args, 1, "date");
    if (!fmt_text) return fail(std::move(fmt_text.error()));
    double t = 0;
    if (auto a = stdlib::check_number(args, 2, "date")) {
        t = *a;
    } else if (auto env = state.read_env("HALVENDOR_LUA_FIXED_TIME");
               env && utf8_lossy(*env) == *env && num::parse_number_text(*env)) {
        // parse_number_text trims the same white space on both ends.
        t = *num::parse_number_text(*env);
    } else if (state.script_clock) {
        t = *state.script_clock;
    }
    const std::int64_t s = to_int64(std::floor(t));
    const std::int64_t day = s / 86400;
    std::int64_t year;
    unsigned month, mday;
    civil_from_days(day, year, month, mday);
    const std::int64_t r = s - day * 86400;
    const std::int64_t hour = r / 3600, minute = (r % 3600) / 60, second = r % 60;
    const std::string f = (*fmt_text)->to_utf8_lossy();
    std::string out;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            out.push_back(f[i]);
            continue;
        }
        if (i + 1 >= f.size()) {
            out.push_back('%');
            break;
        }
        char c = f[++i];
        switch (c) {
            case 'H':
                out += fmt::format("{:02}", hour);
                break;
            case 'M':
                out += fmt::format("{:02}", minute);
                break;
            case 'S':
                out += fmt::format("{:02}", second);
                break;
            case 'd':
                out += fmt::format("{:02}", mday);
                break;
            case 'm':
                out += fmt::format("{:02}", month);
                break;
            case 'y':
                out += fmt::format("{:02}", year % 100);
                break;
            case 'Y':
                out += fmt::format("{:04}", year);
                break;
            default:
                out.push_back(c);  // "%%" gives "%", any other directive its character
                break;
        }
    }
    return one(Value::from_bytes(out));
}

Results l_exit(LuaState&, Args args) {
    double code = 0;
    if (auto c = stdlib::check_number(args, 1, "exit")) code = *c;
    if (std::isnan(code)) code = 0;
    code = std::clamp(code, -2147483648.0, 2147483647.0);
    // The script stops here; the host sees the exit kind and decides what ends.
    return fail(ScriptError::exit_request(static_cast<int>(code)));
}

Results l_getenv(LuaState& state, Args args) {
    auto name = stdlib::check_string(args, 1, "getenv");
    if (!name) return fail(std::move(name.error()));
    auto v = state.read_env((*name)->to_utf8_lossy());
    if (!v || utf8_lossy(*v) != *v) return one(Value());
    return one(Value::from_bytes(*v));
}

Results l_random(LuaState& state, Args args) {
    if (args.empty()) return one(Value::number(state.random_unit()));
    if (args.size() == 1) {
        auto m = stdlib::check_number(args, 1, "random");
        if (!m) return fail(std::move(m.error()));
        const std::int64_t k = to_int64(*m);
        const double u = state.random_unit();
        const double kf = static_cast<double>(k);
        return one(Value::number(std::min(std::floor(u * kf) + 1, kf)));
    }
    auto lo = stdlib::check_number(args, 1, "random");
    if (!lo) return fail(std::move(lo.error()));
    auto hi = stdlib::check_number(args, 2, "random");
    if (!hi) return fail(std::move(hi.error()));
    const std::int64_t l = to_int64(*lo), h = to_int64(*hi);
    const auto w =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(h) - static_cast<std::uint64_t>(l) + 1);
    const double u = state.random_unit();
    return one(Value::number(static_cast<double>(l) + std::floor(u * static_cast<double>(w))));
}

Results l_randomseed(LuaState& state, Args args) {
    auto x = stdlib::check_number(args, 1, "randomseed");
    if (!x) return fail(std::move(x.error()));
    state.random_seed(*x);
    return none();
}

}  // namespace lib40

namespace stdlib {

LuaResult<double> check_number(std::span<const Value> args, std::size_t n, const char* name) {
    const Value* v = n <= args.size() ? &args[n - 1] : nullptr;
    if (v) {
        if (auto d = interp::numeric_value(*v)) return *d;
    }
    return fail(lib40::arg_error(n, name, "number", v));
}

LuaResult<Rc<LuaString>> check_string(std::span<const Value> args, std::size_t n, const char* name) {
    const Value* v = n <= args.size() ? &args[n - 1] : nullptr;
    if (v) {
        if (auto t = v->to_text()) return std::move(*t);
    }
    return fail(lib40::arg_error(n, name, "string", v));
}

LuaResult<Table*> check_table(std::span<const Value> args, std::size_t n, const char* name) {
    const Value* v = n <= args.size() ? &args[n - 1] : nullptr;
    if (v && v->tag() == Tag::Table) return v->as_table();
    return fail(lib40::arg_error(n, name, "table", v));
}

LuaResult<Value> check_function(std::span<const Value> args, std::size_t n, const char* name) {
    const Value* v = n <= args.size() ? &args[n - 1] : nullptr;
    if (v && v->tag() == Tag::Function) return *v;
    return fail(lib40::arg_error(n, name, "function", v));
}

void open_lua40(LuaState& state) {
    using namespace lib40;
    static constexpr struct {
        const char* name;
        LibraryFunction40::Fn fn;
    } kFunctions[] = {
        {"assert", l_assert},
        {"call", l_call},
        {"collectgarbage", l_collectgarbage},
        {"date", l_date},
        {"dostring", l_dostring},
        {"error", l_error},
        {"exit", l_exit},
        {"foreach", l_foreach},
        {"foreachi", l_foreachi},
        {"format", l_format},
        {"getenv", l_getenv},
        {"getglobal", l_getglobal},
        {"getn", l_getn},
        {"gsub", l_gsub},
        {"next", l_next},
        {"print", l_print},
        {"rawget", l_rawget},
        {"rawset", l_rawset},
        {"setglobal", l_setglobal},
        {"sort", l_sort},
        {"strbyte", l_strbyte},
        {"strchar", l_strchar},
        {"strfind", l_strfind},
        {"strlen", l_strlen},
        {"strlower", l_strlower},
        {"strrep", l_strrep},
        {"strsub", l_strsub},
        {"strupper", l_strupper},
        {"tinsert", l_tinsert},
        {"tonumber", l_tonumber},
        {"tostring", l_tostring},
        {"tremove", l_tremove},
        {"type", l_type},
        {"abs", l_abs},
        {"ceil", l_ceil},
        {"cos", l_cos},
        {"exp", l_exp},
        {"floor", l_floor},
        {"log", l_log},
        {"max", l_max},
        {"min", l_min},
        {"mod", l_mod},
        {"random", l_random},
        {"randomseed", l_randomseed},
        {"sin", l_sin},
        {"sqrt", l_sqrt},
    };
    static_assert(std::size(kFunctions) == 46);
    for (const auto& f : kFunctions) state.register_function(f.name, f.fn);
    state.set_global("PI", Value::number(3.141592653589793));
}

}  // namespace stdlib

}  // namespace ks::lua
