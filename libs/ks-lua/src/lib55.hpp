// What the 5.5 library functions share: argument reading, the wording of bad arguments, the
// length of a value and the charged table store, and the openers of each library table.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ks/lua/interp55.hpp"

namespace ks::lua::stdlib55 {

using Args = std::span<const Value>;
using Results = LuaResult<std::vector<Value>>;

inline Value arg(Args a, std::size_t i) {
    return i < a.size() ? a[i] : Value();
}
// Type name of argument i (0-based), "no value" when absent.
inline std::string_view arg_type(Args a, std::size_t i) {
    return i < a.size() ? a[i].type_name() : std::string_view("no value");
}
inline ScriptError bad_arg(std::size_t n, std::string_view fname, std::string_view detail) {
    return ScriptError::runtime(fmt::format("bad argument #{} to '{}' ({})", n, fname, detail));
}
inline ScriptError type_error(Args a, std::size_t i, std::string_view fname, std::string_view expected) {
    return bad_arg(i + 1, fname, fmt::format("{} expected, got {}", expected, arg_type(a, i)));
}
// A float from argument i: numbers and numeric strings, else the number message.
LuaResult<double> number_arg(Args a, std::size_t i, std::string_view fname);
// An integer from argument i: absent gives "number expected, got no value", anything that does
// not convert "number has no integer representation".
LuaResult<std::int64_t> integer_arg(Args a, std::size_t i, std::string_view fname);
// nil or absent gives the default; otherwise as integer_arg but only the non-integer message.
LuaResult<std::int64_t> opt_integer_arg(Args a, std::size_t i, std::string_view fname, std::int64_t def);
// The 5.5 length operator, as an integer ("object length is not an integer").
LuaResult<std::int64_t> length_of(LuaState& state, const Value& v);
// Raw store charging 48 bytes for a new entry.
LuaResult<void> charged_set(LuaState& state, Table& t, Value key, Value value);

inline Value fn(LibraryClosure::Body body) {
    return Value::function(LibraryClosure::make(std::move(body)));
}

// The 5.5 `next`: one step of a table walk in entry order.
Results next_step(Args a);
// The function class of `next` (next_function), so a generic for can walk a table with it in
// place, without a call and a result list per step.
class NextFunction final : public NativeFunction {
  public:
    Results call(LuaState&, std::span<const Value> args) override { return next_step(args); }
    std::string name() const override { return "function"; }
    bool flag() const override { return true; }
};

void open_base(LuaState& state, const Rc<Table>& env);
Value make_unpack();
void open_math(LuaState& state, const Rc<Table>& globals, const Rc<Table>& math);
void open_string_additions(const Rc<Table>& globals, const Rc<Table>& string);
void open_table(const Rc<Table>& table, const Value& unpack);

}  // namespace ks::lua::stdlib55
