// The simulation worker pool: a few detached worker threads for heavy per-tick work.
//
// One pool per process, made on first use: min(cores - 1, 7) workers named "sim-0", "sim-1" ...
// each with an unbuffered channel (a send waits until the worker takes the job) and running its
// jobs one after another. A job is a shared callable. A job that throws does not take its
// worker down: the failure is reported on the error stream and counted, and the worker waits
// for the next job. `run_chunks` spreads chunked work over the workers and the calling thread,
// waits for all of it, and runs on the calling thread any chunk that failed on a worker, so the
// caller's work completes.
//
// Threads: `get`, `send` and `run_chunks` may be called from any thread. The workers live until
// the process ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ks/assets/error.hpp"

namespace ks::game {

class SimPool {
  public:
    using Job = std::shared_ptr<const std::function<void()>>;

    // The process-wide pool, created on the first call.
    static SimPool& get();
    // min(cores - 1, 7); 0 when the core count is unknown (0) or 1.
    static std::size_t workers_for_cores(std::size_t cores);

    // A pool of up to n workers; `may_start(k)` false stands for a worker thread that could not
    // be started (that worker is left out, the others keep their numbers).
    SimPool(std::size_t n, const std::function<bool(std::size_t)>& may_start);
    // Closes the channels; idle workers end, busy ones after their job.
    ~SimPool();
    SimPool(const SimPool&) = delete;
    SimPool& operator=(const SimPool&) = delete;

    std::size_t size() const { return workers_.size(); }
    // The thread names of the workers, in order.
    std::vector<std::string> names() const;
    // Hands the job to worker k and waits until it has taken it; false for no such worker.
    bool send(std::size_t k, Job job);
    // Runs body(0) .. body(chunks - 1) on the workers and this thread and waits for all of them.
    // A chunk that throws on a worker is run again on this thread; an error names the chunks
    // that failed there as well.
    Result<void> run_chunks(std::size_t chunks, const std::function<void(std::size_t)>& body);
    // Jobs that threw on a worker since the pool was made.
    std::uint64_t job_failures() const;

    struct Channel;

  private:
    struct Worker {
        std::string name;
        std::shared_ptr<Channel> channel;
    };
    std::vector<Worker> workers_;
    std::shared_ptr<std::atomic<std::uint64_t>> failures_;
};

}  // namespace ks::game
