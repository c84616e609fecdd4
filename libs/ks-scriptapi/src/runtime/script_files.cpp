// Script files, the file and text globals of the in-game state, and the confinement of
// process access.
#include "ks/scriptapi/runtime/script_files.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "ks/assets/archive/data_source.hpp"
#include "ks/assets/install/switches.hpp"
#include "ks/assets/text/text.hpp"
#include "ks/lua/stdlib50.hpp"
#include "ks/scriptapi/loader/loader.hpp"
#include "ks/scriptapi/objects/objects.hpp"
#include "ks/scriptapi/runtime/host_function.hpp"
#include "ks/scriptapi/runtime/script_text.hpp"

namespace ks::scriptapi {

namespace fs = std::filesystem;

namespace {

// A switch that is set to valid UTF-8 text (an empty value counts).
std::optional<std::string> text_switch(std::string_view name) {
    auto v = switches::env_raw(name);
    if (!v) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(v->data());
    if (text::decode_utf8_lossy(Bytes(bytes, v->size())) != *v) return std::nullopt;
    return v;
}

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The entry of `dir` named `part`: exactly, else the first whose lowered name matches.
std::optional<fs::path> find_part(const fs::path& dir, const std::string& part) {
    std::error_code ec;
    if (fs::exists(dir / part, ec)) return dir / part;
    const std::string want = lower_ascii(part);
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    for (const auto& e : entries)
        if (lower_ascii(e.filename().string()) == want) return e;
    return std::nullopt;
}

lua::Value nil_answer_getenv() {
    return lua::Value::function(lua::LibraryFunction40::make(
        "getenv", [](lua::LuaState&, std::span<const lua::Value>) -> lua::LuaResult<std::vector<lua::Value>> {
            return std::vector<lua::Value>{lua::Value()};
        }));
}

}  // namespace

std::optional<std::string> source_override(const std::string& folder, std::string_view path) {
    auto confined = ScriptMount::confined_path(path);
    if (!confined) return std::nullopt;
    std::string_view rel = *confined;
    while (rel.starts_with("./")) rel.remove_prefix(2);
    fs::path resolved(folder);
    std::size_t at = 0;
    while (at <= rel.size()) {
        std::size_t end = rel.find('/', at);
        if (end == std::string_view::npos) end = rel.size();
        const std::string part(rel.substr(at, end - at));
        at = end + 1;
        if (part.empty() || part == ".") continue;
        auto next = find_part(resolved, part);
        if (!next) return std::nullopt;
        resolved = std::move(*next);
    }
    std::error_code ec;
    if (!fs::is_regular_file(resolved, ec)) return std::nullopt;
    auto bytes = LooseFolder(resolved.parent_path()).read(resolved.filename().string());
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

FileRun run_script_file(const RuntimeHandle& runtime, lua::LuaState& state, std::string_view path) {
    std::optional<ByteBuf> read;
    {
        auto r = runtime->read("reading a script file");
        if (r->mount) read = r->mount->read_script_file(path);
    }
    if (!read) return std::nullopt;
    std::string bytes(read->begin(), read->end());
    if (auto folder = text_switch("KSSA_SOURCE_DIR")) {
        if (auto copy = source_override(*folder, path)) bytes = std::move(*copy);
    }
    return run_script_bytes(runtime, state, path, bytes);
}

lua::LuaResult<std::vector<lua::Value>> run_script_bytes(const RuntimeHandle& runtime, lua::LuaState& state,
                                                         std::string_view path, std::string_view bytes) {
    if (text_switch("KSSA_TRACE"))
        std::fprintf(stderr, "run %.*s (%zu bytes)\n", static_cast<int>(path.size()), path.data(),
                     bytes.size());
    scan_classes(state, runtime, bytes);
    const std::string chunk_name = fmt::format("file `{}'", path);
    std::string outer;
    {
        auto w = runtime->write("entering a script file");
        outer = std::exchange(w->current_source, std::string(path));
    }
    auto result = !bytes.empty() && bytes[0] == '\x1b' ? state.exec_chunk(chunk_name, bytes)
                                                       : state.exec_source(chunk_name, bytes);
    {
        auto w = runtime->write("leaving a script file");
        w->current_source = std::move(outer);
        take_print_output(state, *w);
        if (!result) w->record_error(result.error());
    }
    return result;
}

void register_file_globals(const RuntimeHandle& runtime, lua::LuaState& state) {
    // The globals table is the calling state's own: holding it in the function would make a
    // cycle (the table holds the function) that outlives the state.
    state.set_global(
        "globals",
        HostFunction::bind(runtime, "globals", [](const RuntimeHandle&, lua::LuaState& s, Args) -> Results {
            return std::vector<lua::Value>{lua::Value::table(s.globals())};
        }));
    state.set_global(
        "dofile", HostFunction::bind(
                      runtime, "dofile", [](const RuntimeHandle& rt, lua::LuaState& s, Args args) -> Results {
                          const std::string path = text_arg(args, 0).value_or(std::string());
                          FileRun run = run_script_file(rt, s, path);
                          if (!run) return std::vector<lua::Value>{lua::Value()};
                          if (!*run) {
                              const lua::ScriptError& e = run->error();
                              rt->write("dofile")->load_report.push(
                                  {path, fmt::format("{}: {}", lua::kind_name(e.kind()), e.message())});
                              return std::vector<lua::Value>{lua::Value()};
                          }
                          if ((*run)->empty()) return std::vector<lua::Value>{lua::Value::number(1)};
                          return std::move(**run);
                      }));
    state.set_global(
        "openfile",
        HostFunction::bind(runtime, "openfile",
                           [](const RuntimeHandle& rt, lua::LuaState&, Args args) -> Results {
                               const std::string path = text_arg(args, 0).value_or(std::string());
                               bool found = false;
                               {
                                   auto r = rt->read("openfile");
                                   found = r->mount && r->mount->exists(path);
                               }
                               return std::vector<lua::Value>{found ? lua::Value::number(1) : lua::Value()};
                           }));
    state.set_global(
        "closefile",
        HostFunction::bind(runtime, "closefile", [](const RuntimeHandle&, lua::LuaState&, Args) -> Results {
            return std::vector<lua::Value>{};
        }));
    state.set_global(
        "_ALERT",
        HostFunction::bind(
            runtime, "_ALERT", [](const RuntimeHandle& rt, lua::LuaState&, Args args) -> Results {
                rt->write("_ALERT")->messages.push("ALERT: " + text_arg(args, 0).value_or(std::string()));
                return std::vector<lua::Value>{};
            }));
}

void confine_process_access(lua::LuaState& state,
                            const std::function<lua::Value(std::string_view name)>& recorded_noop) {
    const lua::Value getenv = nil_answer_getenv();
    state.set_global("exit", recorded_noop("exit"));
    state.set_global("getenv", getenv);
    // The 5.0 environment copies the game dialect's globals when it first opens; open it now so
    // its `os` table holds the same answers before any chunk runs.
    lua::Rc<lua::Table> env50 = lua::stdlib50::environment(state);
    lua::Value os = env50->raw_get(lua::Value::from_bytes("os"));
    if (os.tag() == lua::Tag::Table) {
        (void)os.as_table()->raw_set(lua::Value::from_bytes("exit"), recorded_noop("os.exit"));
        (void)os.as_table()->raw_set(lua::Value::from_bytes("getenv"), getenv);
    }
}

}  // namespace ks::scriptapi
