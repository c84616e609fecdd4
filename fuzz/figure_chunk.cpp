// Fuzzes the figure table chunk reader and the figure image conversions: an accepted chunk
// writes back to the same bytes (the schema's byte ranges never overlap), and a figure read
// from an image and written into it reads back the same.
#include <cstddef>
#include <cstdint>

#include "ks/game/save/figure_chunk.hpp"
#include "ks/testsupport/figure_chunk.hpp"
#include "seeds.hpp"

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    ks::game::StoredFigureTable t;
    t.max_used = 4;
    ks::game::StoredFigure s;
    s.image = ks::testsupport::figure_chunk::patterned_image(1);
    s.numbers = {1, 2};
    s.waypoints[1] = {3};
    t.figures[4] = s;
    return {ks::testsupport::figure_chunk::write(t)};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto t = ks::game::figure_table::read_chunk({data, size});
    if (!t) return 0;
    if (ks::testsupport::figure_chunk::write(*t) != std::vector<std::uint8_t>(data, data + size)) __builtin_trap();
    for (auto& [handle, stored] : t->figures) {
        auto f = stored.to_figure();
        if (!f || !ks::game::figure_image::from_figure(*f, stored.image)) __builtin_trap();
        auto again = stored.to_figure();
        if (!again || !(*again == *f)) __builtin_trap();
    }
    return 0;
}
