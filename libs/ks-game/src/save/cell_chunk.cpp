// The cell array chunk of a save: the flags, sector and passage byte of every cell.
#include <fmt/format.h>

#include "ks/game/grid/grid.hpp"
#include "ks/game/save/payload.hpp"

namespace ks::game {

Result<void> MapGrid::read_cells(std::span<const std::uint8_t> chunk) {
    const std::size_t need = std::size_t{width_} * width_ * 5;
    if (chunk.size() != need)
        return tl::unexpected(KsError(ErrorKind::Parse, fmt::format("the cell array is {} bytes, a {}x{} grid needs {}",
                                                                    chunk.size(), width_, width_, need)));
    PayloadReader r(chunk);
    for (std::uint32_t y = 0; y < width_; ++y) {
        for (std::uint32_t x = 0; x < width_; ++x) {
            auto flags = r.u16();
            auto sector = r.u16();
            auto passage = r.u8();
            if (!flags || !sector || !passage) return tl::unexpected(r.short_error(5));
            const auto cx = static_cast<std::uint16_t>(x);
            const auto cy = static_cast<std::uint16_t>(y);
            // A record beyond the cell list is read and dropped (set_cell answers false).
            if (set_cell(cx, cy, *flags, *sector, tile_index(cx, cy))) set_exit_mask(cx, cy, *passage);
        }
    }
    return {};
}

}  // namespace ks::game
