// Table: an array part and a hash part, walked together in insertion order.
//
// Array part: the integer key n + 1 stored into a table whose array part holds keys 1..n (and
// which has no entry for n + 1 yet) becomes array slot n: a bare 16-byte value, found without
// hashing. Every other key goes to the hash part: an entry vector (key and value) in insertion
// order plus an open-addressing index of positions, a power-of-two array of slots (position +
// 1, low hash bits), probed linearly and kept at most half full.
//
// The order of all entries is kept by runs: each run is a stretch of consecutive array slots
// that were appended while no hash entry was, and it sits in the order just before the hash
// entry that was appended next (its anchor). Filling 1..n with nothing else in between is one
// run; interleaving keys only makes more runs. Neither part ever moves or drops an entry, so
// positions stay valid during iterations and index slots are never deleted. Float keys with an
// integral value are turned into integer keys before every lookup, so numeric keys never
// allocate.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "ks/lua/numtext.hpp"
#include "ks/lua/state.hpp"
#include "ks/lua/table.hpp"

namespace ks::lua {

class Table::ReadBorrow {
  public:
    explicit ReadBorrow(const Table& t) : t_(t) {
        if (t_.borrow_ < 0) std::abort();  // reader while a writer holds the table
        ++t_.borrow_;
    }
    ~ReadBorrow() { --t_.borrow_; }

  private:
    const Table& t_;
};

class Table::WriteBorrow {
  public:
    explicit WriteBorrow(Table& t) : t_(t) {
        if (t_.borrow_ != 0) std::abort();  // writer while another borrow is held
        t_.borrow_ = -1;
    }
    ~WriteBorrow() { t_.borrow_ = 0; }

