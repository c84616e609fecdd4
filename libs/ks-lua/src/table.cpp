// Table: an entry vector in insertion order plus an open-addressing index of positions.
//
// The index is a power-of-two array of slots (position + 1, low hash bits), probed linearly and
// kept at most half full; entries are never moved or removed, so positions stay valid during
// iterations and index slots are never deleted. Float keys with an integral value are turned
// into integer keys before every lookup, so numeric keys never allocate.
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
        if (s.hash_lo == lo && Value::key_eq(entries_[s.pos_plus1 - 1].key, key)) return s.pos_plus1 - 1;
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
        auto pos = find(k, k.key_hash());
        return pos < 0 ? Value() : entries_[static_cast<std::size_t>(pos)].value;
    }
    auto pos = find(key, key.key_hash());
    return pos < 0 ? Value() : entries_[static_cast<std::size_t>(pos)].value;
}

LuaResult<bool> Table::raw_set(Value key, Value value) {
    WriteBorrow b(*this);
    if (key.is_nil()) return fail(ScriptError::runtime("table index is nil"));
    key = normalize_key(std::move(key));
    const std::uint64_t h = key.key_hash();
    const auto pos = find(key, h);
    if (key.tag() == Tag::Integer && key.as_integer() > 0 && max_int_key_known_) {
        if (value.is_nil()) {
            if (key.as_integer() == max_int_key_ && pos >= 0) max_int_key_known_ = false;
        } else if (key.as_integer() > max_int_key_ && (pos >= 0 || entries_.size() < max_entries_)) {
            max_int_key_ = key.as_integer();
        }
    }
    if (pos >= 0) {
        // Replace or remove in place; the entry keeps its position.
        entries_[static_cast<std::size_t>(pos)].value = std::move(value);
        return false;
    }
    if (value.is_nil()) return false;
    if (entries_.size() >= max_entries_) return fail(ScriptError::runtime("table overflow"));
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

Table::Next Table::next(const Value* key) const {
    ReadBorrow b(*this);
    std::size_t start = 0;
    if (key && !key->is_nil()) {
        Value k = normalize_key(*key);
        auto pos = find(k, k.key_hash());
        // A key whose value was removed keeps its position, so a walk that clears the entry
        // it stands on goes on after it.
        if (pos < 0) return Next{Next::Kind::InvalidKey, {}, {}};
        start = static_cast<std::size_t>(pos) + 1;
    }
    for (std::size_t i = start; i < entries_.size(); ++i) {
        if (!entries_[i].value.is_nil()) return Next{Next::Kind::Entry, entries_[i].key, entries_[i].value};
    }
    return Next{Next::Kind::End, {}, {}};
}

std::vector<Table::Entry> Table::pairs() const {
    ReadBorrow b(*this);
    std::vector<Entry> out;
    for (const auto& e : entries_)
        if (!e.value.is_nil()) out.push_back(e);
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
