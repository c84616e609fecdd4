// lua-run [--dialect 40|50|55] FILE
// lua-run --ingame PLATFORM [--install DIR] FILE
//
// Runs a source file or a precompiled Lua 4.0 chunk in a fresh state with the game dialect's
// library, prints the state's print output on stdout, and on a script error prints the error
// text and its trace on stderr and exits 1. A script that calls `exit` ends lua-run with that
// exit status. `getenv` reads the process switch table. Without --dialect the source's own
// marker decides, as the engine's dispatch does; --dialect 40|50|55 runs any source in that
// dialect.
//
// With --ingame the file runs as a script file of the game's in-game script state for the
// platform (the retail environment, host objects, recorded no-op functions), reading further
// script files through the install at DIR when given. lua-run then prints one JSON document:
// the outcome, the runtime's messages and load report, and the state-machine graph the scripts
// built (machines, states, transitions, nodes). It exits 1 when the file failed.
//
// Stands in for a host in the corpus tests: it adds `host_settag(t, tag)` and
// `host_settagmethod(tag, event, f)`, which set a table's tag number and register a tag
// method the way the game's script interface does, and `host_budget(steps)`, which sets the
// step budget counted from the current step.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "ks/assets/install/switches.hpp"
#include "ks/lua/lexer.hpp"
#include "ks/lua/state.hpp"
#include "ks/lua/stdlib40.hpp"
#include "ks/scriptapi/loader/loader.hpp"
#include "ks/scriptapi/runtime/runtime.hpp"
#include "ks/scriptapi/runtime/script_files.hpp"

