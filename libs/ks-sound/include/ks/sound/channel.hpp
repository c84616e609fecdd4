// An unbounded channel between two threads of the sound code: the sending end and the receiving
// end each own their half, and the channel knows when either side is gone. A send fails once the
// receiver is dropped; a receive waits until a message arrives or every sender is dropped. The
// messages are moved, so the two threads share nothing but the channel itself.
//
// Each end is used by one thread at a time; the ends may be moved to other threads.
// `start_named_thread` starts the worker at the far end of a pair of channels.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace ks::sound {

namespace channel_detail {
template <typename T>
struct Shared {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<T> queue;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace channel_detail

template <typename T>
class Sender {
  public:
    Sender() = default;
    explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        close();
        shared_ = std::move(other.shared_);
        return *this;
    }
    ~Sender() { close(); }

    // False (and the message dropped) when the receiving end is gone.
    bool send(T message) {
        if (!shared_) return false;
        {
            std::lock_guard guard(shared_->lock);
            if (!shared_->receiver_alive) return false;
            shared_->queue.push_back(std::move(message));
        }
        shared_->ready.notify_one();
        return true;
    }

  private:
    void close() {
        if (!shared_) return;
        {
            std::lock_guard guard(shared_->lock);
            shared_->sender_alive = false;
        }
        shared_->ready.notify_all();
        shared_.reset();
    }
    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <typename T>
class Receiver {
  public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        close();
        shared_ = std::move(other.shared_);
        return *this;
    }
    ~Receiver() { close(); }

    // The next message, waiting for it; none once the sender is gone and the queue is empty.
    std::optional<T> recv() {
        if (!shared_) return std::nullopt;
        std::unique_lock guard(shared_->lock);
        shared_->ready.wait(guard, [&] { return !shared_->queue.empty() || !shared_->sender_alive; });
        return pop_locked();
    }
    // The next message if one is queued, without waiting.
    std::optional<T> try_recv() {
        if (!shared_) return std::nullopt;
        std::lock_guard guard(shared_->lock);
        return pop_locked();
    }

  private:
    std::optional<T> pop_locked() {
        if (shared_->queue.empty()) return std::nullopt;
        std::optional<T> out(std::move(shared_->queue.front()));
        shared_->queue.pop_front();
        return out;
    }
    void close() {
        if (!shared_) return;
        {
            std::lock_guard guard(shared_->lock);
            shared_->receiver_alive = false;
            shared_->queue.clear();
        }
        shared_.reset();
    }
    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto shared = std::make_shared<channel_detail::Shared<T>>();
    return {Sender<T>(shared), Receiver<T>(shared)};
}

// Runs body(args...) on a new thread named `name` (at most 15 bytes); none when the system cannot
// start a thread, and then the arguments (the worker's channel ends) are dropped.
template <typename F, typename... Args>
std::optional<std::thread> start_named_thread(const char* name, F&& body, Args&&... args) {
    try {
        std::thread thread(std::forward<F>(body), std::forward<Args>(args)...);
        pthread_setname_np(thread.native_handle(), name);
        return thread;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

}  // namespace ks::sound
