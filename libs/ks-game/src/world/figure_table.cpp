// The figure table's storage: records are constructed in place in their slots and destroyed
// when their id is erased; the block itself is allocated once, uninitialised, so slots that
// never hold a record never touch memory.
#include "ks/game/world/figure_table.hpp"

#include <new>
#include <stdexcept>

#include <fmt/format.h>

namespace ks::game {

FigureTable::FigureTable(const FigureTable& other) {
    for (const auto& [id, f] : other) insert(id, f);
}

FigureTable& FigureTable::operator=(const FigureTable& other) {
    if (this != &other) {
        FigureTable copy(other);
        *this = std::move(copy);
    }
    return *this;
}

FigureTable::FigureTable(FigureTable&& other) noexcept
    : slots_(std::move(other.slots_)),
      ids_(std::exchange(other.ids_, IdSet{})),
      count_(std::exchange(other.count_, 0)) {}

FigureTable& FigureTable::operator=(FigureTable&& other) noexcept {
    if (this != &other) {
        clear();
        slots_ = std::move(other.slots_);
        ids_ = std::exchange(other.ids_, IdSet{});
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

FigureTable::~FigureTable() {
    clear();
}

void FigureTable::reserve_block() {
    // new of a trivial type leaves the slots uninitialised.
    if (!slots_) slots_.reset(new Slot[kSlots]);
}

FigureRecord& FigureTable::insert(std::uint16_t id, FigureRecord record) {
    if (!valid_id(id))
        throw std::out_of_range(fmt::format("figure id {} is outside 1..{}", id, kMaxFigureId));
    if (holds(id)) return *slot(id) = std::move(record);
    reserve_block();
    FigureRecord* f = ::new (static_cast<void*>(slots_[id].bytes)) FigureRecord(std::move(record));
    mark(id);
    ++count_;
    return *f;
}

FigureRecord& FigureTable::operator[](std::uint16_t id) {
    if (holds(id)) return *slot(id);
    return insert(id, FigureRecord{});
}

bool FigureTable::erase(std::uint16_t id) {
    if (!holds(id)) return false;
    unmark(id);
    --count_;
    std::destroy_at(slot(id));
    return true;
}

void FigureTable::clear() {
    for (std::uint16_t id = next_id(0); id != 0; id = next_id(id)) std::destroy_at(slot(id));
    ids_ = IdSet{};
    count_ = 0;
}

bool operator==(const FigureTable& a, const FigureTable& b) {
    if (a.ids_ != b.ids_) return false;
    for (const auto& [id, f] : a) {
        if (f != *b.get(id)) return false;
    }
    return true;
}

}  // namespace ks::game