namespace {

using namespace ks::lua;

LuaResult<std::vector<Value>> host_settag(LuaState&, std::span<const Value> args) {
    if (args.size() < 2 || args[0].tag() != Tag::Table || !args[1].is_number())
        return tl::unexpected(ScriptError::runtime("host_settag(table, tag)"));
    args[0].as_table()->set_tag(static_cast<std::uint64_t>(*args[1].to_number()));
    return std::vector<Value>{};
}

LuaResult<std::vector<Value>> host_settagmethod(LuaState& state, std::span<const Value> args) {
    if (args.size() < 3 || !args[0].is_number() || args[1].tag() != Tag::String)
        return tl::unexpected(ScriptError::runtime("host_settagmethod(tag, event, method)"));
    auto t = state.tag_method_table(static_cast<std::uint64_t>(*args[0].to_number()));
    (void)t->raw_set(args[1], args[2]);
    return std::vector<Value>{};
}

LuaResult<std::vector<Value>> host_budget(LuaState& state, std::span<const Value> args) {
    if (args.empty() || !args[0].is_number())
        return tl::unexpected(ScriptError::runtime("host_budget(steps)"));
    state.step_budget = state.step_count + static_cast<std::uint64_t>(*args[0].to_number());
    return std::vector<Value>{};
}

int usage() {
    std::cerr << "usage: lua-run [--dialect 40|50|55] FILE\n"
                 "       lua-run --ingame PLATFORM [--install DIR] FILE\n";
    return 2;
}

namespace sa = ks::scriptapi;
using nlohmann::json;

json node_arg_json(const sa::NodeArg& a) {
    if (const auto* n = std::get_if<double>(&a)) return *n;
    if (const auto* t = std::get_if<std::string>(&a)) return *t;
    if (const auto* r = std::get_if<sa::NodeArgRef>(&a)) return json{{"node", r->node}};
    if (std::holds_alternative<sa::NodeArgUnsupported>(a)) return json{{"unsupported", true}};
    return nullptr;
}

template <typename T>
json optional_json(const std::optional<T>& v) {
    return v ? json(*v) : json(nullptr);
}

json graph_json(const sa::ScriptRuntime& rt) {
    json machines = json::array(), states = json::array(), transitions = json::array(), nodes = json::array();
    for (const auto& m : rt.machines)
        machines.push_back({{"name", m.name},
                            {"npc_id", m.npc_id},
                            {"kind", m.kind},
                            {"initial_state", optional_json(m.initial_state)},
                            {"states", m.states},
                            {"context", {m.context[0], m.context[1]}}});
    for (const auto& st : rt.states)
        states.push_back({{"name", st.name},
                          {"machine", st.machine},
                          {"position", st.position},
                          {"transitions", st.transitions}});
    for (const auto& t : rt.transitions)
        transitions.push_back({{"name", t.name},
                               {"from", t.from},
                               {"to", t.to},
                               {"conditions", t.conditions},
                               {"actions", t.actions}});
    for (const auto& n : rt.nodes) {
        json args = json::array();
        for (const auto& a : n.arguments) args.push_back(node_arg_json(a));
        json node{{"class", n.class_name}, {"arguments", args},    {"numbers", n.numbers},
                  {"owner", n.owner},      {"negated", n.negated}, {"interval", optional_json(n.interval)}};
        if (n.message) {
            json answers = json::array();
            for (const auto& a : n.message->answers)
                answers.push_back({{"id", a.id},
                                   {"text", a.text},
                                   {"second_text", a.second_text},
                                   {"number", a.number},
                                   {"selected", a.selected}});
            node["message"] = {{"text", n.message->text},
                               {"second_text", n.message->second_text},
                               {"number", n.message->number},
                               {"answers", answers}};
        }
        nodes.push_back(std::move(node));
    }
    return {{"machines", machines}, {"states", states}, {"transitions", transitions}, {"nodes", nodes}};
}

int run_ingame(const std::string& platform_text, const std::string& install, const std::string& file,
               const std::string& data) {
    std::uint32_t platform = 0;
    try {
        std::size_t used = 0;
        const unsigned long v = std::stoul(platform_text, &used);
        if (used != platform_text.size() || v > 0xFFFFFFFFul) return usage();
        platform = static_cast<std::uint32_t>(v);
    } catch (...) {
        return usage();
    }
    auto mount = std::make_shared<sa::ScriptMount>();
    if (!install.empty()) {
        auto m = sa::ScriptMount::mount(install, {}, std::nullopt);
        if (!m) {
            std::cerr << "lua-run: " << m.error().to_string() << "\n";
            return 2;
        }
        *mount = std::move(*m);
    }
    auto rt = sa::make_runtime(mount, platform);
    auto state = sa::build_state(rt);
    if (!state) {
        std::cerr << "lua-run: cannot build the Lua state: " << state.error().message() << "\n";
        return 2;
    }
    auto r = sa::run_script_bytes(rt, **state, file, data);
    auto w = rt->write("lua-run");
    w->flush_faults(true);
    json out;
    out["platform"] = platform;
    if (r)
        out["result"] = "ok";
    else
        out["result"] = {{"error", kind_name(r.error().kind())}, {"message", r.error().message()}};
    auto messages = w->messages.take();
    out["messages"] = messages.entries;
    out["messages_dropped"] = messages.dropped;
    json report = json::array();
    auto entries = w->load_report.take();
    for (const auto& e : entries.entries) report.push_back({{"path", e.path}, {"message", e.message}});
    out["load_report"] = report;
    out["load_report_dropped"] = entries.dropped;
    out["graph"] = graph_json(*w);
    std::cout << out.dump(2) << "\n";
    return r ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dialect;
    std::string file;
    std::optional<std::string> ingame;
    std::string install;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--dialect" && i + 1 < argc) {
            dialect = argv[++i];
            if (dialect != "40" && dialect != "50" && dialect != "55") return usage();
        } else if (a == "--ingame" && i + 1 < argc) {
            ingame = argv[++i];
        } else if (a == "--install" && i + 1 < argc) {
            install = argv[++i];
        } else if (file.empty() && !a.starts_with("--")) {
            file = a;
        } else {
            return usage();
        }
    }
    if (file.empty() || (ingame && !dialect.empty()) || (!ingame && !install.empty())) return usage();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "lua-run: cannot read " << file << "\n";
        return 2;
    }
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string data = buf.str();
    if (ingame) return run_ingame(*ingame, install, file, data);

    LuaState state;
    stdlib::open_lua40(state);
    state.env_lookup = [](std::string_view name) { return ks::switches::env_raw(name); };
    state.register_function("host_settag", host_settag);
    state.register_function("host_settagmethod", host_settagmethod);
    state.register_function("host_budget", host_budget);

    LuaResult<std::vector<Value>> r;
    if (data.size() >= 4 && std::memcmp(data.data(), "\x1bLua", 4) == 0) {
        r = state.exec_chunk(file, data);
    } else if (!dialect.empty()) {
        const Dialect d = dialect == "40"   ? Dialect::Lua40
                          : dialect == "50" ? Dialect::Lua50
                                            : Dialect::Lua55;
        r = state.exec_source_in(d, file, data);
    } else {
        r = state.exec_source(file, data);
    }
    std::fwrite(state.print_output.data(), 1, state.print_output.size(), stdout);
    std::fflush(stdout);
    if (!r && r.error().kind() == ScriptErrorKind::Exit) return r.error().exit_code();
    if (!r) {
        std::cerr << r.error().message() << "\n";
        for (const auto& f : r.error().trace()) std::cerr << "  " << f.display() << "\n";
        return 1;
    }
    return 0;
}
