// Script faults and the call census.
//
// The console keys failures by their place (chunk, line). The first failure at a place is shown
// whole and its one-line text kept; later ones only count and mark the place pending, and a
// drain (at most every 50 ticks unless forced) turns each pending place into one summary line
// "(n more times, m in all)". At most 512 places are tracked; failures at further places are
// only counted and reported as one overflow line. The console keeps its newest 256 lines.
//
// The census is a handful of ordered maps, so the report comes out in name order and needs one
// stable sort by count.
#include "ks/scriptapi/faults/faults.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace ks::scriptapi {

namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > kMax64 - b ? kMax64 : a + b;
}

}  // namespace

ScriptFault ScriptFault::from_error(std::string what, const lua::ScriptError& error) {
    ScriptFault f;
    f.what = std::move(what);
    if (auto at = error.location()) {
        f.chunk = at->file;
        f.line = at->line;
    }
    f.message = error.message();
    const auto& trace = error.trace();
    for (std::size_t i = 0; i < trace.size() && i < kTraceFrames; ++i)
        f.traceback.push_back(trace[i].display());
    f.host_call = error.host_call();
    return f;
}

std::string ScriptFault::place_text() const {
    if (!chunk.empty() && line != 0) return fmt::format("{}:{}", chunk, line);
    if (!chunk.empty()) return chunk;
    if (line != 0) return fmt::format("line {}", line);
    return "unlocated";
}

std::string ScriptFault::short_text() const {
    return fmt::format("lua error: {}: {}", place_text(), message);
}

std::string ScriptFault::report_text() const {
    std::string out = short_text();
    if (host_call) out += fmt::format("\n  in host call `{}'", *host_call);
    out += fmt::format("\n  while running {}", what);
    if (!traceback.empty()) out += fmt::format("\n  traceback: {}", fmt::join(traceback, " <- "));
    return out;
}

std::optional<std::string> FaultConsole::record(const ScriptFault& fault) {
    PlaceKey key{fault.chunk, fault.line};
    auto it = places_.find(key);
    if (it == places_.end()) {
        if (places_.size() >= kMaxPlaces) {
            overflow_ = saturating_add(overflow_, 1);
            return std::nullopt;
        }
        it = places_.emplace(key, Place{}).first;
    }
    Place& place = it->second;
    place.count = saturating_add(place.count, 1);
    place.latest_message = fault.message;
    if (place.shown != 0) {
        short_texts_.try_emplace(key, fault.short_text());
        pending_.insert(std::move(key));
        return std::nullopt;
    }
    place.shown = place.count;
    std::string report = fault.report_text();
    push_line(report, FaultLineKind::FirstReport);
    short_texts_.insert_or_assign(std::move(key), fault.short_text());
    return report;
}

std::vector<FaultLine> FaultConsole::drain(std::uint64_t now, bool force) {
    std::vector<FaultLine> out;
    const bool due = force || now >= next_drain_;
    if (!due) return out;
    if (overflow_ != 0) {
        out.push_back(
            {fmt::format("lua error: {} further failures at places beyond the {} the console tracks "
                         "(counted, not shown)",
                         overflow_, kMaxPlaces),
             FaultLineKind::Summary});
        overflow_ = 0;
    }
    if (!pending_.empty()) {
        next_drain_ = saturating_add(now, kSummaryEvery);
        std::set<PlaceKey> pending;
        pending.swap(pending_);
        for (const auto& key : pending) {
            auto it = places_.find(key);
            if (it == places_.end() || it->second.count <= it->second.shown) continue;
            const std::uint64_t more = it->second.count - it->second.shown;
            it->second.shown = it->second.count;
            auto text = short_texts_.find(key);
            out.push_back({fmt::format("{} ({} more times, {} in all)",
                                       text != short_texts_.end() ? text->second : std::string("lua error"),
                                       more, it->second.count),
                           FaultLineKind::Summary});
        }
    }
    for (const auto& line : out) push_line(line.text, line.kind);
    return out;
}

void FaultConsole::push_line(std::string text, FaultLineKind kind) {
    if (lines_.size() >= kMaxLines)
        lines_.erase(lines_.begin(), lines_.begin() + (lines_.size() - kMaxLines + 1));
    lines_.push_back({std::move(text), kind});
}

std::uint64_t FaultConsole::count_at(std::string_view chunk, std::uint32_t line) const {
    auto it = places_.find(PlaceKey{std::string(chunk), line});
    return it == places_.end() ? 0 : it->second.count;
}

std::vector<FaultLine> FaultConsole::take_lines() {
    std::vector<FaultLine> out;
    out.swap(lines_);
    return out;
}

void CallCensus::bump(Counters& counters, std::string_view name) {
    auto it = counters.find(name);
    if (it == counters.end()) it = counters.emplace(std::string(name), 0).first;
    it->second = saturating_add(it->second, 1);
}

void CallCensus::record_kind(Counters& counters, std::string_view name) {
    bump(counters, name);
    if (first_seen.find(name) == first_seen.end()) first_seen.emplace(std::string(name), census_tick);
}

std::vector<CensusRow> CallCensus::report() const {
    std::vector<CensusRow> rows;
    const std::pair<std::string_view, const Counters*> kinds[] = {
        {"recorded no-op", &recorded_noop}, {"unbound", &unbound}, {"unevaluated", &unevaluated}};
    for (const auto& [kind, counters] : kinds) {
        for (const auto& [name, count] : *counters) {
            auto seen = first_seen.find(name);
            rows.push_back({name, kind, count, seen == first_seen.end() ? 0 : seen->second});
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const CensusRow& a, const CensusRow& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.name < b.name;
    });
    return rows;
}

}  // namespace ks::scriptapi
