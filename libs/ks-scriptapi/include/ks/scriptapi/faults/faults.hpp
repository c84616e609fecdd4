// The faults area of the script interface: what scripts did wrong and what they reached that
// the engine only records. `ScriptFault` is one failure, `FaultConsole` keeps failures apart by
// the place they happened (showing each place once in full and summarising repeats), and
// `CallCensus` counts every native call and every call that was not really carried out.
//
// Ownership: one console and one census live inside each ScriptRuntime and are reached only
// under its exclusive borrow. Nothing here calls script code or fails. Threads: the game's
// event-loop thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ks/lua/error.hpp"

namespace ks::scriptapi {

// One script failure, taken from a ScriptError and what was running when it came.
struct ScriptFault {
    std::string chunk;                     // the error's location chunk; empty without a location
    std::uint32_t line = 0;                // the error's location line; 0 without one
    std::string what;                      // what was running
    std::string message;                   // the error's message text
    std::vector<std::string> traceback;    // the first four trace frames as text
    std::optional<std::string> host_call;  // the host function that raised it

    static constexpr std::size_t kTraceFrames = 4;

    static ScriptFault from_error(std::string what, const lua::ScriptError& error);
    // "chunk:line", the chunk alone, "line N" or "unlocated".
    std::string place_text() const;
    // The full report: "lua error: {place}: {message}", the host call, what ran, the trace.
    std::string report_text() const;
    // "lua error: {place}: {message}".
    std::string short_text() const;
};

// A console line and its kind.
enum class FaultLineKind : std::uint8_t { FirstReport = 0, Summary = 1 };
struct FaultLine {
    std::string text;
    FaultLineKind kind = FaultLineKind::FirstReport;
};

// The de-duplicating record of failures, keyed by (chunk, line).
class FaultConsole {
  public:
    static constexpr std::size_t kMaxLines = 256;
    static constexpr std::size_t kMaxPlaces = 512;
    static constexpr std::uint64_t kSummaryEvery = 50;  // ticks between two summary drains

    using PlaceKey = std::pair<std::string, std::uint32_t>;
    struct Place {
        std::string latest_message;
        std::uint64_t count = 0;
        std::uint64_t shown = 0;  // the count when last reported; 0: never
    };

    // Records one failure; answers the full report for the first failure at its place.
    std::optional<std::string> record(const ScriptFault& fault);
    // The summary lines that are due at tick `now` (all of them with `force`).
    std::vector<FaultLine> drain(std::uint64_t now, bool force);
    void push_line(std::string text, FaultLineKind kind);
    std::uint64_t count_at(std::string_view chunk, std::uint32_t line) const;

    // The newest console lines, oldest first; taking them leaves the list empty.
    const std::vector<FaultLine>& lines() const { return lines_; }
    std::vector<FaultLine> take_lines();
    std::uint64_t overflow() const { return overflow_; }
    std::uint64_t next_drain() const { return next_drain_; }
    std::size_t place_count() const { return places_.size(); }

  private:
    std::vector<FaultLine> lines_;
    std::map<PlaceKey, Place> places_;
    std::set<PlaceKey> pending_;
    std::map<PlaceKey, std::string> short_texts_;
    std::uint64_t overflow_ = 0;
    std::uint64_t next_drain_ = 0;
};

// One row of the census report.
struct CensusRow {
    std::string name;
    std::string_view kind;  // "recorded no-op", "unbound" or "unevaluated"
    std::uint64_t count = 0;
    std::uint64_t first_seen = 0;
};

// Counters by qualified name ("dofile", "CGdsFigureAlive:new", "GdsMain:SetQuestState").
class CallCensus {
  public:
    using Counters = std::map<std::string, std::uint64_t, std::less<>>;

    Counters calls;
    Counters recorded_noop;
    Counters unbound;
    Counters unevaluated;
    Counters traced;
    std::uint64_t census_tick = 0;
    std::map<std::string, std::uint64_t, std::less<>> first_seen;
    bool trace = false;

    // One more use of the name in the given counter map.
    static void bump(Counters& counters, std::string_view name);
    void bump(std::string_view name) { bump(calls, name); }
    void record_noop(std::string_view name) { record_kind(recorded_noop, name); }
    void record_unbound(std::string_view name) { record_kind(unbound, name); }
    void record_unevaluated(std::string_view name) { record_kind(unevaluated, name); }
    void record_traced(std::string_view name) { bump(traced, name); }

    // Rows of the three kinds, larger counts first, then by name.
    std::vector<CensusRow> report() const;

  private:
    void record_kind(Counters& counters, std::string_view name);
};

}  // namespace ks::scriptapi
