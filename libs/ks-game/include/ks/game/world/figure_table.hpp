// FigureTable: the world's figures, a dense table indexed by figure id.
//
// Shape. Figure ids run from 1 to 8191 (`kMaxFigureId`); 0 names no figure. The table keeps one
// slot per id in a single block and a bit set of the ids that hold a record. A lookup by id is
// an index into the block; a walk goes through the bit set word by word, so every walk is in
// ascending id, the order the step, the digest and lockstep rely on. The block is allocated
// when the first record goes in and is never moved or shrunk afterwards: a record's address
// stays valid until its id is erased or the table is cleared or destroyed (moving the table,
// and with it the world, keeps the block). Slots without a record are left untouched memory,
// so a table of a few figures costs only the pages those figures lie on.
//
// Removed figures. A figure that the game removes keeps its record, with `owner` 0xFFFF
// (`FigureRecord::removed`), until a creation reuses its id; the table holds it like any other
// record, finds it by id and walks over it. "Holding a record" is therefore not "live": a
// query for live figures tests `removed()` itself.
//
// Walking while changing. A walk over the table never visits a record erased during the walk
// (the one it stands on may be erased); a record inserted during the walk may or may not be
// visited. A walk that must see exactly the ids present when it starts (the step's figure loop)
// walks an `IdSet`: a copy of the bit set (1 KiB, no allocation) taken before it starts. Look a
// figure up afresh after any call that may erase it.
//
// Ownership and threads. Owned by the World (`World::figures`); written only on the thread that
// steps the world. Readers on other threads (the sight workers inside a step) may read while
// the owner waits for them and nothing writes. Copying copies every record.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <tuple>
#include <utility>

#include "ks/game/world/figure_record.hpp"

namespace ks::game {

class FigureTable {
  public:
    static constexpr std::size_t kSlots = std::size_t{kMaxFigureId} + 1;  // slot 0 is never used
    static constexpr std::size_t kWords = kSlots / 64;

    // True for the ids a record may be stored under: 1..8191.
    static constexpr bool valid_id(std::uint16_t id) { return id >= 1 && id <= kMaxFigureId; }

    // A set of figure ids as a fixed bit set, walked in ascending order. `FigureTable::ids`
    // answers a snapshot of the ids that hold a record.
    class IdSet {
      public:
        bool contains(std::uint16_t id) const {
            return id < kSlots && ((words_[id >> 6] >> (id & 63)) & 1u) != 0;
        }
        std::size_t size() const;
        bool empty() const { return size() == 0; }
        // The smallest id above `after` in the set; 0 when there is none.
        std::uint16_t next(std::uint16_t after) const;

        // Keeps the bits of the current word still to visit, so a step is one bit clear.
        class iterator {
          public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = std::uint16_t;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = std::uint16_t;
            iterator() = default;
            iterator(const IdSet* set, std::size_t word) : set_(set), word_(word) { settle(); }
            std::uint16_t operator*() const {
                return static_cast<std::uint16_t>((word_ << 6) |
                                                  static_cast<std::size_t>(std::countr_zero(bits_)));
            }
            iterator& operator++() {
                bits_ &= bits_ - 1;
                if (bits_ == 0) {
                    ++word_;
                    settle();
                }
                return *this;
            }
            iterator operator++(int) {
                iterator old = *this;
                ++*this;
                return old;
            }
            friend bool operator==(const iterator& a, const iterator& b) {
                return a.word_ == b.word_ && a.bits_ == b.bits_;
            }

          private:
            // Moves to the first word from `word_` on with a bit set (or to the end).
            void settle() {
                while (word_ < kWords && (bits_ = set_->words_[word_]) == 0) ++word_;
                if (word_ >= kWords) {
                    word_ = kWords;
                    bits_ = 0;
                }
            }
            const IdSet* set_ = nullptr;
            std::size_t word_ = kWords;
            std::uint64_t bits_ = 0;
        };
        iterator begin() const { return iterator(this, 0); }
        iterator end() const { return iterator(this, kWords); }

        friend bool operator==(const IdSet&, const IdSet&) = default;

      private:
        friend class FigureTable;
        std::array<std::uint64_t, kWords> words_{};
    };

    // One walked entry: the id and the record. Binds as `auto& [id, figure]`.
    template <class Record>
    class Entry {
      public:
        Entry() = default;
        Entry(std::uint16_t id, Record* record) : id_(id), record_(record) {}
        std::uint16_t id() const { return id_; }
        Record& figure() const { return *record_; }
        template <std::size_t I>
        decltype(auto) get() const {
            if constexpr (I == 0) {
                return id_;
            } else {
                return *record_;
            }
        }

      private:
        std::uint16_t id_ = 0;
        Record* record_ = nullptr;
    };

