// The save snapshot thumbnail: a captured frame reduced to a small square RGB picture.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ks::render::snapshot {

// size x size x 3 RGB bytes, rows top to bottom: each output pixel averages (whole-number
// division) its block of the grid that cuts the picture into size x size parts, at least one
// source pixel a block. `rgba_order` false reads blue, green, red, alpha (a BGRA surface).
// Zero sizes or a short input give zeros.
std::vector<std::uint8_t> thumbnail(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                    std::uint32_t height, bool rgba_order, std::uint32_t size);

}  // namespace ks::render::snapshot
