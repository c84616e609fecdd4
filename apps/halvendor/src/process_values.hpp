// Process-wide values built on first use: the pose worker pool (threads "pose-0" .. "pose-6"
// that the effects evaluation and the world build hand jobs to), and the intro pacing summary
// line printed when the intro player ends.
//
// The pool is made once, on the first call from any thread, and lives until the process ends;
// `PoseWorker::submit` may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace halvendor {

// One worker thread with its job queue.
class PoseWorker {
  public:
    using Job = std::function<void()>;
    void submit(Job job);

  private:
    friend class PosePoolBuilder;
    struct Queue {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<Job> jobs;
    };
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

// min(hardware threads - 1, 7); 0 when the count is unknown (0).
unsigned pose_worker_count(unsigned hardware_threads);

// The started workers, in order (a worker whose thread cannot start is left out).
std::vector<PoseWorker>& pose_pool();

// The intro player's statistics, as far as the pacing summary reads them.
struct IntroStats {
    std::uint64_t presented = 0;
    std::chrono::nanoseconds max_interval{0};
    std::uint64_t over_60ms = 0;
    std::chrono::nanoseconds longest_hold{0};
    std::uint64_t starved_polls = 0;
    std::uint64_t dropped = 0;
    std::uint64_t repeated = 0;
    double offset_sum_ms = 0;
    double offset_abs_sum_ms = 0;
    std::uint64_t offset_samples = 0;
    double offset_max_abs_ms = 0;
    double offset_min_ms = 0;
    double offset_max_ms = 0;
    std::uint64_t offset_frames = 0;
};

// The summary text of the "kestrivane: intro pacing: {}" line.
std::string intro_pacing_summary(const IntroStats& stats);
// Prints the line on standard error.
void intro_pacing_report(const IntroStats& stats);

}  // namespace halvendor
