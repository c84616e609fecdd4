// The ScriptRuntime record, its borrow cell, and the build of the in-game script state.
//
// The build is one fixed sequence of steps on a fresh state (see build_state); the catalogue
// steps only fill names whose global is nil, the others set theirs whatever they held.
#include "ks/scriptapi/runtime/runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "ks/assets/install/switches.hpp"
#include "ks/lua/stdlib40.hpp"
#include "ks/scriptapi/objects/objects.hpp"
#include "ks/scriptapi/runtime/catalogue.hpp"
#include "ks/scriptapi/runtime/script_files.hpp"

namespace ks::scriptapi {

namespace {

[[noreturn]] void borrow_clash(std::string_view place) {
    std::fprintf(stderr, "kestrivane: fatal: the script runtime is already borrowed at %.*s\n",
                 static_cast<int>(place.size()), place.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace

ScriptRuntime::ScriptRuntime(std::shared_ptr<const ScriptMount> mount_in, std::uint32_t platform_in)
    : mount(std::move(mount_in)),
      event_rng(std::uint64_t{platform_in == 0 ? 1u : platform_in} * kEventSeedFactor),
      platform(platform_in),
      events_state(lua::Table::new_ref()) {}

void ScriptRuntime::note_gap(std::string_view kind, std::string_view name, std::string_view file) {
    // Looked up by views first: a gap met again (the common case) allocates nothing.
    if (gaps.find(std::tuple<std::string_view, std::string_view, std::string_view>(kind, name, file)) !=
        gaps.end())
        return;
    gaps.emplace(std::string(kind), std::string(name), std::string(file));
    messages.push(
        fmt::format("script gap: {} ({}) at {}", name, kind, file.empty() ? "outside a file" : file));
}

std::string ScriptRuntime::fault_context() const {
    return run_label.empty() ? std::string("a script call") : run_label;
}

void ScriptRuntime::record_error(lua::ScriptError& error) {
    if (error.flag()) return;
    error.set_flag(true);
    if (auto report = faults.record(ScriptFault::from_error(fault_context(), error)))
        messages.push(std::move(*report));
}

void ScriptRuntime::flush_faults(bool force) {
    for (auto& line : faults.drain(tick, force)) messages.push(std::move(line.text));
}

std::uint64_t ScriptRuntime::create_node(std::string_view class_name, std::vector<NodeArg> arguments) {
    ScriptNode node;
    node.class_name = std::string(class_name);
    node.arguments = std::move(arguments);
    node.traits = NodeTraits::of(class_name);
    node.owner = current_npc;
    return add_node_copy(std::move(node));
}

RuntimeCell::Write RuntimeCell::write(std::string_view place) {
    if (borrows_ != 0) borrow_clash(place);
    borrows_ = -1;
    return Write(this);
}

RuntimeCell::Read RuntimeCell::read(std::string_view place) {
    if (borrows_ < 0) borrow_clash(place);
    ++borrows_;
    return Read(this);
}

RuntimeHandle make_runtime(std::shared_ptr<const ScriptMount> mount, std::uint32_t platform) {
    return std::make_shared<RuntimeCell>(ScriptRuntime(std::move(mount), platform));
}

void take_print_output(lua::LuaState& state, ScriptRuntime& runtime) {
    std::string out;
    out.swap(state.print_output);
    std::string_view rest = out;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        runtime.messages.push(std::string(rest.substr(0, end)));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

lua::LuaResult<std::unique_ptr<lua::LuaState>> build_state(const RuntimeHandle& runtime,
                                                           BuildCounts* counts) {
    BuildCounts local;
    BuildCounts& n = counts ? *counts : local;
    n = {};
    // 1-2: a state with the game dialect's library; no step budget.
    auto state = std::make_unique<lua::LuaState>();
    lua::stdlib::open_lua40(*state);
    // `date` reads its test switch through the process switch table.
    state->env_lookup = [](std::string_view name) { return switches::env_raw(name); };
    lua::LuaState& s = *state;

    // 3-4: the version text and the retail constants.
    s.set_global("_VERSION", lua::Value::from_bytes("Lua_Ingame 4.01"));
    for (const auto& c : catalogue::retail_constants()) {
        s.set_global(c.name, lua::Value::number(c.value));
        ++n.constants;
    }

    // 5: the census pass: stubbed functions and the member tables of the retail global tables.
    const auto stubbed = catalogue::stubbed_retail_functions();
    for (const auto& g : catalogue::retail_globals()) {
        if (!s.get_global(g.name).is_nil()) continue;
        if (g.kind == catalogue::GlobalKind::Function) {
            if (std::find(stubbed.begin(), stubbed.end(), g.name) == stubbed.end()) continue;
            s.set_global(g.name, recorded_stub(runtime, g.name));
            ++n.census_stubs;
        } else if (g.kind == catalogue::GlobalKind::Table) {
            auto table = member_table(runtime, g.name, 0);
            if (!table) return lua::fail(std::move(table.error()));
            s.set_global(g.name, lua::Value::table(std::move(*table)));
            ++n.member_tables;
        }
    }

    // 6: the function pass.
    for (std::string_view name : catalogue::retail_global_functions()) {
        if (!s.get_global(name).is_nil()) continue;
        s.set_global(name, recorded_stub(runtime, name));
        ++n.function_stubs;
    }

    // 7: the class pass.
    for (const auto& cls : catalogue::retail_classes()) {
        if (!s.get_global(cls.name).is_nil()) continue;
        lua::Rc<lua::Table> table = lua::Table::new_ref();
        for (std::string_view method : cls.methods) {
            auto r = table->set(lua::Value::from_bytes(method),
                                recorded_stub(runtime, fmt::format("{}.{}", cls.name, method)));
            if (!r) return lua::fail(std::move(r.error()));
        }
        s.set_global(cls.name, lua::Value::table(std::move(table)));
        ++n.class_tables;
    }

    // 8: the class constants whose values are known.
    for (const auto& k : catalogue::known_class_constants()) {
        lua::Value owner = s.get_global(k.owner);
        if (owner.tag() != lua::Tag::Table) continue;
        if (auto r = owner.as_table()->set(lua::Value::from_bytes(k.member), lua::Value::number(k.value)); !r)
            return lua::fail(std::move(r.error()));
    }

    // 9: the tag method through which host objects answer their methods.
    if (auto r = install_gettable(runtime, s); !r) return lua::fail(std::move(r.error()));

    // 10: the file and text globals, and no way to the process (exit, getenv).
    register_file_globals(runtime, s);
    confine_process_access(s, [&](std::string_view name) { return recorded_stub(runtime, name); });

    // 13-15: the host objects and the platform.
    s.set_global("GdsMain", HostObject::to_value(HostObjectKind::GdsMain, 0));
    s.set_global("GdsDebug", HostObject::to_value(HostObjectKind::GdsDebug, 0));
    const std::uint32_t platform = runtime->read("reading the platform")->platform;
    s.set_global("PlatformID", lua::Value::number(platform));
    s.set_global("SkillLevel", lua::Value::number(0));
    return state;
}

}  // namespace ks::scriptapi
