// The process-wide tuning table and its typed accessors.
//
// One slot holds a shared reference to an immutable table, guarded by a reader-writer lock.
// A reader takes the read side only to copy the reference (an atomic increment), then searches
// the table with the lock released; `install` takes the write side only to swap the reference,
// so readers never wait on a merge and never see a table that is still being built. The
// Float, Int and Bool paths allocate nothing: the reference copy and a map search with a
// string_view key.
#include <charconv>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "ks/game/world/tuning.hpp"

namespace ks::game::tuning {
namespace {

struct Slot {
    std::shared_mutex lock;
    std::shared_ptr<const TuningTable> table;
};

Slot& slot() {
    static Slot s;
    return s;
}

std::shared_ptr<const TuningTable> current() {
    Slot& s = slot();
    std::shared_lock guard(s.lock);
    return s.table;
}

}  // namespace

std::shared_ptr<const TuningTable> install(TuningTable table) {
    auto next = std::make_shared<const TuningTable>(std::move(table));
    std::shared_ptr<const TuningTable> previous;
    {
        Slot& s = slot();
        std::unique_lock guard(s.lock);
        previous = std::exchange(s.table, next);
    }
    // `previous` is released here, outside the lock; readers still holding it finish on it.
    return next;
}

// The table to answer from: the installed one, or an empty one that answers every entry with
// its default (the reference copy is the only cost; nothing allocates).
std::shared_ptr<const TuningTable> table_or_empty() {
    static const TuningTable empty;
    auto t = current();
    // The aliasing form owns nothing: no control block, no allocation.
    return t ? t : std::shared_ptr<const TuningTable>(std::shared_ptr<const TuningTable>(), &empty);
}

float value(const TuningEntry& entry) {
    return table_or_empty()->float_value(entry);
}

std::int64_t int_value(const TuningEntry& entry) {
    return table_or_empty()->int_value(entry);
}

std::uint32_t value_u32(const TuningEntry& entry) {
    std::int64_t v = int_value(entry);
    return (v < 0 || v > 0xFFFFFFFFll) ? 0u : static_cast<std::uint32_t>(v);
}

std::int64_t value_non_negative(const TuningEntry& entry) {
    std::int64_t v = int_value(entry);
    return v < 0 ? 0 : v;
}

bool enabled(const TuningEntry& entry) {
    return table_or_empty()->bool_value(entry);
}

std::string text(const TuningEntry& entry) {
    return table_or_empty()->text(entry);
}

std::vector<float> list(const TuningEntry& entry) {
    return table_or_empty()->list(entry);
}

std::string shader_float(float x) {
    if (!std::isfinite(x)) return "0";
    // Fixed notation with no precision asked is the shortest text that reads back exactly.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    if (ec != std::errc{}) return "0";
    return std::string(buf, end);
}

namespace testing {
void clear_installed() {
    Slot& s = slot();
    std::unique_lock guard(s.lock);
    s.table.reset();
}
}  // namespace testing

}  // namespace ks::game::tuning
