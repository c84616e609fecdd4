// Worker threads with rendezvous channels, and chunked work with a fall-back to the caller.
//
// A channel is a mutex, a condition variable and one job slot: a send waits for the slot to be
// free, fills it, and waits until the worker has counted it as taken. Workers catch what a job
// throws, so neither the worker nor a caller waiting on the job's completion can be left hanging.
#include "ks/game/grid/worker_pool.hpp"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace ks::game {

struct SimPool::Channel {
    std::mutex m;
    std::condition_variable cv;
    Job slot;
    bool full = false;
    bool closed = false;
    std::uint64_t sent = 0;
    std::uint64_t taken = 0;
};

namespace {

std::size_t process_cores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<std::size_t>(CPU_COUNT(&set));
#endif
    return std::thread::hardware_concurrency();
}

void name_this_thread(const std::string& name) {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name.c_str());
#else
    (void)name;
#endif
}

void worker_loop(std::shared_ptr<SimPool::Channel> ch, std::shared_ptr<std::atomic<std::uint64_t>> failures,
                 std::string name) {
    name_this_thread(name);
    for (;;) {
        SimPool::Job job;
        {
            std::unique_lock lock(ch->m);
            ch->cv.wait(lock, [&] { return ch->full || ch->closed; });
            if (!ch->full) return;  // closed and nothing pending
            job = std::move(ch->slot);
            ch->slot.reset();
            ch->full = false;
            ++ch->taken;
        }
        ch->cv.notify_all();
        try {
            if (job && *job) (*job)();
        } catch (const std::exception& e) {
            failures->fetch_add(1);
            std::fprintf(stderr, "kestrivane: warning: %s: job failed: %s\n", name.c_str(), e.what());
        } catch (...) {
            failures->fetch_add(1);
            std::fprintf(stderr, "kestrivane: warning: %s: job failed\n", name.c_str());
        }
        job.reset();
    }
}

}  // namespace

std::size_t SimPool::workers_for_cores(std::size_t cores) {
    if (cores == 0) return 0;
    return std::min<std::size_t>(cores - 1, 7);
}

SimPool& SimPool::get() {
    // Never destroyed: the workers wait for jobs until the process ends.
    static SimPool* pool = new SimPool(workers_for_cores(process_cores()), [](std::size_t) { return true; });
    return *pool;
}

SimPool::SimPool(std::size_t n, const std::function<bool(std::size_t)>& may_start)
    : failures_(std::make_shared<std::atomic<std::uint64_t>>(0)) {
    for (std::size_t k = 0; k < n; ++k) {
        auto ch = std::make_shared<Channel>();
        std::string name = fmt::format("sim-{}", k);
        if (!may_start(k)) continue;
        try {
            std::thread(worker_loop, ch, failures_, name).detach();
        } catch (const std::system_error&) {
            continue;  // the pool works with the workers that did start
        }
        workers_.push_back({std::move(name), std::move(ch)});
    }
}

SimPool::~SimPool() {
    for (auto& w : workers_) {
        {
            std::lock_guard lock(w.channel->m);
            w.channel->closed = true;
        }
        w.channel->cv.notify_all();
    }
}

std::vector<std::string> SimPool::names() const {
    std::vector<std::string> out;
    for (const auto& w : workers_) out.push_back(w.name);
    return out;
}

std::uint64_t SimPool::job_failures() const {
    return failures_->load();
}

bool SimPool::send(std::size_t k, Job job) {
    if (k >= workers_.size()) return false;
    Channel& ch = *workers_[k].channel;
    std::unique_lock lock(ch.m);
    ch.cv.wait(lock, [&] { return !ch.full || ch.closed; });
    if (ch.closed) return false;
    ch.slot = std::move(job);
    ch.full = true;
    const std::uint64_t ticket = ++ch.sent;
    ch.cv.notify_all();
    ch.cv.wait(lock, [&] { return ch.taken >= ticket || ch.closed; });
    return ch.taken >= ticket;
}

Result<void> SimPool::run_chunks(std::size_t chunks, const std::function<void(std::size_t)>& body) {
    struct Shared {
        std::atomic<std::size_t> next{0};
        std::mutex m;
        std::condition_variable cv;
        std::size_t active = 0;
        std::vector<std::size_t> failed;
    };
    auto shared = std::make_shared<Shared>();
    // The workers' share: failed chunks are noted for the calling thread to run again. The
    // body is held by reference: this call does not return before every worker is done.
    auto job = std::make_shared<const std::function<void()>>([shared, chunks, &body] {
        for (;;) {
            const std::size_t i = shared->next.fetch_add(1);
            if (i >= chunks) break;
            try {
                body(i);
            } catch (...) {
                std::lock_guard lock(shared->m);
                shared->failed.push_back(i);
            }
        }
        {
            std::lock_guard lock(shared->m);
            --shared->active;
        }
        shared->cv.notify_all();
    });
    for (std::size_t k = 0; k < workers_.size() && shared->next.load() < chunks; ++k) {
        {
            std::lock_guard lock(shared->m);
            ++shared->active;
        }
        if (!send(k, job)) {
            std::lock_guard lock(shared->m);
            --shared->active;
        }
    }
    std::vector<std::string> errors;
    for (;;) {
        const std::size_t i = shared->next.fetch_add(1);
        if (i >= chunks) break;
        try {
            body(i);
        } catch (const std::exception& e) {
            errors.push_back(fmt::format("chunk {}: {}", i, e.what()));
        } catch (...) {
            errors.push_back(fmt::format("chunk {} failed", i));
        }
    }
    std::vector<std::size_t> retry;
    {
        std::unique_lock lock(shared->m);
        shared->cv.wait(lock, [&] { return shared->active == 0; });
        retry = shared->failed;
    }
    for (std::size_t i : retry) {
        try {
            body(i);
        } catch (const std::exception& e) {
            errors.push_back(fmt::format("chunk {}: {}", i, e.what()));
        } catch (...) {
            errors.push_back(fmt::format("chunk {} failed", i));
        }
    }
    if (errors.empty()) return {};
    KsError err(ErrorKind::Internal, "sim pool: work failed on the calling thread");
    for (auto& e : errors) err = std::move(err).with(std::move(e));
    return tl::unexpected(std::move(err));
}

}  // namespace ks::game
