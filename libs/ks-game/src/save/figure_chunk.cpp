// The figure table chunk, the record schema, the figure image conversions, and the exchange of
// a stored figure table with the world.
#include "ks/game/save/figure_chunk.hpp"

#include <fmt/format.h>

#include "ks/game/data/figure_tables.hpp"
#include "ks/game/save/payload.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

constexpr std::array<std::uint16_t, kStatCount> kStatSlots = {40,  46,  52,  58,  64,  72,  78,  86, 94,
                                                               100, 106, 112, 118, 124, 130, 136, 142};
// Life, Mana and Stamina keep their spent amount after the slot's first six bytes.
bool has_spent(std::size_t slot) { return slot == 4 || slot == 6 || slot == 7; }

constexpr std::array<std::uint16_t, 3> kTaskBlocks = {521, 573, 625};
constexpr std::size_t kTaskByteAt = 48;
constexpr std::size_t kEntryAt = 182;
constexpr std::size_t kEntryCount = 15;
constexpr std::uint16_t kRangedMark = 10002;
constexpr std::uint16_t kOffhandMark = 10001;
constexpr std::size_t kAvatarWordAt = 180;
constexpr std::size_t kKindAt = 523;

std::vector<SchemaEntry> build_schema() {
    std::vector<SchemaEntry> s;
    s.push_back({0, 0, 40});
    for (std::uint16_t slot : kStatSlots) {
        s.push_back({0, slot, 5});
        if (slot == 64 || slot == 78 || slot == 86) s.push_back({0, static_cast<std::uint16_t>(slot + 6), 2});
    }
    s.push_back({0, 148, 34});
    for (std::uint16_t k = 0; k < 15; ++k) {
        const auto at = static_cast<std::uint16_t>(182 + 12 * k);
        s.push_back({0, at, 4});
        s.push_back({0, static_cast<std::uint16_t>(at + 8), 4});
        s.push_back({0, static_cast<std::uint16_t>(at + 4), 4});
    }
    for (std::uint16_t m = 0; m < 10; ++m) {
        const auto at = static_cast<std::uint16_t>(362 + 3 * m);
        s.push_back({0, at, 1});
        s.push_back({0, static_cast<std::uint16_t>(at + 2), 1});
        s.push_back({0, static_cast<std::uint16_t>(at + 1), 1});
    }
    s.push_back({0, 392, 39});
    s.push_back({1, 0, 0});
    s.push_back({0, 443, 78});
    for (std::uint16_t b : kTaskBlocks) s.push_back({2, b, 0});
    s.push_back({3, 0, 0});
    s.push_back({0, 689, 2});
    return s;
}

// Little-endian access to an image whose length the caller checked.
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | std::uint32_t{b[at + 3]} << 24;
}
void put16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One task record of the image and the run of record fields it maps to.
struct TaskFields {
    JobTarget* target;
    Cell* walk_to;
    std::uint16_t* job;
    std::uint16_t* flags;
    std::uint16_t* param;
    std::uint16_t* ability;
    std::uint8_t* kind;
    std::uint8_t* move_mode;
    std::uint8_t* assigned;
};

TaskFields current_task(FigureRecord& f) {
    return {&f.job_target, &f.walk_to, &f.job, &f.job_flags, &f.stance, &f.stance_arg, &f.kind, &f.move_mode,
            &f.byte_after_move_mode};
}
TaskFields order_fields(FigureOrder& o) {
    return {&o.job_target, &o.walk_to, &o.job, &o.job_flags, &o.stance, &o.stance_arg, &o.kind, &o.move_mode, &o.extra};
}

// The task record at `at`, through the same visitors as the image fields below.
template <class V>
void visit_task(std::size_t at, const TaskFields& t, V&& v) {
    v.u16(at, *t.job);
    v.u8(at + 2, *t.kind);
    v.u16(at + 4, *t.flags);
    v.u8(at + 6, *t.move_mode);
    v.u8(at + 7, t.target->kind);
    v.u16(at + 8, t.target->index);
    v.u16(at + 10, t.target->x);
    v.u16(at + 12, t.target->y);
    v.u16(at + 14, *t.param);
    v.u16(at + 16, *t.ability);
    v.u8(at + 28, *t.assigned);
    v.u16(at + 30, t.walk_to->x);
    v.u16(at + 32, t.walk_to->y);
}

