// BoundedRing: the newest entries of a list that would otherwise only grow (the runtime's
// messages, its load report), with a count of the entries dropped to make room.
//
// A plain value; not locked. Threads: whoever owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

namespace ks::scriptapi {

template <typename T>
class BoundedRing {
  public:
    explicit BoundedRing(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

    // Appends an entry, dropping the oldest one when the ring is full.
    void push(T entry) {
        if (entries_.size() >= capacity_) {
            entries_.pop_front();
            if (dropped_ != std::numeric_limits<std::uint64_t>::max()) ++dropped_;
        }
        entries_.push_back(std::move(entry));
    }

    const std::deque<T>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const T& back() const { return entries_.back(); }
    std::size_t capacity() const { return capacity_; }
    // Entries dropped for room since the ring was made or last taken.
    std::uint64_t dropped() const { return dropped_; }

    struct Taken {
        std::vector<T> entries;
        std::uint64_t dropped = 0;
    };
    // Every entry and the dropped count; the ring is empty afterwards.
    Taken take() {
        Taken t{std::vector<T>(std::make_move_iterator(entries_.begin()),
                               std::make_move_iterator(entries_.end())),
                dropped_};
        entries_.clear();
        dropped_ = 0;
        return t;
    }

  private:
    std::deque<T> entries_;
    std::size_t capacity_;
    std::uint64_t dropped_ = 0;
};

}  // namespace ks::scriptapi
