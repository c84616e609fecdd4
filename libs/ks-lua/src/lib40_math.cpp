// The Lua 4.0 math functions. Every function reads its arguments with check_number (so
// integer values and numeric text work) and answers one float. sin, cos, exp and log come from
// the program's own fdlibm code, so every machine computes the same bits; floor, ceil and mod
// are exact in any C runtime.
#include <cmath>

#include "fdlibm40.hpp"
#include "lib40.hpp"

namespace ks::lua::lib40 {

namespace {

Results one(double d) {
    std::vector<Value> out;
    out.push_back(Value::number(d));
    return out;
}

template <double (*F)(double)>
Results unary(Args args, const char* name) {
    auto x = stdlib::check_number(args, 1, name);
    if (!x) return fail(std::move(x.error()));
    return one(F(*x));
}

double fabs_(double x) {
    return std::fabs(x);
}
double sqrt_(double x) {
    return std::sqrt(x);
}
double floor_(double x) {
    return std::floor(x);
}
double ceil_(double x) {
    return std::ceil(x);
}
double sin_(double x) {
    return fdlibm::sin(x);
}
double cos_(double x) {
    return fdlibm::cos(x);
}
double exp_(double x) {
    return fdlibm::exp(x);
}
double log_(double x) {
    return fdlibm::log(x);
}

Results extreme(Args args, const char* name, bool want_max) {
    auto first = stdlib::check_number(args, 1, name);
    if (!first) return fail(std::move(first.error()));
    double best = *first;
    for (std::size_t i = 2; i <= args.size(); ++i) {
        auto x = stdlib::check_number(args, i, name);
        if (!x) return fail(std::move(x.error()));
        if (want_max ? *x > best : *x < best) best = *x;
    }
    return one(best);
}

}  // namespace

Results l_abs(LuaState&, Args args) {
    return unary<fabs_>(args, "abs");
}
Results l_sqrt(LuaState&, Args args) {
    return unary<sqrt_>(args, "sqrt");
}
Results l_floor(LuaState&, Args args) {
    return unary<floor_>(args, "floor");
}
Results l_ceil(LuaState&, Args args) {
    return unary<ceil_>(args, "ceil");
}
Results l_sin(LuaState&, Args args) {
    return unary<sin_>(args, "sin");
}
Results l_cos(LuaState&, Args args) {
    return unary<cos_>(args, "cos");
}
Results l_exp(LuaState&, Args args) {
    return unary<exp_>(args, "exp");
}
Results l_log(LuaState&, Args args) {
    return unary<log_>(args, "log");
}
Results l_max(LuaState&, Args args) {
    return extreme(args, "max", true);
}
Results l_min(LuaState&, Args args) {
    return extreme(args, "min", false);
}
Results l_mod(LuaState&, Args args) {
    auto a = stdlib::check_number(args, 1, "mod");
    if (!a) return fail(std::move(a.error()));
    auto b = stdlib::check_number(args, 2, "mod");
    if (!b) return fail(std::move(b.error()));
    if (*b == 0) return one(std::nan(""));
    return one(std::fmod(*a, *b));
}

}  // namespace ks::lua::lib40