    // Walks the records in ascending id. The iterator keeps the entry it points at, so
    // `for (auto& [id, f] : table)` binds to it; `f` is the record itself. It reads the id set
    // 64 ids at a time and checks each id again before it stops on it, so a record erased during
    // the walk is never visited.
    template <class Table, class Record>
    class Iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Entry<Record>;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry<Record>*;
        using reference = const Entry<Record>&;
        Iterator() = default;
        Iterator(Table* table, std::size_t word) : table_(table), word_(word) {
            if (word_ < kWords) bits_ = table_->ids_.words_[word_];
            settle();
        }
        const Entry<Record>& operator*() const { return entry_; }
        const Entry<Record>* operator->() const { return &entry_; }
        Iterator& operator++() {
            bits_ &= bits_ - 1;
            settle();
            return *this;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.entry_.id() == b.entry_.id();
        }

      private:
        // Stops on the lowest remaining id that still holds a record, loading further words of
        // the id set as needed; the end has id 0.
        void settle() {
            while (word_ < kWords) {
                while (bits_ != 0) {
                    const auto id = static_cast<std::uint16_t>(
                        (word_ << 6) | static_cast<std::size_t>(std::countr_zero(bits_)));
                    if (table_->holds(id)) {
                        entry_ = Entry<Record>(id, table_->slot(id));
                        return;
                    }
                    bits_ &= bits_ - 1;
                }
                if (++word_ < kWords) bits_ = table_->ids_.words_[word_];
            }
            entry_ = Entry<Record>();
        }
        Table* table_ = nullptr;
        std::size_t word_ = kWords;
        std::uint64_t bits_ = 0;
        Entry<Record> entry_;
    };
    using iterator = Iterator<FigureTable, FigureRecord>;
    using const_iterator = Iterator<const FigureTable, const FigureRecord>;

    FigureTable() = default;
    FigureTable(const FigureTable& other);
    FigureTable& operator=(const FigureTable& other);
    FigureTable(FigureTable&& other) noexcept;
    FigureTable& operator=(FigureTable&& other) noexcept;
    ~FigureTable();

    // The record under the id (a removed one too), or none for an id without one; ids outside
    // 1..8191 answer none.
    const FigureRecord* get(std::uint16_t id) const { return holds(id) ? slot(id) : nullptr; }
    FigureRecord* get(std::uint16_t id) { return holds(id) ? slot(id) : nullptr; }
    bool contains(std::uint16_t id) const { return holds(id); }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Stores the record under the id, replacing the one there; answers the stored record. An id
    // outside 1..8191 is the caller's error (std::out_of_range).
    FigureRecord& insert(std::uint16_t id, FigureRecord record);
    // The record under the id, a default record inserted first when there is none.
    FigureRecord& operator[](std::uint16_t id);
    // Drops the record under the id; false when there was none.
    bool erase(std::uint16_t id);
    void clear();

    // The smallest id above `after` that holds a record; 0 when there is none.
    std::uint16_t next_id(std::uint16_t after) const;
    // A snapshot of the ids that hold a record.
    IdSet ids() const { return ids_; }

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, kWords); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, kWords); }

    // Equal ids holding equal records.
    friend bool operator==(const FigureTable& a, const FigureTable& b);

  private:
    // Raw storage for one record; constructed in place when an id gets a record.
    // Cache-line aligned, so the fields a record keeps first share one line.
    struct alignas(64) Slot {
        std::byte bytes[sizeof(FigureRecord)];
    };

    bool holds(std::uint16_t id) const { return ids_.contains(id); }
    FigureRecord* slot(std::uint16_t id) const {
        return std::launder(reinterpret_cast<FigureRecord*>(slots_[id].bytes));
    }
    void mark(std::uint16_t id) { ids_.words_[id >> 6] |= std::uint64_t{1} << (id & 63); }
    void unmark(std::uint16_t id) { ids_.words_[id >> 6] &= ~(std::uint64_t{1} << (id & 63)); }
    void reserve_block();

    std::unique_ptr<Slot[]> slots_;
    IdSet ids_;
    std::size_t count_ = 0;
};

inline std::size_t FigureTable::IdSet::size() const {
    std::size_t n = 0;
    for (std::uint64_t w : words_) n += static_cast<std::size_t>(std::popcount(w));
    return n;
}

inline std::uint16_t FigureTable::IdSet::next(std::uint16_t after) const {
    std::size_t id = std::size_t{after} + 1;
    if (id >= kSlots) return 0;
    std::size_t word = id >> 6;
    std::uint64_t bits = words_[word] & (~std::uint64_t{0} << (id & 63));
    while (bits == 0) {
        if (++word == kWords) return 0;
        bits = words_[word];
    }
    return static_cast<std::uint16_t>((word << 6) | static_cast<std::size_t>(std::countr_zero(bits)));
}

inline std::uint16_t FigureTable::next_id(std::uint16_t after) const {
    return ids_.next(after);
}

}  // namespace ks::game

template <class Record>
struct std::tuple_size<ks::game::FigureTable::Entry<Record>> : std::integral_constant<std::size_t, 2> {};
template <class Record>
struct std::tuple_element<0, ks::game::FigureTable::Entry<Record>> {
    using type = std::uint16_t;
};
template <class Record>
struct std::tuple_element<1, ks::game::FigureTable::Entry<Record>> {
    using type = Record&;
};
