// The 5.0 io, os and math tables. io writes only to the state's output buffer and reads files
// only through a host's reader when the host allows it; os gives time values from the script
// clock and refuses everything that would act on the machine; math adds its ten functions to
// the game dialect's own.
#include <fmt/format.h>

#include <cmath>
#include <memory>

#include "ks/lua/numtext.hpp"
#include "lib50.hpp"

namespace ks::lua::stdlib50 {

namespace {

Value arg(Args a, std::size_t i) {
    return i < a.size() ? a[i] : Value();
}
ScriptError fail_text(std::string text) {
    return ScriptError::runtime(std::move(text));
}
Value no_op() {
    return fn([](LuaState&, Args) -> Results { return std::vector<Value>{}; });
}
Value answer_true() {
    return fn([](LuaState&, Args) -> Results { return std::vector<Value>{Value::boolean(true)}; });
}

// --- io -----------------------------------------------------------------------------------------

// The bytes of a file opened for reading, its position and whether its table's close ran.
struct Lua50File {
    std::string bytes;
    std::size_t position = 0;
    bool closed = false;
};

bool is_file_table(const Value& v) {
    return v.tag() == Tag::Table && !v.as_table()->raw_get(Value::from_bytes("__lua50_io_file")).is_nil();
}

Value next_line(Lua50File& f) {
    if (f.position >= f.bytes.size()) return Value();
    const std::size_t lf = f.bytes.find('\n', f.position);
    const std::size_t end = lf == std::string::npos ? f.bytes.size() : lf;
    Value line = Value::from_bytes(std::string_view(f.bytes).substr(f.position, end - f.position));
    f.position = lf == std::string::npos ? f.bytes.size() : lf + 1;
    return line;
}

// A byte count written as a decimal number; anything that does not parse counts 0.
std::uint64_t byte_count(std::string_view text) {
    auto r = num::str_to_number(text);
    if (!r || r->consumed != text.size() || text.empty()) return 0;
    const double d = r->value;
    if (std::isnan(d) || d < 1) return 0;
    if (d >= 9223372036854775808.0) return 9223372036854775807ULL;
    return static_cast<std::uint64_t>(d);
}

Results file_read(Lua50File& f, Args a) {
    if (f.closed) return fail(fail_text("attempt to use a closed file"));
    const Value fmt_value = !a.empty() && a[0].tag() == Tag::Table ? arg(a, 1) : arg(a, 0);
    const std::string format = fmt_value.is_nil() ? std::string("*l") : arg_text(fmt_value);
    if (format == "a" || format == "*a") {
        Value rest = Value::from_bytes(std::string_view(f.bytes).substr(f.position));
        f.position = f.bytes.size();
        return std::vector<Value>{std::move(rest)};
    }
    if (format == "l" || format == "L" || format == "*l" || format == "*L")
        return std::vector<Value>{next_line(f)};
    const std::uint64_t count = byte_count(format);
    const std::size_t remaining = f.bytes.size() - f.position;
    if (remaining == 0) return std::vector<Value>{count > 0 ? Value() : Value::from_bytes("")};
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, remaining));
    Value out = Value::from_bytes(std::string_view(f.bytes).substr(f.position, n));
    f.position += n;
    return std::vector<Value>{std::move(out)};
}

Value lines_iterator(std::shared_ptr<Lua50File> f) {
    return fn([f](LuaState&, Args) -> Results {
        if (f->closed) return fail(fail_text("attempt to use a closed file"));
        return std::vector<Value>{next_line(*f)};
    });
}

LuaResult<void> write_values(LuaState& state, Args a) {
    std::size_t i = !a.empty() && a[0].tag() == Tag::Table ? 1 : 0;
    for (; i < a.size(); ++i) {
        const Value& v = a[i];
        if (v.tag() == Tag::Float) {
            state.print_output += num::format_float(v.as_float(), 14);
        } else if (v.tag() == Tag::String || v.tag() == Tag::Integer) {
            state.print_output += utf8_lossy((*v.to_text())->view());
        } else {
            return fail(fail_text("bad argument to 'write' (string expected)"));
        }
    }
    return {};
}