// The record fields of the image, one visitor for both directions: `V` moves an 8-, 16- or
// 32-bit field between the image offset and the record.
template <class V>
void visit_image_fields(FigureRecord& f, V&& v) {
    v.u16(0, f.cell.x);
    v.u16(2, f.cell.y);
    v.u16(4, f.second_cell.x);
    v.u16(6, f.second_cell.y);
    v.u16(8, f.job_timer);
    v.u16(10, f.job_carry);
    v.u16(12, f.job_length);
    v.u16(14, f.job_rate);
    v.u8(16, f.activity);
    v.u8(17, f.follow_chances);
    v.u16(18, f.building);
    v.u32(20, f.state_flags);
    v.u8(24, f.race);
    v.u8(25, f.level);
    v.u16(26, f.owner);
    v.u8(28, f.ranged_band[0]);
    v.u8(29, f.ranged_band[1]);
    v.u16(30, f.master);
    v.u16(32, f.leader_link);
    v.u16(38, f.unit);
    for (std::size_t k = 0; k < kStatCount; ++k) {
        FigureStat& s = f.stats[k];
        v.i16(kStatSlots[k], s.base);
        v.i16(kStatSlots[k] + 2u, s.bonus);
        v.i8(kStatSlots[k] + 4u, s.percent);
        if (has_spent(k)) v.u16(kStatSlots[k] + 6u, s.spent);
    }
    for (std::size_t i = 0; i < f.equipment.size(); ++i) v.u16(148 + 2 * i, f.equipment[i]);
    v.u16(392, f.melee_damage.min);
    v.u16(394, f.melee_damage.max);
    v.u16(396, f.melee_reach.min);
    v.u16(398, f.melee_reach.max);
    v.u16(400, f.melee_speed);
    v.u16(402, f.melee_weapon);
    v.u16(404, f.melee_material);
    v.u16(406, f.ranged_damage.min);
    v.u16(408, f.ranged_damage.max);
    v.u16(410, f.ranged_reach.min);
    v.u16(412, f.ranged_reach.max);
    v.u16(414, f.weapon_speed);
    v.u16(416, f.ranged_weapon_item);
    v.u16(418, f.ranged_material);
    v.u8(420, f.since_contact);
    v.u8(421, f.good);
    v.u8(422, f.facing);
    v.u8(423, f.previous_facing);
    v.u16(424, f.step_word);
    for (std::size_t i = 0; i < f.aggro.size(); ++i) {
        v.u16(445 + 6 * i, f.aggro[i].figure);
        v.u16(447 + 6 * i, f.aggro[i].aggro);
        v.u16(449 + 6 * i, f.aggro[i].memory);
    }
    v.u16(507, f.formation);
    v.u8(509, f.clan);
    v.u8(510, f.sight_marks);
    v.i8(517, f.speed_bias);
    visit_task(kTaskBlocks[0], current_task(f), v);
    visit_task(kTaskBlocks[1], order_fields(f.order), v);
    visit_task(kTaskBlocks[2], order_fields(f.spare_order), v);
}

struct ReadField {
    std::span<const std::uint8_t> b;
    void u8(std::size_t at, std::uint8_t& x) const { x = b[at]; }
    void i8(std::size_t at, std::int8_t& x) const { x = static_cast<std::int8_t>(b[at]); }
    void u16(std::size_t at, std::uint16_t& x) const { x = get16(b, at); }
    void i16(std::size_t at, std::int16_t& x) const { x = static_cast<std::int16_t>(get16(b, at)); }
    void u32(std::size_t at, std::uint32_t& x) const { x = get32(b, at); }
};

struct WriteField {
    std::span<std::uint8_t> b;
    void u8(std::size_t at, const std::uint8_t& x) const { b[at] = x; }
    void i8(std::size_t at, const std::int8_t& x) const { b[at] = static_cast<std::uint8_t>(x); }
    void u16(std::size_t at, const std::uint16_t& x) const { put16(b, at, x); }
    void i16(std::size_t at, const std::int16_t& x) const { put16(b, at, static_cast<std::uint16_t>(x)); }
    void u32(std::size_t at, const std::uint32_t& x) const { put32(b, at, x); }
};

