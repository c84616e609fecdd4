// Script faults, the fault console and the call census.
#include <gtest/gtest.h>

#include "ks/scriptapi/faults/faults.hpp"

namespace ks::scriptapi {
namespace {

ScriptFault fault(std::string chunk, std::uint32_t line, std::string message = "boom") {
    ScriptFault f;
    f.chunk = std::move(chunk);
    f.line = line;
    f.what = "the platform scripts (x)";
    f.message = std::move(message);
    return f;
}

TEST(Faults, PlaceAndReportTexts) {
    EXPECT_EQ(fault("", 0).place_text(), "unlocated");
    EXPECT_EQ(fault("", 7).place_text(), "line 7");
    EXPECT_EQ(fault("a.lua", 0).place_text(), "a.lua");
    EXPECT_EQ(fault("a.lua", 3).place_text(), "a.lua:3");

    lua::ScriptError e = lua::ScriptError::runtime("bad");
    for (int i = 0; i < 6; ++i)
        e.trace().push_back(lua::TraceFrame{"c.lua", "f" + std::to_string(i), 10u + i});
    e.set_host_call("Slot.SetX");
    ScriptFault f = ScriptFault::from_error("an event handler", e);
    EXPECT_EQ(f.chunk, "c.lua");
    EXPECT_EQ(f.line, 10u);
    EXPECT_EQ(f.report_text(),
              "lua error: c.lua:10: bad\n  in host call `Slot.SetX'\n  while running an event handler\n"
              "  traceback: f0 at c.lua:10 <- f1 at c.lua:11 <- f2 at c.lua:12 <- f3 at c.lua:13");
}

TEST(Faults, FirstReportThenSummaries) {
    FaultConsole console;
    auto first = console.record(fault("script/p1/x.lua", 12));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "lua error: script/p1/x.lua:12: boom\n  while running the platform scripts (x)");
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(console.lines()[0].kind, FaultLineKind::FirstReport);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(console.record(fault("script/p1/x.lua", 12, "later")));
    auto drained = console.drain(100, false);
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(drained[0].text, "lua error: script/p1/x.lua:12: boom (3 more times, 4 in all)");
    EXPECT_EQ(drained[0].kind, FaultLineKind::Summary);
    EXPECT_EQ(console.next_drain(), 150u);
    EXPECT_FALSE(console.record(fault("script/p1/x.lua", 12)));
    EXPECT_TRUE(console.drain(120, false).empty());
    EXPECT_EQ(console.drain(120, true).size(), 1u);
    EXPECT_TRUE(console.drain(200, false).empty());  // nothing pending
    EXPECT_EQ(console.count_at("script/p1/x.lua", 12), 5u);
    EXPECT_EQ(console.count_at("script/p1/x.lua", 13), 0u);
}

TEST(Faults, PlacesBeyondTheLimitAreCounted) {
    FaultConsole console;
    for (std::uint32_t i = 1; i <= FaultConsole::kMaxPlaces; ++i) ASSERT_TRUE(console.record(fault("f", i)));
    EXPECT_FALSE(console.record(fault("f", 9999)));
    EXPECT_EQ(console.overflow(), 1u);
    EXPECT_EQ(console.place_count(), 512u);
    const std::uint64_t before = console.next_drain();
    auto drained = console.drain(0, false);
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(
        drained[0].text,
        "lua error: 1 further failures at places beyond the 512 the console tracks (counted, not shown)");
    EXPECT_EQ(console.next_drain(), before);
    EXPECT_EQ(console.overflow(), 0u);
    // The console keeps its newest 256 lines.
    EXPECT_EQ(console.lines().size(), FaultConsole::kMaxLines);
    EXPECT_EQ(console.lines().back().text, drained[0].text);
    EXPECT_EQ(console.take_lines().size(), 256u);
    EXPECT_TRUE(console.lines().empty());
}

TEST(Faults, CensusReport) {
    CallCensus census;
    census.census_tick = 4;
    for (int i = 0; i < 5; ++i) census.record_unbound("a");
    census.census_tick = 8;
    for (int i = 0; i < 5; ++i) census.record_noop("b");
    for (int i = 0; i < 9; ++i) census.record_unevaluated("c");
    census.record_noop("a");
    census.bump("dofile");
    auto rows = census.report();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, "c");
    EXPECT_EQ(rows[1].name, "a");
    EXPECT_EQ(rows[1].kind, "unbound");
    EXPECT_EQ(rows[1].first_seen, 4u);
    EXPECT_EQ(rows[2].name, "b");
    EXPECT_EQ(rows[2].first_seen, 8u);
    EXPECT_EQ(rows[3].name, "a");
    EXPECT_EQ(rows[3].kind, "recorded no-op");
    EXPECT_EQ(rows[3].first_seen, 4u);
    EXPECT_EQ(census.calls.at("dofile"), 1u);
}

}  // namespace
}  // namespace ks::scriptapi