// The stream's write answers the stream itself. The stream is found through the registry at
// call time rather than captured, so the stream table and its functions form no cycle that
// would outlive the state.
constexpr std::string_view kStreamKey = "lua50.stdout";

Value writer() {
    return fn([](LuaState& s, Args a) -> Results {
        if (auto r = write_values(s, a); !r) return fail(std::move(r.error()));
        return std::vector<Value>{s.registry()->raw_get(Value::from_bytes(kStreamKey))};
    });
}

Results io_open(LuaState& state, Args a) {
    const std::string name = arg_text(arg(a, 0));
    const std::string mode = a.size() >= 2 && !a[1].is_nil() ? arg_text(a[1]) : std::string("r");
    if (!io_enabled(state.registry())) return fail(fail_text("io.open: file access is disabled by the host"));
    if (mode != "r" && mode != "rb" && mode != "rt")
        return std::vector<Value>{Value(),
                                  Value::from_bytes("cannot open " + name + " (this host is read-only)")};
    auto bytes = read_host_file(state.registry(), name);
    if (!bytes) return std::vector<Value>{Value(), Value::from_bytes("cannot open " + name)};
    auto file = std::make_shared<Lua50File>();
    file->bytes = std::move(*bytes);
    Rc<Table> t = Table::new_ref();
    set_field(t, "__lua50_io_file", Value::boolean(true));
    set_field(t, "read", fn([file](LuaState&, Args args) -> Results { return file_read(*file, args); }));
    set_field(t, "lines",
              fn([file](LuaState&, Args) -> Results { return std::vector<Value>{lines_iterator(file)}; }));
    Value self = Value::table(t);
    // close marks the file table it is called on (f:close()); capturing the table instead would
    // make a cycle that outlives the state.
    set_field(t, "close", fn([file](LuaState&, Args args) -> Results {
                  file->closed = true;
                  if (!args.empty() && args[0].tag() == Tag::Table)
                      set_field(args[0].table_ref(), "__closed", Value::boolean(true));
                  return std::vector<Value>{Value::boolean(true)};
              }));
    set_field(t, "flush", answer_true());
    set_field(t, "write", fn([](LuaState&, Args) -> Results {
                  return fail(fail_text("attempt to write a read-only file"));
              }));
    return std::vector<Value>{std::move(self)};
}

Results io_lines(LuaState& state, Args a) {
    const std::string name = arg_text(arg(a, 0));
    if (!io_enabled(state.registry()))
        return fail(fail_text("io.lines: file access is disabled by the host"));
    auto bytes = read_host_file(state.registry(), name);
    if (!bytes) return fail(fail_text("io.lines: cannot open " + name));
    auto file = std::make_shared<Lua50File>();
    file->bytes = std::move(*bytes);
    return std::vector<Value>{lines_iterator(std::move(file))};
}

// --- os -----------------------------------------------------------------------------------------

double field_number(const Table& t, std::string_view key, double def) {
    const Value v = t.raw_get(Value::from_bytes(key));
    if (v.tag() == Tag::Float) return v.as_float();
    if (v.tag() == Tag::Integer) return static_cast<double>(v.as_integer());
    if (v.tag() == Tag::String) {
        if (auto n = num::parse_number_text(v.as_string()->view())) return *n;
    }
    return def;
}

std::int64_t truncate_int(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return INT64_MAX;
    if (d < -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(d);
}

// Days since 1970-01-01 in the proleptic Gregorian calendar; wrapping arithmetic keeps
// absurd fields from overflowing into undefined behaviour.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    auto add = [](std::int64_t x, std::int64_t y) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(y));
    };
    auto mul = [](std::int64_t x, std::int64_t y) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(y));
    };
    const std::int64_t y = month < 3 ? add(year, -1) : year;
    const std::int64_t era = (y >= 0 ? y : add(y, -399)) / 400;
    const std::int64_t yoe = add(y, -mul(era, 400));
    const std::int64_t mp = add(month, 9) % 12;
    const std::int64_t dp = (153 * mp + 2) / 5;
    std::int64_t days = add(mul(era, 146097), yoe * 365 + yoe / 4 - yoe / 100 + dp);
    return add(add(days, day), -719469);
}