KsError table_error(std::string text) { return KsError(ErrorKind::Parse, std::move(text)); }

// A u32 count of u32 values (`wide`) or a u16 count (`!wide`); the count is checked against the
// bytes left before the list is made.
Result<std::vector<std::uint32_t>> read_numbers(PayloadReader& r, int count_bytes) {
    std::uint32_t count = 0;
    if (count_bytes == 4) {
        auto c = r.u32();
        if (!c) return tl::unexpected(c.error());
        count = *c;
    } else if (count_bytes == 2) {
        auto c = r.u16();
        if (!c) return tl::unexpected(c.error());
        count = *c;
    } else {
        auto c = r.u8();
        if (!c) return tl::unexpected(c.error());
        count = *c;
    }
    if (r.remaining() / 4 < count) return tl::unexpected(r.short_error(std::size_t{count} * 4));
    std::vector<std::uint32_t> out;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(*r.u32());
    return out;
}

Result<void> copy_into(PayloadReader& r, std::vector<std::uint8_t>& image, std::size_t at, std::size_t length) {
    if (at + length > image.size()) return tl::unexpected(table_error(fmt::format("record offset {} is outside the image", at)));
    auto piece = r.take(length);
    if (!piece) return tl::unexpected(piece.error());
    std::copy(piece->begin(), piece->end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    return {};
}

Result<void> read_record(PayloadReader& r, StoredFigure& s) {
    for (const SchemaEntry& e : figure_table::schema()) {
        if (e.kind == 1 || e.kind == 3) {
            auto list = read_numbers(r, e.kind == 1 ? 4 : 2);
            if (!list) return tl::unexpected(list.error());
            (e.kind == 1 ? s.numbers : s.extra_numbers) = std::move(*list);
        } else if (e.kind == 2) {
            for (const auto& [at, length] : figure_table::kTaskSlotPieces)
                if (auto c = copy_into(r, s.image, std::size_t{e.offset} + at, length); !c) return c;
            auto list = read_numbers(r, 1);
            if (!list) return tl::unexpected(list.error());
            s.waypoints[figure_table::waypoint_slot(e.offset)] = std::move(*list);
            if (auto c = copy_into(r, s.image, std::size_t{e.offset} + kTaskByteAt, 1); !c) return c;
        } else {
            if (auto c = copy_into(r, s.image, e.offset, e.length); !c) return c;
        }
    }
    return {};
}

}  // namespace

std::optional<FigureRecord> StoredFigure::to_figure() const { return figure_image::to_figure(image); }

namespace figure_image {

std::optional<FigureRecord> to_figure(std::span<const std::uint8_t> image) {
    if (image.size() != kFigureImageSize) return std::nullopt;
    FigureRecord f;
    visit_image_fields(f, ReadField{image});
    f.facing &= 7;
    f.previous_facing &= 7;
    f.step_word = static_cast<std::uint16_t>(f.step_word & 0xFF07);
    for (std::size_t k = 0; k < kEntryCount; ++k) {
        const std::uint16_t mark = get16(image, kEntryAt + 12 * k);
        if (mark == kRangedMark) f.ranged_weapon = 1;
        if (mark == kOffhandMark) f.thrown_weapon = 1;
    }
    return f;
}

bool from_figure(const FigureRecord& figure, std::span<std::uint8_t> image) {
    if (image.size() != kFigureImageSize) return false;
    // The visitor takes the record by reference for both directions; writing works on a copy.
    FigureRecord f = figure;
    visit_image_fields(f, WriteField{image});
    return true;
}

}  // namespace figure_image

