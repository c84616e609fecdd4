#include "ks/testsupport/figure_chunk.hpp"

namespace ks::testsupport::figure_chunk {

ByteVec write(const game::StoredFigureTable& table) {
    ByteWriter w;
    w.u16(table.max_used).u32(static_cast<std::uint32_t>(table.figures.size()));
    for (const auto& [handle, s] : table.figures) {
        w.u16(handle);
        for (const game::SchemaEntry& e : game::figure_table::schema()) {
            switch (e.kind) {
                case 1:
                    w.u32(static_cast<std::uint32_t>(s.numbers.size()));
                    for (std::uint32_t n : s.numbers) w.u32(n);
                    break;
                case 3:
                    w.u16(static_cast<std::uint16_t>(s.extra_numbers.size()));
                    for (std::uint32_t n : s.extra_numbers) w.u32(n);
                    break;
                case 2: {
                    for (const auto& [at, length] : game::figure_table::kTaskSlotPieces)
                        w.bytes(std::span(s.image).subspan(std::size_t{e.offset} + at, length));
                    const auto& list = s.waypoints[game::figure_table::waypoint_slot(e.offset)];
                    w.u8(static_cast<std::uint8_t>(list.size()));
                    for (std::uint32_t n : list) w.u32(n);
                    w.u8(s.image[std::size_t{e.offset} + 48]);
                    break;
                }
                default:
                    w.bytes(std::span(s.image).subspan(e.offset, e.length));
                    break;
            }
        }
    }
    return w.take();
}

ByteVec patterned_image(std::uint8_t seed) {
    ByteVec image(game::kFigureImageSize);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return image;
}

}  // namespace ks::testsupport::figure_chunk
