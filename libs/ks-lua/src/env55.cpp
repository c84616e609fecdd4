// The Lua 5.5 environment of a state: a table of its own, made on first use and kept in the
// registry under "lua55.G" (the string table also under "lua55.string"). Many entries are the
// game dialect's own function objects (string.len is strlen itself) or 5.5 functions that hold
// one and call it; they are taken from the state's globals when the environment is opened, so
// later changes of those globals do not reach the 5.5 tables.
#include "lib55.hpp"

namespace ks::lua::stdlib55 {

Rc<Table> registry_table(const Rc<Table>& registry, std::string_view key) {
    Value v = registry->raw_get(Value::from_bytes(key));
    if (v.tag() != Tag::Table) return {};
    return v.table_ref();
}

void set_field(const Rc<Table>& table, std::string_view key, Value value) {
    (void)table->raw_set(Value::from_bytes(key), std::move(value));
}

Rc<Table> environment(LuaState& state) {
    if (Rc<Table> env = registry_table(state.registry(), "lua55.G")) return env;
    Rc<Table> env = Table::new_ref();
    // Stored before it is filled, so a request made while opening finds the same table.
    set_field(state.registry(), "lua55.G", Value::table(env));
    open_lua55(state, state.globals(), state.registry(), env);
    return env;
}

Rc<Table> string_table(LuaState& state) {
    if (Rc<Table> s = registry_table(state.registry(), "lua55.string")) return s;
    environment(state);
    if (Rc<Table> s = registry_table(state.registry(), "lua55.string")) return s;
    return Table::new_ref();
}

void open_lua55(LuaState& state, const Rc<Table>& globals, const Rc<Table>& registry, const Rc<Table>& env) {
    open_base(state, env);
    const Value unpack = make_unpack();
    set_field(env, "unpack", unpack);

    // The game dialect's string functions under their 5.5 names, the same objects.
    static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
        {"len", "strlen"},     {"sub", "strsub"},   {"lower", "strlower"},
        {"upper", "strupper"}, {"rep", "strrep"},   {"byte", "strbyte"},
        {"char", "strchar"},   {"find", "strfind"}, {"gsub", "gsub"}};
    Rc<Table> string = Table::new_ref();
    for (const auto& [name55, name40] : kAliases) {
        Value f = globals->raw_get(Value::from_bytes(name40));
        if (!f.is_nil()) set_field(string, name55, std::move(f));
    }
    open_string_additions(globals, string);
    set_field(registry, "lua55.string", Value::table(string));
    set_field(env, "string", Value::table(string));

    Rc<Table> table = Table::new_ref();
    open_table(table, unpack);
    set_field(env, "table", Value::table(table));

    Rc<Table> math = Table::new_ref();
    open_math(state, globals, math);
    set_field(env, "math", Value::table(math));
}

}  // namespace ks::lua::stdlib55