namespace figure_table {

const std::vector<SchemaEntry>& schema() {
    static const std::vector<SchemaEntry> s = build_schema();
    return s;
}

std::size_t waypoint_slot(std::uint16_t block) { return block == 625 ? 2 : block == 573 ? 1 : 0; }

Result<StoredFigureTable> read_chunk(std::span<const std::uint8_t> bytes) {
    PayloadReader r(bytes);
    StoredFigureTable t;
    auto max_used = r.u16();
    if (!max_used) return tl::unexpected(max_used.error());
    t.max_used = *max_used;
    auto count = r.u32();
    if (!count) return tl::unexpected(count.error());
    // Records are built one at a time, each only after its handle was read: a count larger
    // than the data runs out of bytes before it runs up memory.
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto handle = r.u16();
        if (!handle) return tl::unexpected(handle.error());
        StoredFigure s = StoredFigure::blank();
        if (auto rec = read_record(r, s); !rec) {
            const std::string cause = rec.error().parts().empty() ? std::string{} : rec.error().parts().back();
            return tl::unexpected(table_error(fmt::format("record {} (handle {}): {}", i, *handle, cause)));
        }
        if (!t.figures.emplace(*handle, std::move(s)).second)
            return tl::unexpected(table_error(fmt::format("handle {} appears twice", *handle)));
    }
    if (!r.at_end()) return tl::unexpected(table_error(fmt::format("{} bytes follow the last record", r.remaining())));
    return t;
}

Result<void> apply(World& world, const StoredFigureTable& table) {
    // Every record is checked before the first goes in, so that a refused table leaves the
    // world's figures as they were; a handle outside the figure ids has no place in the table.
    std::vector<std::pair<std::uint16_t, FigureRecord>> figures;
    figures.reserve(table.figures.size());
    for (const auto& [handle, stored] : table.figures) {
        std::optional<FigureRecord> f = stored.to_figure();
        if (!f) return tl::unexpected(table_error(fmt::format("record {} is not a figure record", handle)));
        if (!FigureTable::valid_id(handle))
            return tl::unexpected(
                table_error(fmt::format("record {} is outside the figure ids 1 to {}", handle, kMaxFigureId)));
        figures.emplace_back(handle, std::move(*f));
    }
    for (auto& [handle, f] : figures) {
        world.figures.insert(handle, std::move(f));
        world.set_pending_route(handle, table.figures.at(handle).numbers);
    }
    if (const auto avatar = world.owner_leader(1)) {
        auto it = table.figures.find(*avatar);
        if (it != table.figures.end() && it->second.image.size() >= kAvatarWordAt + 2)
            world.fog_mark = get16(it->second.image, kAvatarWordAt);
    }
    return {};
}

StoredFigureTable refresh(const World& world, const StoredFigureTable& read, std::uint16_t skipped, bool skip) {
    StoredFigureTable out;
    out.max_used = read.max_used;
    const std::optional<std::uint16_t> avatar = world.owner_leader(1);
    for (const auto& [id, figure] : world.figures) {
        if (figure.removed() || (skip && id == skipped)) continue;
        auto found = read.figures.find(id);
        StoredFigure s = found != read.figures.end() ? found->second : StoredFigure::blank();
        const std::uint16_t noted_word = s.image.size() >= kAvatarWordAt + 2 ? get16(s.image, kAvatarWordAt) : 0;
        const std::uint8_t noted_kind = s.image.size() > kKindAt ? s.image[kKindAt] : 0;
        figure_image::from_figure(figure, s.image);
        if (figure.kind == 0 && noted_kind == 0 && s.image.size() > kKindAt) {
            std::uint8_t kind = 11;
            if (figure.unit == 0 && figure.race == 0) {
                kind = 10;
            } else if (world.figure_tables && world.figure_tables->merchant_units.contains(figure.unit)) {
                kind = 17;
            }
            s.image[kKindAt] = kind;
        }
        if (avatar == id) {
            const std::uint16_t word = world.fog_mark != 0 ? world.fog_mark : noted_word;
            if (word != 0 && s.image.size() >= kAvatarWordAt + 2) put16(s.image, kAvatarWordAt, word);
        }
        auto route = world.figure_lists.find(id);
        s.numbers = route != world.figure_lists.end() ? route->second : std::vector<std::uint32_t>{};
        out.figures.insert_or_assign(id, std::move(s));
        out.max_used = std::max(out.max_used, id);
    }
    return out;
}

StoredFigureTable refresh_all(const World& world, const StoredFigureTable& read) { return refresh(world, read, 0, false); }

}  // namespace figure_table

}  // namespace ks::game
