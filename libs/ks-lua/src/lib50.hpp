// The Lua 5.0 library: argument reading with the 5.0 wording, the environment of the 5.0
// dialect (registry "lua50.G"), the host hooks of its io table, and the openers of each part.
// 5.0 functions make floats for every number they compute and name the function in messages
// between two apostrophes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ks/lua/interp55.hpp"
#include "ks/lua/stdlib50.hpp"

namespace ks::lua::stdlib50 {

using Args = std::span<const Value>;
using Results = LuaResult<std::vector<Value>>;

// A float from argument i (0-based): numbers, and strings whose whole text is a number.
LuaResult<double> number_arg(Args a, std::size_t i, std::string_view fname);
// The text of a string or number argument (invalid UTF-8 replaced); empty for anything else.
std::string arg_text(const Value& v);
// "bad argument #n to 'name' (table expected, got T)"
ScriptError table_error(Args a, std::size_t i, std::string_view fname);

Rc<Table> registry_table(const Rc<Table>& registry, std::string_view key);
void set_field(const Rc<Table>& table, std::string_view key, Value value);

// Loads 5.0 source or a precompiled 5.0 chunk as a function bound to the 5.0 environment.
LuaResult<Value> load_lua50(LuaState& state, std::string_view chunk_name, std::string_view bytes);

bool io_enabled(const Rc<Table>& registry);
std::optional<std::string> read_host_file(const Rc<Table>& registry, std::string_view name);

inline Value fn(LibraryClosure::Body body) {
    return Value::function(LibraryClosure::make(std::move(body)));
}

// Openers, in the order the environment is filled.
void open_base(LuaState& state, const Rc<Table>& env);
void open_string(LuaState& state, const Rc<Table>& string);
void open_table(const Rc<Table>& table, const Rc<Table>& globals);
void open_math(const Rc<Table>& globals, const Rc<Table>& math);
void open_os(const Rc<Table>& globals, const Rc<Table>& os);
void open_io(LuaState& state, const Rc<Table>& io);

}  // namespace ks::lua::stdlib50
