// The switch table is a std::map under a mutex, filled from the process environment on first
// use. The game program calls `init_from_environment` before it starts any thread, so the copy
// is taken while the environment cannot change under it; after that nothing here touches the
// process environment again.
#include "ks/assets/install/switches.hpp"

#include <map>
#include <mutex>

#ifdef _WIN32
#include <stdlib.h>
#include <filesystem>
#else
extern char** environ;
#endif

namespace ks::switches {
namespace {

struct Table {
    std::mutex mutex;
    bool filled = false;
    std::map<std::string, std::string, std::less<>> values;
};

Table& table() {
    static Table t;
    return t;
}

void add_entry(Table& t, std::string_view entry) {
    auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) return;  // "=C:=C:\" style entries have no name
    t.values.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
}

void fill_locked(Table& t) {
    if (t.filled) return;
    t.filled = true;
#ifdef _WIN32
    // Wide entries, kept as UTF-8 so names outside the active code page survive.
    for (wchar_t** e = _wenviron; e && *e; ++e) {
        auto u8 = std::filesystem::path(*e).u8string();
        add_entry(t, std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size()));
    }
#else
    for (char** e = environ; e && *e; ++e) add_entry(t, *e);
#endif
}

}  // namespace

void init_from_environment() {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    fill_locked(t);
}

void reload_from_environment() {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.values.clear();
    t.filled = false;
    fill_locked(t);
}

std::optional<std::string> env_raw(std::string_view name) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    fill_locked(t);
    auto it = t.values.find(name);
    if (it == t.values.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> env(std::string_view name) {
    auto v = env_raw(name);
    if (v && v->empty()) return std::nullopt;
    return v;
}

void publish(std::string_view name, std::optional<std::string> value) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    fill_locked(t);
    if (value)
        t.values.insert_or_assign(std::string(name), std::move(*value));
    else if (auto it = t.values.find(name); it != t.values.end())
        t.values.erase(it);
}

std::vector<std::string> child_environment() {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    fill_locked(t);
    std::vector<std::string> out;
    out.reserve(t.values.size());
    for (const auto& [k, v] : t.values) out.push_back(k + "=" + v);
    return out;
}

}  // namespace ks::switches