Results os_time(LuaState& state, Args a) {
    if (arg(a, 0).is_nil()) return std::vector<Value>{Value::number(state.script_clock.value_or(0.0))};
    if (a[0].tag() != Tag::Table) return fail(table_error(a, 0, "time"));
    const Table& t = *a[0].as_table();
    const double year = field_number(t, "year", 1970), month = field_number(t, "month", 1),
                 day = field_number(t, "day", 1), hour = field_number(t, "hour", 12),
                 min = field_number(t, "min", 0), sec = field_number(t, "sec", 0);
    const std::int64_t days = days_from_civil(truncate_int(year), truncate_int(month), truncate_int(day));
    return std::vector<Value>{
        Value::number(((static_cast<double>(days) * 86400 + hour * 3600) + min * 60) + sec)};
}

// --- math ---------------------------------------------------------------------------------------

using Unary = double (*)(double);

Value unary(std::string_view name, Unary f) {
    return fn([name, f](LuaState&, Args a) -> Results {
        auto x = number_arg(a, 0, name);
        if (!x) return fail(std::move(x.error()));
        return std::vector<Value>{Value::number(f(*x))};
    });
}

Results two_numbers(Args a, std::string_view name, double& x, double& y) {
    auto p = number_arg(a, 0, name);
    if (!p) return fail(std::move(p.error()));
    auto q = number_arg(a, 1, name);
    if (!q) return fail(std::move(q.error()));
    x = *p;
    y = *q;
    return std::vector<Value>{};
}

constexpr double kPi = 3.141592653589793;

}  // namespace

bool io_enabled(const Rc<Table>& registry) {
    return registry->raw_get(Value::from_bytes("lua50.io")).truthy();
}

std::optional<std::string> read_host_file(const Rc<Table>& registry, std::string_view name) {
    const Value v = registry->raw_get(Value::from_bytes("lua50.file_reader"));
    if (v.tag() != Tag::UserData) return std::nullopt;
    const auto* reader = dynamic_cast<const HostFileReader*>(v.as_userdata()->host());
    if (!reader) return std::nullopt;
    return reader->read(name);
}

void open_io(LuaState& state, const Rc<Table>& io) {
    Rc<Table> stream = Table::new_ref();
    set_field(state.registry(), kStreamKey, Value::table(stream));
    set_field(stream, "__lua50_io_file", Value::boolean(true));
    set_field(stream, "write", writer());
    set_field(stream, "flush", answer_true());
    set_field(stream, "close", no_op());
    set_field(stream, "read", fn([](LuaState&, Args) -> Results { return std::vector<Value>{Value()}; }));
    set_field(stream, "lines", fn([](LuaState&, Args) -> Results {
                  return std::vector<Value>{
                      fn([](LuaState&, Args) -> Results { return std::vector<Value>{Value()}; })};
              }));

    const Value nil_answer = fn([](LuaState&, Args) -> Results { return std::vector<Value>{Value()}; });
    set_field(io, "write", writer());
    set_field(io, "read", nil_answer);
    set_field(io, "flush", no_op());
    set_field(io, "stdout", Value::table(stream));
    set_field(io, "stderr", Value::table(stream));
    set_field(io, "type", fn([](LuaState&, Args a) -> Results {
                  const Value v = arg(a, 0);
                  if (!is_file_table(v)) return std::vector<Value>{Value()};
                  const bool closed = v.as_table()->raw_get(Value::from_bytes("__closed")).truthy();
                  return std::vector<Value>{Value::from_bytes(closed ? "closed file" : "file")};
              }));
    set_field(io, "close", fn([](LuaState&, Args a) -> Results {
                  const Value v = arg(a, 0);
                  if (!is_file_table(v)) return std::vector<Value>{Value()};
                  set_field(v.table_ref(), "__closed", Value::boolean(true));
                  return std::vector<Value>{Value::boolean(true)};
              }));
    set_field(io, "open", fn(io_open));
    set_field(io, "lines", fn(io_lines));
    set_field(
        io, "tmpfile", fn([](LuaState&, Args) -> Results {
            return std::vector<Value>{Value(), Value::from_bytes("io.tmpfile is not available in this host")};
        }));
    set_field(io, "input", nil_answer);
    set_field(io, "output", nil_answer);
}

