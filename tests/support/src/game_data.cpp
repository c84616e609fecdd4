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
