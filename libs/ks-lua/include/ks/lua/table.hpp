// Table: the insertion-ordered table of all three dialects.
//
// Entries keep their insertion order and never move: integer keys 1, 2, 3... stored in that
// order live in an array part, every other key in a hash part (see table.cpp). Removing a key
// sets its value to nil in place, so a removed key keeps its position and reappears there when
// set again. Integral float keys are stored as integers, so 1.0 and 1 are one key. A table
// holds at most 16,777,216 entries (live and removed together).
//
// Ownership: shared by reference count (`Rc<Table>`, or values of tag 5). Threads: the thread
// that owns the script state. Each operation takes a run-time borrow of the table for its own
// duration (readers or one writer); a clash is a broken invariant and stops the program.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ks/lua/value.hpp"

namespace ks::lua {

class Table final : public RcObject, public detail::CycleNode {
  public:
    static constexpr std::size_t kMaxEntries = 16777216;

    struct Entry {
        Value key;
        Value value;
    };
    // The answer of `next`.
    struct Next {
        enum class Kind : std::uint8_t { Entry, End, InvalidKey };
        Kind kind = Kind::End;
        Value key;
        Value value;
    };

    Table() noexcept : CycleNode(Tag::Table) {}
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    ~Table();

    static Rc<Table> new_ref() { return Rc<Table>(new Table()); }
    // A table with a lower entry limit, so tests can reach the overflow cheaply.
    static Rc<Table> new_ref_with_limit(std::size_t max_entries) {
        auto t = new_ref();
        t->max_entries_ = max_entries < kMaxEntries ? max_entries : kMaxEntries;
        return t;
    }

    // Raw read: nil for a nil key, a missing key or a removed entry.
    Value raw_get(const Value& key) const;
    // Raw store; reports whether a new entry was appended. Fails "table index is nil" and
    // "table overflow" (run-time kind). A nil value removes the entry in place.
    LuaResult<bool> raw_set(Value key, Value value);
    LuaResult<void> set(Value key, Value value);
    // Store that drops a refusal (nil key, full table) and charges 48 bytes of the state's
    // memory budget for a new entry.
    LuaResult<void> set_charged(LuaState& state, Value key, Value value);

    // The next live entry after `key` (from the start for none or nil), in entry order. A key
    // whose value was removed still marks its place, so clearing entries during a walk is safe;
    // only a key that was never in the table is invalid.
    Next next(const Value* key) const;
    // Copies of all live entries in entry order.
    std::vector<Entry> pairs() const;
    // The Lua 4.0 length: the field "n" when it holds a number, else the largest positive
    // integer key of a live entry.
    std::int64_t getn() const;
    // t[1] .. t[getn()], nil for holes. A length above kMaxEntries (only a forged "n" gives
    // one) fails with "table too large to unpack" instead of exhausting memory.
    LuaResult<std::vector<Value>> array_values() const;

    // Number of entries, removed ones included.
    std::size_t entry_count() const { return entries_.size() + array_.size(); }

    std::uint64_t tag() const { return tag_; }
    void set_tag(std::uint64_t tag) { tag_ = tag; }
    const Rc<Table>& metatable() const { return metatable_; }
    void set_metatable(Rc<Table> mt) { metatable_ = std::move(mt); }

    // Reports every key, value and the metatable (one call per reference held).
    void visit_refs(RefVisitor& visit) const;
    // Drops every entry and the metatable: the cycle collector's way to break a dead cycle.
    void drop_refs();

    // Turns an integral float key into the integer key (saturating at 2^63 - 1); other values
    // are returned unchanged.
    static Value normalize_key(Value key);

  private:
    class ReadBorrow;
    class WriteBorrow;
    // A run of the array part: keys first + 1 up to the next run's first (or the array's end),
    // which come in entry order just before the hash entry at `anchor`.
    struct Run {
        std::uint32_t anchor;
        std::uint32_t first;
    };
    // The array slot of a (normalised) key, or -1 when the key is not in the array part.
    std::int64_t array_slot(const Value& key) const {
        if (key.tag() != Tag::Integer) return -1;
        const auto k = static_cast<std::uint64_t>(key.as_integer()) - 1;  // key 0 wraps around
        return k < array_.size() ? static_cast<std::int64_t>(k) : -1;
    }
    // The next live entry of the walk that stands before hash entry `h` with runs from `r` on
    // still to come, or inside run `r` at array slot `a` when `in_run`.
    Next walk(std::size_t h, std::size_t r, bool in_run, std::size_t a) const;
    // Position of a (normalised, non-nil) key in the hash part or -1.
    std::int64_t find(const Value& key, std::uint64_t hash) const;
    void insert_index(std::uint32_t pos, std::uint64_t hash);
    void grow_index();

    struct Slot {
        std::uint32_t pos_plus1 = 0;  // 0 = empty
        std::uint32_t hash_lo = 0;
    };
    mutable std::int32_t borrow_ = 0;  // >0 readers, -1 one writer
    std::vector<Entry> entries_;       // the hash part, in insertion order
    std::vector<Slot> index_;
    std::vector<Value> array_;  // values of keys 1..array_.size() (nil: removed)
    std::vector<Run> runs_;     // anchors strictly increasing
    std::uint64_t tag_ = 0;
    Rc<Table> metatable_;
    std::size_t max_entries_ = kMaxEntries;
    // getn's answer without an "n" field, kept while it is known: the largest positive integer
    // key with a live value. Growing stores raise it; removing that key forgets it.
    mutable std::int64_t max_int_key_ = 0;
    mutable bool max_int_key_known_ = true;
};

inline Table* Value::as_table() const {
    return static_cast<Table*>(u_.o);
}
inline Rc<Table> Value::table_ref() const {
    return Rc<Table>(as_table());
}
inline Value Value::table(Rc<Table> t) {
    return from_object(Tag::Table, t.release());
}

}  // namespace ks::lua
