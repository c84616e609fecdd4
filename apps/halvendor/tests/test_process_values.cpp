// The pose worker pool and the intro pacing summary.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "process_values.hpp"

TEST(ProcessValues, PoseWorkerCount) {
    EXPECT_EQ(halvendor::pose_worker_count(0), 0u);
    EXPECT_EQ(halvendor::pose_worker_count(1), 0u);
    EXPECT_EQ(halvendor::pose_worker_count(4), 3u);
    EXPECT_EQ(halvendor::pose_worker_count(16), 7u);
}

TEST(ProcessValuesConcurrent, PoseWorkersRunJobs) {
    auto& pool = halvendor::pose_pool();
    EXPECT_EQ(&pool, &halvendor::pose_pool());
    EXPECT_EQ(pool.size(), halvendor::pose_worker_count(std::thread::hardware_concurrency()));
    std::atomic<int> done{0};
    std::vector<std::future<void>> waits;
    for (auto& worker : pool) {
        auto promise = std::make_shared<std::promise<void>>();
        waits.push_back(promise->get_future());
        worker.submit([&done, promise] {
            ++done;
            promise->set_value();
        });
    }
    for (auto& w : waits) w.wait();
    EXPECT_EQ(done.load(), static_cast<int>(pool.size()));
}

TEST(ProcessValues, IntroPacingSummary) {
    halvendor::IntroStats s;
    s.presented = 240;
    s.max_interval = std::chrono::microseconds(71'250);
    s.over_60ms = 2;
    s.longest_hold = std::chrono::milliseconds(80);
    s.offset_sum_ms = -12.0;
    s.offset_abs_sum_ms = 30.0;
    s.offset_samples = 4;
    s.offset_max_abs_ms = 9.5;
    s.offset_min_ms = -9.5;
    s.offset_max_ms = 4.25;
    s.offset_frames = 4;
    EXPECT_EQ(
        halvendor::intro_pacing_summary(s),
        "240 presented frame(s), max interval 71.2 ms, 2 over 60 ms; longest picture hold 80.0 ms, 0 starved "
        "poll(s), 0 dropped and 0 repeated picture(s); A/V offset (picture - audio) mean -3.0 ms, mean |.| "
        "7.5 "
        "ms, max |.| 9.5 ms, range [-9.5, +4.2] ms over 4 frame(s)");
    halvendor::IntroStats none;
    EXPECT_NE(halvendor::intro_pacing_summary(none).find("mean +0.0 ms"), std::string::npos);
}
