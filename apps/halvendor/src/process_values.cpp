// The pose pool: each worker owns a queue (mutex, condition variable, deque of jobs) shared
// with its detached thread, which runs the jobs in order for the rest of the process.
#include "process_values.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace halvendor {

void PoseWorker::submit(Job job) {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->jobs.push_back(std::move(job));
    }
    queue_->cv.notify_one();
}

unsigned pose_worker_count(unsigned hardware_threads) {
    if (hardware_threads == 0) return 0;
    return std::min(hardware_threads - 1, 7u);
}

class PosePoolBuilder {
  public:
    static std::vector<PoseWorker> build() {
        std::vector<PoseWorker> pool;
        unsigned count = pose_worker_count(std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            PoseWorker worker;
            auto queue = worker.queue_;
            try {
                std::thread([queue, i] {
                    std::string name = fmt::format("pose-{}", i);
                    pthread_setname_np(pthread_self(), name.c_str());
                    for (;;) {
                        PoseWorker::Job job;
                        {
                            std::unique_lock lock(queue->mutex);
                            queue->cv.wait(lock, [&] { return !queue->jobs.empty(); });
                            job = std::move(queue->jobs.front());
                            queue->jobs.pop_front();
                        }
                        job();
                    }
                }).detach();
            } catch (const std::system_error&) {
                continue;
            }
            pool.push_back(std::move(worker));
        }
        return pool;
    }
};

std::vector<PoseWorker>& pose_pool() {
    static std::vector<PoseWorker> pool = PosePoolBuilder::build();
    return pool;
}

std::string intro_pacing_summary(const IntroStats& s) {
    auto ms = [](std::chrono::nanoseconds d) { return static_cast<double>(d.count()) / 1e6; };
    double divisor = static_cast<double>(std::max<std::uint64_t>(s.offset_samples, 1));
    return fmt::format(
        "{} presented frame(s), max interval {:.1f} ms, {} over 60 ms; longest picture hold {:.1f} ms, {} "
        "starved "
        "poll(s), {} dropped and {} repeated picture(s); A/V offset (picture - audio) mean {:+.1f} ms, mean "
        "|.| "
        "{:.1f} ms, max |.| {:.1f} ms, range [{:+.1f}, {:+.1f}] ms over {} frame(s)",
        s.presented, ms(s.max_interval), s.over_60ms, ms(s.longest_hold), s.starved_polls, s.dropped,
        s.repeated, s.offset_sum_ms / divisor, s.offset_abs_sum_ms / divisor, s.offset_max_abs_ms,
        s.offset_min_ms, s.offset_max_ms, s.offset_frames);
}

void intro_pacing_report(const IntroStats& stats) {
    std::fputs(fmt::format("kestrivane: intro pacing: {}\n", intro_pacing_summary(stats)).c_str(), stderr);
}

}  // namespace halvendor