void open_os(const Rc<Table>& globals, const Rc<Table>& os) {
    set_field(os, "clock",
              fn([](LuaState&, Args) -> Results { return std::vector<Value>{Value::number(0)}; }));
    const Value date = globals->raw_get(Value::from_bytes("date"));
    set_field(os, "date", fn([date](LuaState& s, Args a) -> Results {
                  std::vector<Value> args(a.begin(), a.end());
                  if (args.empty() || args[0].is_nil()) args = {Value::from_bytes("%c")};
                  return interp55::call_value(s, date, std::move(args));
              }));
    set_field(os, "difftime", fn([](LuaState&, Args a) -> Results {
                  double t2 = 0, t1 = 0;
                  if (auto r = two_numbers(a, "difftime", t2, t1); !r) return r;
                  return std::vector<Value>{Value::number(t2 - t1)};
              }));
    if (Value getenv = globals->raw_get(Value::from_bytes("getenv")); !getenv.is_nil())
        set_field(os, "getenv", std::move(getenv));
    set_field(os, "time", fn(os_time));
    for (std::string_view name : {"execute", "exit", "remove", "rename", "setlocale", "tmpname"}) {
        const std::string text =
            fmt::format("os.{} is not available: this host gives scripts no access to the machine", name);
        set_field(os, name, fn([text](LuaState&, Args) -> Results { return fail(fail_text(text)); }));
    }
}

void open_math(const Rc<Table>& globals, const Rc<Table>& math) {
    set_field(math, "pi", Value::number(kPi));
    set_field(math, "huge", Value::number(HUGE_VAL));
    for (std::string_view name : {"abs", "ceil", "cos", "exp", "floor", "log", "max", "min", "mod", "random",
                                  "randomseed", "sin", "sqrt"}) {
        Value f = globals->raw_get(Value::from_bytes(name));
        if (!f.is_nil()) set_field(math, name, std::move(f));
    }
    set_field(math, "acos", unary("acos", [](double x) { return std::acos(x); }));
    set_field(math, "asin", unary("asin", [](double x) { return std::asin(x); }));
    set_field(math, "atan", unary("atan", [](double x) { return std::atan(x); }));
    set_field(math, "log10", unary("log10", [](double x) { return std::log10(x); }));
    set_field(math, "rad", unary("rad", [](double x) { return (x * kPi) / 180; }));
    set_field(math, "deg", unary("deg", [](double x) { return (x * 180) / kPi; }));
    set_field(math, "atan2", fn([](LuaState&, Args a) -> Results {
                  double y = 0, x = 0;
                  if (auto r = two_numbers(a, "atan2", y, x); !r) return r;
                  return std::vector<Value>{Value::number(std::atan2(y, x))};
              }));
    set_field(math, "pow", fn([](LuaState&, Args a) -> Results {
                  double x = 0, y = 0;
                  if (auto r = two_numbers(a, "pow", x, y); !r) return r;
                  return std::vector<Value>{Value::number(std::pow(x, y))};
              }));
    set_field(math, "frexp", fn([](LuaState&, Args a) -> Results {
                  auto x = number_arg(a, 0, "frexp");
                  if (!x) return fail(std::move(x.error()));
                  if (*x == 0 || !std::isfinite(*x))
                      return std::vector<Value>{Value::number(*x), Value::number(0)};
                  int e = 0;
                  const double m = std::frexp(*x, &e);
                  return std::vector<Value>{Value::number(m), Value::number(e)};
              }));
    set_field(math, "ldexp", fn([](LuaState&, Args a) -> Results {
                  double m = 0, e = 0;
                  if (auto r = two_numbers(a, "ldexp", m, e); !r) return r;
                  int n = 0;
                  if (!std::isnan(e)) n = static_cast<int>(std::clamp(std::trunc(e), -4200.0, 4200.0));
                  return std::vector<Value>{Value::number(std::scalbn(m, n))};
              }));
}

}  // namespace ks::lua::stdlib50