  private:
    Table& t_;
};

Table::~Table() = default;

void Table::visit_refs(RefVisitor& visit) const {
    for (const Entry& e : entries_) {
        visit(e.key);
        visit(e.value);
    }
    for (const Value& v : array_) visit(v);
    if (metatable_) visit(Value::table(metatable_));
}

void Table::drop_refs() {
    // Moved out first: the drops may release objects whose release reaches this table again.
    std::vector<Entry> entries;
    std::vector<Value> array;
    Rc<Table> metatable;
    {
        WriteBorrow b(*this);
        entries.swap(entries_);
        array.swap(array_);
        metatable = std::move(metatable_);
        index_.clear();
        runs_.clear();
        max_int_key_ = 0;
        max_int_key_known_ = true;
    }
}

Value Table::normalize_key(Value key) {
    if (key.tag() == Tag::Float) {
        const double x = key.as_float();
        if (std::isfinite(x) && std::floor(x) == x && std::fabs(x) <= 9223372036854775808.0) {
            if (x >= 9223372036854775808.0) return Value::integer(std::numeric_limits<std::int64_t>::max());
            return Value::integer(static_cast<std::int64_t>(x));
        }
    }
    return key;
}

std::int64_t Table::find(const Value& key, std::uint64_t hash) const {
    if (index_.empty()) return -1;
    const std::size_t mask = index_.size() - 1;
    const auto lo = static_cast<std::uint32_t>(hash);
    for (std::size_t i = static_cast<std::size_t>(hash >> 32) & mask;; i = (i + 1) & mask) {
        const Slot& s = index_[i];
        if (s.pos_plus1 == 0) return -1;
        if (s.hash_lo != lo) continue;
        const Value& k = entries_[s.pos_plus1 - 1].key;
        // The same object (a string of the same pool) is the same key without comparing bytes.
        if ((k.is_object() && k.tag() == key.tag() && k.identity() == key.identity()) || Value::key_eq(k, key))
            return s.pos_plus1 - 1;
    }
}

void Table::insert_index(std::uint32_t pos, std::uint64_t hash) {
    const std::size_t mask = index_.size() - 1;
    std::size_t i = static_cast<std::size_t>(hash >> 32) & mask;
    while (index_[i].pos_plus1 != 0) i = (i + 1) & mask;
    index_[i] = Slot{pos + 1, static_cast<std::uint32_t>(hash)};
}

void Table::grow_index() {
    const std::size_t size = index_.empty() ? 8 : index_.size() * 2;
    index_.assign(size, Slot{});
    for (std::size_t p = 0; p < entries_.size(); ++p)
        insert_index(static_cast<std::uint32_t>(p), entries_[p].key.key_hash());
}

Value Table::raw_get(const Value& key) const {
    ReadBorrow b(*this);
    if (key.is_nil()) return {};
    if (key.tag() == Tag::Float) {
        Value k = normalize_key(key);
        if (auto slot = array_slot(k); slot >= 0) return array_[static_cast<std::size_t>(slot)];
        auto pos = find(k, k.key_hash());
        return pos < 0 ? Value() : entries_[static_cast<std::size_t>(pos)].value;
    }
    if (auto slot = array_slot(key); slot >= 0) return array_[static_cast<std::size_t>(slot)];
    if (index_.empty()) return {};
    auto pos = find(key, key.key_hash());
    return pos < 0 ? Value() : entries_[static_cast<std::size_t>(pos)].value;
}

LuaResult<bool> Table::raw_set(Value key, Value value) {
    WriteBorrow b(*this);
    if (key.tag() == Tag::Float) key = normalize_key(std::move(key));  // the 4.0 dialect's 1.0, 2.0...
    if (key.tag() == Tag::Integer && !value.is_nil()) {
        // The common integer stores, with the same outcome as the general path below: a
        // replacement in the array part, or the next array key of a table without hash entries.
        const std::int64_t k = key.as_integer();
        const auto slot = static_cast<std::uint64_t>(k) - 1;  // key 0 wraps around
        if (slot < array_.size()) {
            if (max_int_key_known_ && k > max_int_key_) max_int_key_ = k;
            array_[slot] = std::move(value);
            return false;
        }
        if (slot == array_.size() && index_.empty() && entry_count() < max_entries_) {
            if (max_int_key_known_ && k > max_int_key_) max_int_key_ = k;
            if (runs_.empty() || runs_.back().anchor != entries_.size())
                runs_.push_back(
                    Run{static_cast<std::uint32_t>(entries_.size()), static_cast<std::uint32_t>(array_.size())});
            array_.push_back(std::move(value));
            return true;
        }
    }
    if (key.is_nil()) return fail(ScriptError::runtime("table index is nil"));
    const std::int64_t slot = array_slot(key);
    std::uint64_t h = 0;
    std::int64_t pos = -1;
    if (slot < 0 && !index_.empty()) {
        h = key.key_hash();
        pos = find(key, h);
    }
    const bool exists = slot >= 0 || pos >= 0;
    if (key.tag() == Tag::Integer && key.as_integer() > 0 && max_int_key_known_) {
        if (value.is_nil()) {
            if (key.as_integer() == max_int_key_ && exists) max_int_key_known_ = false;
        } else if (key.as_integer() > max_int_key_ && (exists || entry_count() < max_entries_)) {
            max_int_key_ = key.as_integer();
        }
    }
    // Replace or remove in place; the entry keeps its position.
    if (slot >= 0) {
        array_[static_cast<std::size_t>(slot)] = std::move(value);
        return false;
    }
    if (pos >= 0) {
        entries_[static_cast<std::size_t>(pos)].value = std::move(value);
        return false;
    }
    if (value.is_nil()) return false;
    if (entry_count() >= max_entries_) return fail(ScriptError::runtime("table overflow"));
    if (key.tag() == Tag::Integer && static_cast<std::uint64_t>(key.as_integer()) == array_.size() + 1) {
        // The next array key: a new run unless a hash entry came since the last slot.
        if (runs_.empty() || runs_.back().anchor != entries_.size())
            runs_.push_back(
                Run{static_cast<std::uint32_t>(entries_.size()), static_cast<std::uint32_t>(array_.size())});
        array_.push_back(std::move(value));
        return true;
    }
    if (index_.empty()) h = key.key_hash();  // not needed for the lookup of an empty index
    if ((entries_.size() + 1) * 2 > index_.size()) grow_index();
    entries_.push_back(Entry{std::move(key), std::move(value)});
    insert_index(static_cast<std::uint32_t>(entries_.size() - 1), h);
    return true;
}

LuaResult<void> Table::set(Value key, Value value) {
    auto r = raw_set(std::move(key), std::move(value));
    if (!r) return fail(std::move(r.error()));
    return {};
}

LuaResult<void> Table::set_charged(LuaState& state, Value key, Value value) {
    auto r = raw_set(std::move(key), std::move(value));
    if (r && *r) return state.charge_memory(48);
    return {};  // a refused store is dropped
}

Table::Next Table::walk(std::size_t h, std::size_t r, bool in_run, std::size_t a) const {
    for (;;) {
        if (in_run) {
            const std::size_t end = r + 1 < runs_.size() ? runs_[r + 1].first : array_.size();
            for (; a < end; ++a)
                if (!array_[a].is_nil())
                    return Next{Next::Kind::Entry, Value::integer(static_cast<std::int64_t>(a + 1)),
                                array_[a]};
            in_run = false;
            ++r;
        }
        const std::size_t stop = r < runs_.size() ? runs_[r].anchor : entries_.size();
        for (; h < stop; ++h)
            if (!entries_[h].value.is_nil())
                return Next{Next::Kind::Entry, entries_[h].key, entries_[h].value};
        if (r >= runs_.size()) return Next{Next::Kind::End, {}, {}};
        in_run = true;
        a = runs_[r].first;
    }
}

Table::Next Table::next(const Value* key) const {
    ReadBorrow b(*this);
    if (!key || key->is_nil()) return walk(0, 0, false, 0);
    // A key whose value was removed keeps its position, so a walk that clears the entry it
    // stands on goes on after it.
    Value k = normalize_key(*key);
    if (auto slot = array_slot(k); slot >= 0) {
        const auto a = static_cast<std::uint32_t>(slot);
        auto run = std::upper_bound(runs_.begin(), runs_.end(), a,
                                    [](std::uint32_t x, const Run& rn) { return x < rn.first; });
        const auto r = static_cast<std::size_t>(run - runs_.begin()) - 1;
        return walk(runs_[r].anchor, r, true, a + std::size_t{1});
    }
    auto pos = find(k, k.key_hash());
    if (pos < 0) return Next{Next::Kind::InvalidKey, {}, {}};
    const auto h = static_cast<std::size_t>(pos) + 1;
    // Runs anchored at h stand between this entry and the next.
    auto run = std::lower_bound(runs_.begin(), runs_.end(), h,
                                [](const Run& rn, std::size_t x) { return rn.anchor < x; });
    return walk(h, static_cast<std::size_t>(run - runs_.begin()), false, 0);
}

std::vector<Table::Entry> Table::pairs() const {
    ReadBorrow b(*this);
    std::vector<Entry> out;
    std::size_t h = 0;
    for (std::size_t r = 0; r <= runs_.size(); ++r) {
        const std::size_t stop = r < runs_.size() ? runs_[r].anchor : entries_.size();
        for (; h < stop; ++h)
            if (!entries_[h].value.is_nil()) out.push_back(entries_[h]);
        if (r == runs_.size()) break;
        const std::size_t end = r + 1 < runs_.size() ? runs_[r + 1].first : array_.size();
        for (std::size_t a = runs_[r].first; a < end; ++a)
            if (!array_[a].is_nil())
                out.push_back(Entry{Value::integer(static_cast<std::int64_t>(a + 1)), array_[a]});
    }
    return out;
}

namespace {
std::int64_t length_from_float(double f) {
    if (std::isnan(f)) return 0;
    if (f >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (f <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(f);  // truncates toward zero
}
}  // namespace

std::int64_t Table::getn() const {
    thread_local const Value n_key = Value::from_bytes("n");
    Value n = raw_get(n_key);
    ReadBorrow b(*this);
    switch (n.tag()) {
        case Tag::Float:
            return length_from_float(n.as_float());
        case Tag::Integer:
            return length_from_float(static_cast<double>(n.as_integer()));
        case Tag::String:
            if (auto d = num::parse_number_text(n.as_string()->view())) return length_from_float(*d);
            break;
        default:
            break;
    }
    if (max_int_key_known_) return max_int_key_;
    std::int64_t best = 0;
    for (std::size_t a = array_.size(); a-- > 0;) {
        if (!array_[a].is_nil()) {
            best = static_cast<std::int64_t>(a + 1);
            break;
        }
    }
    for (const auto& e : entries_) {
        if (e.value.is_nil()) continue;
        if (e.key.tag() == Tag::Integer && e.key.as_integer() > best) best = e.key.as_integer();
    }
    max_int_key_ = best;
    max_int_key_known_ = true;
    return best;
}

LuaResult<std::vector<Value>> Table::array_values() const {
    const std::int64_t n = getn();
    std::vector<Value> out;
    if (n < 1) return out;
    // A length beyond the entry limit comes only from a forged "n": refuse it instead of
    // building billions of nils.
    if (n > static_cast<std::int64_t>(kMaxEntries))
        return fail(ScriptError::runtime("table too large to unpack"));
    out.reserve(static_cast<std::size_t>(std::min<std::int64_t>(n, 4096)));
    for (std::int64_t i = 1; i <= n; ++i) out.push_back(raw_get(Value::integer(i)));
    return out;
}

}  // namespace ks::lua
