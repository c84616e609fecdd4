// The 5.5 math table. Integers and floats stay apart: floor and ceil answer integers when the
// value fits, abs and fmod keep integer arguments integers, the other functions answer floats.
// random and randomseed hold the game dialect's functions and call them, so both dialects
// draw from the state's one generator.
#include <cmath>
#include <limits>

#include "lib55.hpp"

namespace ks::lua::stdlib55 {

namespace {

using interp55::float_to_integer;

template <double (*F)(double)>
Value unary_float(const char* name) {
    return fn([name](LuaState&, Args a) -> Results {
        auto x = number_arg(a, 0, name);
        if (!x) return fail(std::move(x.error()));
        return std::vector<Value>{Value::number(F(*x))};
    });
}

double c_sqrt(double x) {
    return std::sqrt(x);
}
double c_sin(double x) {
    return std::sin(x);
}
double c_cos(double x) {
    return std::cos(x);
}
double c_tan(double x) {
    return std::tan(x);
}
double c_asin(double x) {
    return std::asin(x);
}
double c_acos(double x) {
    return std::acos(x);
}
double c_exp(double x) {
    return std::exp(x);
}

Value integral(double d) {
    if (auto i = float_to_integer(d)) return Value::integer(*i);
    return Value::number(d);
}

Results floor_ceil(Args a, bool up) {
    if (!a.empty() && a[0].tag() == Tag::Integer) return std::vector<Value>{a[0]};
    auto x = number_arg(a, 0, up ? "ceil" : "floor");
    if (!x) return fail(std::move(x.error()));
    return std::vector<Value>{integral(up ? std::ceil(*x) : std::floor(*x))};
}

Results max_min(Args a, std::string_view name, bool max) {
    auto first = number_arg(a, 0, name);
    if (!first) return fail(std::move(first.error()));
    std::size_t kept = 0;
    double kv = *first;
    for (std::size_t i = 1; i < a.size(); ++i) {
        auto x = number_arg(a, i, name);
        if (!x) return fail(std::move(x.error()));
        if (max ? kv < *x : kv > *x) {
            kept = i;
            kv = *x;
        }
    }
    return std::vector<Value>{a[kept]};
}

std::int64_t truncate_saturating(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

}  // namespace

void open_math(LuaState&, const Rc<Table>& globals, const Rc<Table>& m) {
    set_field(m, "pi", Value::number(3.141592653589793));
    set_field(m, "huge", Value::number(std::numeric_limits<double>::infinity()));
    set_field(m, "maxinteger", Value::integer(std::numeric_limits<std::int64_t>::max()));
    set_field(m, "mininteger", Value::integer(std::numeric_limits<std::int64_t>::min()));
    set_field(m, "sqrt", unary_float<c_sqrt>("sqrt"));
    set_field(m, "sin", unary_float<c_sin>("sin"));
    set_field(m, "cos", unary_float<c_cos>("cos"));
    set_field(m, "tan", unary_float<c_tan>("tan"));
    set_field(m, "asin", unary_float<c_asin>("asin"));
    set_field(m, "acos", unary_float<c_acos>("acos"));
    set_field(m, "exp", unary_float<c_exp>("exp"));
    set_field(m, "atan", fn([](LuaState&, Args a) -> Results {
                  auto y = number_arg(a, 0, "atan");
                  if (!y) return fail(std::move(y.error()));
                  double x = 1.0;
                  if (a.size() >= 2 && !a[1].is_nil()) {
                      auto xx = number_arg(a, 1, "atan");
                      if (!xx) return fail(std::move(xx.error()));
                      x = *xx;
                  }
                  return std::vector<Value>{Value::number(std::atan2(*y, x))};
              }));
    set_field(m, "log", fn([](LuaState&, Args a) -> Results {
                  auto x = number_arg(a, 0, "log");
                  if (!x) return fail(std::move(x.error()));
                  if (a.size() >= 2 && !a[1].is_nil()) {
                      auto b = number_arg(a, 1, "log");
                      if (!b) return fail(std::move(b.error()));
                      if (*b == 2.0) return std::vector<Value>{Value::number(std::log2(*x))};
                      if (*b == 10.0) return std::vector<Value>{Value::number(std::log10(*x))};
                      return std::vector<Value>{Value::number(std::log(*x) / std::log(*b))};
                  }
                  return std::vector<Value>{Value::number(std::log(*x))};
              }));
    set_field(m, "floor", fn([](LuaState&, Args a) -> Results { return floor_ceil(a, false); }));
    set_field(m, "ceil", fn([](LuaState&, Args a) -> Results { return floor_ceil(a, true); }));
    set_field(m, "abs", fn([](LuaState&, Args a) -> Results {
                  if (!a.empty() && a[0].tag() == Tag::Integer) {
                      const std::int64_t i = a[0].as_integer();
                      return std::vector<Value>{Value::integer(
                          i < 0 ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(i)) : i)};
                  }
                  auto x = number_arg(a, 0, "abs");
                  if (!x) return fail(std::move(x.error()));
                  return std::vector<Value>{Value::number(std::fabs(*x))};
              }));
    set_field(m, "fmod", fn([](LuaState&, Args a) -> Results {
                  if (a.size() >= 2 && a[0].tag() == Tag::Integer && a[1].tag() == Tag::Integer) {
                      const std::int64_t x = a[0].as_integer(), y = a[1].as_integer();
                      if (y == 0) return fail(bad_arg(2, "fmod", "zero"));
                      if (y == -1) return std::vector<Value>{Value::integer(0)};
                      return std::vector<Value>{Value::integer(x % y)};
                  }
                  auto x = number_arg(a, 0, "fmod");
                  if (!x) return fail(std::move(x.error()));
                  auto y = number_arg(a, 1, "fmod");
                  if (!y) return fail(std::move(y.error()));
                  return std::vector<Value>{Value::number(std::fmod(*x, *y))};
              }));
    set_field(m, "modf", fn([](LuaState&, Args a) -> Results {
                  auto x = number_arg(a, 0, "modf");
                  if (!x) return fail(std::move(x.error()));
                  const double ip = std::trunc(*x);
                  const double fp = std::isinf(*x) ? 0.0 : *x - ip;
                  return std::vector<Value>{Value::number(ip), Value::number(fp)};
              }));
    set_field(m, "tointeger", fn([](LuaState&, Args a) -> Results {
                  const Value v = arg(a, 0);
                  if (v.tag() == Tag::Integer) return std::vector<Value>{v};
                  if (v.tag() == Tag::Float) {
                      if (auto i = float_to_integer(v.as_float()))
                          return std::vector<Value>{Value::integer(*i)};
                  }
                  return std::vector<Value>{Value()};
              }));
    set_field(m, "type", fn([](LuaState&, Args a) -> Results {
                  const Value v = arg(a, 0);
                  if (v.tag() == Tag::Integer) return std::vector<Value>{Value::from_bytes("integer")};
                  if (v.tag() == Tag::Float) return std::vector<Value>{Value::from_bytes("float")};
                  return std::vector<Value>{Value()};
              }));
    set_field(m, "max", fn([](LuaState&, Args a) -> Results { return max_min(a, "max", true); }));
    set_field(m, "min", fn([](LuaState&, Args a) -> Results { return max_min(a, "min", false); }));

    const Value random = globals->raw_get(Value::from_bytes("random"));
    set_field(m, "random", fn([random](LuaState& state, Args a) -> Results {
                  const bool all_int =
                      std::all_of(a.begin(), a.end(), [](const Value& v) { return v.tag() == Tag::Integer; });
                  auto r = interp55::call_value(state, random, std::vector<Value>(a.begin(), a.end()));
                  if (!r) return r;
                  if (all_int && !a.empty()) {
                      for (auto& v : *r)
                          if (v.tag() == Tag::Float) v = Value::integer(truncate_saturating(v.as_float()));
                  }
                  return r;
              }));
    const Value randomseed = globals->raw_get(Value::from_bytes("randomseed"));
    set_field(m, "randomseed", fn([randomseed](LuaState& state, Args a) -> Results {
                  return interp55::call_value(state, randomseed, std::vector<Value>(a.begin(), a.end()));
              }));
}

}  // namespace ks::lua::stdlib55
