// The read audit keeps one process-wide record behind one mutex: the set of distinct look-ups
// seen so far, the misses in first-seen order, and counters by area and by root. Each new
// look-up writes one line and flushes it while the lock is held, so lines never interleave and
// the file is complete at any moment.
//
// The switch is a single atomic byte decided by the first question; with it off a record costs
// one load. A failure while the lock is held (an allocation failing) marks the state broken:
// from then on records are dropped and summaries are empty, and the reader of game files never
// sees an error from here.
#include "ks/assets/archive/read_audit.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>

#include "ks/assets/install/switches.hpp"

namespace ks::read_audit {
namespace {

constexpr const char* kEnvName = "HALVENDOR_READ_AUDIT";

enum : std::uint8_t { kUnknown = 0, kOff = 1, kOn = 2 };
std::atomic<std::uint8_t> g_switch{kUnknown};

struct State {
    std::FILE* output = nullptr;
    bool owns_output = false;
    std::set<std::tuple<bool, std::string, std::string>> seen;
    std::vector<std::pair<std::string, std::string>> misses;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> areas;
    std::map<std::string, std::uint64_t> layers;

    ~State() {
        if (owns_output && output) std::fclose(output);
    }
};

std::mutex g_lock;
std::unique_ptr<State> g_state;  // guarded by g_lock
bool g_broken = false;           // guarded by g_lock

std::optional<std::string> env_value() {
    return switches::env(kEnvName);
}

// Called with the lock held.
State& state() {
    if (!g_state) {
        auto s = std::make_unique<State>();
        if (const auto v = env_value()) {
            if (*v == "-") {
                s->output = stderr;
            } else {
                s->output = std::fopen(v->c_str(), "wb");
                s->owns_output = s->output != nullptr;
            }
        }
        g_state = std::move(s);
    }
    return *g_state;
}

std::string normalise(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return out;
}

std::string area_key(std::string_view kind, std::string_view norm) {
    std::size_t start = norm.find_first_not_of("/\\");
    std::string_view rest = start == std::string_view::npos ? std::string_view() : norm.substr(start);
    std::string_view area = rest.substr(0, rest.find_first_of("/\\"));
    std::string key(kind);
    key += ':';
    key.append(area);
    return key;
}

}  // namespace

bool is_on() {
    std::uint8_t s = g_switch.load(std::memory_order_acquire);
    if (s == kUnknown) {
        s = env_value() ? kOn : kOff;
        g_switch.store(s, std::memory_order_release);
    }
    return s == kOn;
}

void record(std::string_view kind, std::string_view path, std::optional<std::string_view> root) {
    if (!is_on()) return;
    std::lock_guard lock(g_lock);
    if (g_broken) return;
    try {
        State& st = state();
        if (st.seen.size() >= kMaxRecords) return;
        std::string norm = normalise(path);
        std::string kind_path(kind);
        kind_path += '\t';
        kind_path += norm;
        bool hit = root.has_value();
        if (!st.seen.emplace(hit, kind_path, std::string(root.value_or(std::string_view()))).second) return;
        auto& counters = st.areas[area_key(kind, norm)];
        std::string line;
        if (hit) {
            ++counters.first;
            ++st.layers[std::string(*root)];
            line = "HIT\t" + kind_path + '\t' + std::string(*root) + '\n';
        } else {
            ++counters.second;
            st.misses.emplace_back(std::string(kind), norm);
            line = "MISS\t" + kind_path + '\n';
        }
        if (st.output) {
            std::fwrite(line.data(), 1, line.size(), st.output);
            std::fflush(st.output);
        }
    } catch (...) {
        g_broken = true;
    }
}

ReadAuditSummary summary(std::size_t limit) {
    ReadAuditSummary out;
    if (!is_on()) return out;
    std::lock_guard lock(g_lock);
    if (g_broken) return out;
    try {
        State& st = state();
        for (const auto& [key, counters] : st.areas) {
            out.hits += counters.first;
            out.misses += counters.second;
        }
        out.areas = st.areas;
        out.layers = st.layers;
        for (std::size_t i = 0; i < st.misses.size() && i < limit; ++i)
            out.first_misses.push_back(st.misses[i].first + ' ' + st.misses[i].second);
    } catch (...) {
        g_broken = true;
        return ReadAuditSummary{};
    }
    return out;
}

void reset_for_tests() {
    std::lock_guard lock(g_lock);
    g_state.reset();
    g_broken = false;
    g_switch.store(kUnknown, std::memory_order_release);
}

}  // namespace ks::read_audit
