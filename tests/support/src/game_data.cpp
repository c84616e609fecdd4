// Game-data fixtures: a chunk container of table payloads and hand-laid rows.
#include "ks/testsupport/game_data.hpp"

#include <algorithm>

#include "ks/testsupport/chunk_file.hpp"

namespace ks::testsupport {

ByteVec write_game_data(const std::vector<GameChunk>& chunks, std::uint32_t container_version) {
    ContainerSpec spec;
    spec.version = container_version;
    spec.word8 = 0;
    spec.file_type = 0;
    for (const auto& c : chunks) {
        ChunkSpec s;
        if (container_version == 2) {
            s.key = c.id;
            s.extra = c.slot;
        } else {
            s.key = (std::uint32_t{c.slot} << 16) | c.id;
        }
        s.version = c.version;
        s.payload = c.payload;
        s.zlib = c.zlib;
        spec.chunks.push_back(std::move(s));
    }
    return write_chunk_file(spec);
}

ByteVec building_row(const BuildingRow& r) {
    ByteWriter w;
    w.u16(r.building).u8(r.race).u8(r.worker_places).u8(r.max_workers).u16(r.life_points).u16(r.string_id);
    w.u16(static_cast<std::uint16_t>(r.rot_x)).u16(static_cast<std::uint16_t>(r.rot_y)).u8(r.outline_count);
    w.u16(r.walk_job_duration).u16(r.dependent_building).u16(r.angle_offset).u16(r.ui_ext_tt).u8(r.flags);
    return w.take();
}

ByteVec building_requirement_row(std::uint16_t building, std::uint8_t good, std::uint16_t amount) {
    ByteWriter w;
    w.u16(building).u8(good).u16(amount);
    return w.take();
}

ByteVec polygon_record(std::uint16_t building, std::uint8_t outline, std::uint8_t shadow,
                       const std::vector<std::pair<std::uint16_t, std::uint16_t>>& points, int count) {
    ByteWriter w;
    w.u16(building).u8(outline).u8(shadow);
    w.u8(static_cast<std::uint8_t>(count >= 0 ? count : static_cast<int>(points.size())));
    for (const auto& [x, y] : points) w.u16(x).u16(y);
    return w.take();
}

ByteVec ability_string_row(std::uint8_t ability, std::uint8_t specialisation, std::uint16_t string_id) {
    ByteWriter w;
    w.u8(ability).u8(specialisation).u16(string_id);
    return w.take();
}

ByteVec merchant_row(std::uint16_t merchant, std::uint16_t unit) {
    ByteWriter w;
    w.u16(merchant).u16(unit);
    return w.take();
}

ByteVec merchant_stock_row(std::uint16_t merchant, std::uint16_t item, std::uint16_t count) {
    ByteWriter w;
    w.u16(merchant).u16(item).u16(count);
    return w.take();
}

namespace {

// `size` bytes, each `filler` plus its offset.
ByteVec filled(std::size_t size, std::uint8_t filler) {
    ByteVec out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(filler + i);
    return out;
}

void put16(ByteVec& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(ByteVec& b, std::size_t at, std::uint32_t v) {
    put16(b, at, static_cast<std::uint16_t>(v));
    put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

ByteVec spell_row(const SpellRow& r) {
    ByteVec b = filled(76, r.filler);
    for (std::size_t i = 0; i < 10; ++i) put32(b, 4 * i, r.params[i]);
    put16(b, 50, r.line);
    put32(b, 52, r.value52);
    put16(b, 56, r.value56);
    b[64] = r.skill_levels[0];
    b[67] = r.skill_levels[1];
    b[70] = r.skill_levels[2];
    b[74] = r.faction;
    b[75] = r.target_type;
    return b;
}

ByteVec spell_line_row(std::uint16_t line, std::uint16_t text_id, std::uint16_t description_id,
                       std::size_t size, std::uint8_t filler) {
    ByteVec b = filled(std::max<std::size_t>(size, 28), filler);
    put16(b, 0, line);
    put16(b, 26, text_id);
    if (b.size() > 74) put16(b, 73, description_id);
    return b;
}

ByteVec game_text_row(std::uint16_t id, std::uint8_t language, std::uint8_t dialog, std::string_view tag,
                      std::string_view text) {
    ByteWriter w;
    w.u16(id).u8(language).u8(dialog);
    const std::size_t t = std::min<std::size_t>(tag.size(), 50);
    w.text(tag.substr(0, t)).zeros(50 - t);
    const std::size_t n = std::min<std::size_t>(text.size(), 512);
    w.text(text.substr(0, n)).zeros(512 - n);
    return w.take();
}

ByteVec item_row(std::uint16_t item, std::uint8_t type1, const ByteVec& rest) {
    ByteWriter w;
    w.u16(item).u8(type1).bytes(rest);
    return w.take();
}

ByteVec item_stats_row(std::uint16_t item, const std::vector<std::int16_t>& stats) {
    ByteWriter w;
    w.u16(item);
    for (std::int16_t v : stats) w.u16(static_cast<std::uint16_t>(v));
    return w.take();
}

ByteVec text_row(std::uint16_t text_id, std::uint8_t language, std::string_view content,
                 std::uint32_t width) {
    ByteWriter w;
    w.u16(text_id).u8(language);
    const std::size_t n = std::min<std::size_t>(content.size(), width);
    w.text(content.substr(0, n)).zeros(width - n);
    return w.take();
}

ByteVec join_rows(const std::vector<ByteVec>& rows) {
    ByteVec out;
    for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
    return out;
}

}  // namespace ks::testsupport
