#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include "ks/game/grid/occupancy.hpp"
#include "ks/game/grid/sight.hpp"
#include "ks/game/grid/worker_pool.hpp"

namespace ks::game {
namespace {

TEST(SightTables, RadiusZeroAndOne) {
    auto t0 = sightline::table(0);
    ASSERT_TRUE(t0);
    EXPECT_EQ((*t0)->side, 1u);
    EXPECT_EQ((*t0)->entries, std::vector<SightEntry>{SightEntry{}});
    auto t1 = sightline::table(1);
    ASSERT_TRUE(t1);
    const std::vector<SightEntry> want = {
        {159, 137, 181}, {127, 95, 137},  {95, 73, 117}, {191, 181, 223}, {0, 0, 0},
        {63, 31, 73},    {223, 201, 245}, {0, 245, 31},  {31, 10, 53},
    };
    EXPECT_EQ((*t1)->entries, want);
    EXPECT_EQ((*t1)->at(1, 0), (SightEntry{63, 31, 73}));
    EXPECT_EQ((*t1)->at(0, 1), (SightEntry{0, 245, 31}));
}

TEST(SightTables, CachedPerThreadAndBounded) {
    auto a = sightline::table(12);
    auto b = sightline::table(12);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->get(), b->get());
    EXPECT_EQ((*a)->entries.size(), 25u * 25);
    std::shared_ptr<const SightTable> other;
    std::thread([&] { other = *sightline::table(12); }).join();
    EXPECT_NE(other.get(), a->get());
    EXPECT_EQ(other->entries, (*a)->entries);
    auto huge = sightline::table(sightline::kMaxSightRadius + 1);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().kind(), ErrorKind::Limit);
    // Directions along the axes and diagonals.
    const SightTable t = sightline::build(5);
    EXPECT_EQ(t.at(0, 5).centre, 0);
    EXPECT_EQ(t.at(5, 5).centre, 31);
    EXPECT_EQ(t.at(5, 0).centre, 63);
    EXPECT_EQ(t.at(0, -5).centre, 127);
    EXPECT_EQ(t.at(-5, 0).centre, 191);
    EXPECT_EQ(t.at(-5, 5).centre, 223);
}

TEST(OccupancyWindow, SlotReusesWindowsOfTheSameSize) {
    std::vector<std::uint8_t> w = FigureOccupancy::take_window(64);
    ASSERT_EQ(w.size(), 64u);
    w[5] = 2;
    const auto* data = w.data();
    w[5] = 0;
    FigureOccupancy::return_window(std::move(w));
    std::vector<std::uint8_t> again = FigureOccupancy::take_window(64);
    EXPECT_EQ(again.data(), data);
    FigureOccupancy::return_window(std::move(again));
    EXPECT_EQ(FigureOccupancy::take_window(100).size(), 100u);
    EXPECT_EQ(FigureOccupancy::take_window(100).size(), 100u);  // the slot was empty: a new window
}

TEST(SimPoolConcurrent, SizesAndNames) {
    EXPECT_EQ(SimPool::workers_for_cores(0), 0u);
    EXPECT_EQ(SimPool::workers_for_cores(1), 0u);
    EXPECT_EQ(SimPool::workers_for_cores(4), 3u);
    EXPECT_EQ(SimPool::workers_for_cores(16), 7u);
    SimPool pool(3, [](std::size_t) { return true; });
    EXPECT_EQ(pool.names(), (std::vector<std::string>{"sim-0", "sim-1", "sim-2"}));
    SimPool gap(4, [](std::size_t k) { return k != 1; });
    EXPECT_EQ(gap.names(), (std::vector<std::string>{"sim-0", "sim-2", "sim-3"}));
    SimPool empty(0, [](std::size_t) { return true; });
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_FALSE(empty.send(0, std::make_shared<const std::function<void()>>([] {})));
    // The process-wide pool: one pool whichever threads ask at once, with min(cores - 1, 7)
    // workers for the cores this process may run on.
    std::vector<const SimPool*> got(4, nullptr);
    {
        std::vector<std::thread> askers;
        for (auto& g : got) askers.emplace_back([&g] { g = &SimPool::get(); });
        for (auto& t : askers) t.join();
    }
    for (const SimPool* g : got) EXPECT_EQ(g, got[0]);
#if defined(__linux__)
    cpu_set_t cores;
    CPU_ZERO(&cores);
    ASSERT_EQ(sched_getaffinity(0, sizeof(cores), &cores), 0);
    const auto n = static_cast<std::size_t>(CPU_COUNT(&cores));
    EXPECT_EQ(got[0]->size(), std::min<std::size_t>(n - 1, 7));
#endif
#if defined(__linux__)
    std::mutex m;
    std::set<std::string> seen;
    std::atomic<int> done{0};
    for (std::size_t k = 0; k < gap.size(); ++k) {
        gap.send(k, std::make_shared<const std::function<void()>>([&] {
                     char name[32] = {};
                     pthread_getname_np(pthread_self(), name, sizeof(name));
                     {
                         std::lock_guard lock(m);
                         seen.insert(name);
                     }
                     done.fetch_add(1);
                 }));
    }
    while (done.load() < 3) std::this_thread::yield();
    EXPECT_EQ(seen, (std::set<std::string>{"sim-0", "sim-2", "sim-3"}));
#endif
}

TEST(SimPoolConcurrent, ChunksRunOnAllParticipants) {
    SimPool pool(3, [](std::size_t) { return true; });
    std::vector<std::atomic<int>> hits(200);
    auto r = pool.run_chunks(hits.size(), [&](std::size_t i) { hits[i].fetch_add(1); });
    EXPECT_TRUE(r);
    for (const auto& h : hits) EXPECT_EQ(h.load(), 1);
    std::atomic<int> none{0};
    EXPECT_TRUE(pool.run_chunks(0, [&](std::size_t) { none.fetch_add(1); }));
    EXPECT_EQ(none.load(), 0);
}

TEST(SimPoolConcurrent, ThrowingJobsNeitherKillWorkersNorBlockTheCaller) {
    SimPool pool(2, [](std::size_t) { return true; });
    // A job that throws is reported and the worker takes the next one.
    std::atomic<int> after{0};
    pool.send(0, std::make_shared<const std::function<void()>>([] { throw std::runtime_error("boom"); }));
    pool.send(0, std::make_shared<const std::function<void()>>([&] { after.fetch_add(1); }));
    pool.send(0, std::make_shared<const std::function<void()>>([] {}));  // taken only after the previous ran
    while (after.load() == 0) std::this_thread::yield();
    EXPECT_GE(pool.job_failures(), 1u);
    // Chunks that fail on a worker are run again on the calling thread, so the work completes.
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::atomic<int>> done(64);
    auto r = pool.run_chunks(done.size(), [&](std::size_t i) {
        if (std::this_thread::get_id() != caller) throw std::runtime_error("worker fault");
        done[i].fetch_add(1);
    });
    EXPECT_TRUE(r);
    for (const auto& d : done) EXPECT_EQ(d.load(), 1);
    // A chunk that fails everywhere is answered as an error after the rest completed.
    std::atomic<int> ok{0};
    auto bad = pool.run_chunks(10, [&](std::size_t i) {
        if (i == 7) throw std::runtime_error("always");
        ok.fetch_add(1);
    });
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), ErrorKind::Internal);
    EXPECT_NE(bad.error().to_string().find("chunk 7: always"), std::string::npos);
    EXPECT_EQ(ok.load(), 9);
}

}  // namespace
}  // namespace ks::game
