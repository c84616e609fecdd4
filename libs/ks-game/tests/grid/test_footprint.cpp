#include <gtest/gtest.h>

#include <set>

#include "ks/game/grid/footprint.hpp"

namespace ks::game {
namespace {

constexpr std::int32_t C = 65536;

Outline rect(double x0, double y0, double x1, double y1) {
    auto f = [](double v) { return static_cast<std::int32_t>(v * C); };
    return {{f(x0), f(y0)}, {f(x1), f(y0)}, {f(x1), f(y1)}, {f(x0), f(y1)}};
}

ObjectOutline object(std::vector<Outline> outlines, bool shadow = false) {
    ObjectOutline o;
    for (std::size_t k = 0; k < outlines.size(); ++k) o.outlines[k] = outlines[k];
    o.has_outline = true;
    o.casts_shadow = shadow;
    o.outline_count = 1;
    return o;
}

std::set<std::pair<int, int>> covered(const Footprint& w, std::uint8_t bit = kFootCovered) {
    std::set<std::pair<int, int>> out;
    for (const auto& c : footprint::cells(w))
        if (c.bits & bit) out.insert({c.dx, c.dy});
    return out;
}

std::set<std::pair<int, int>> block(int x0, int x1, int y0, int y1) {
    std::set<std::pair<int, int>> out;
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y) out.insert({x, y});
    return out;
}

TEST(Footprint, ObjectSquaresAtAngles) {
    const auto square = object({rect(-1.5, -1.5, 1.5, 1.5)}, true);
    EXPECT_EQ(covered(footprint::cells_of_outlines(square, 0)), block(-1, 1, -1, 1));
    EXPECT_EQ(covered(footprint::cells_of_outlines(square, 0), kFootShadow), block(-1, 1, -1, 1));
    auto at45 = block(-1, 1, -1, 1);
    at45.insert({{-2, 0}, {2, 0}, {0, -2}, {0, 2}});
    EXPECT_EQ(covered(footprint::cells_of_outlines(square, 45)), at45);

    // Corners on whole cells: rows are crossed at ylo < y <= yhi, columns include both ends.
    const auto whole = object({rect(0, 0, 2, 2)});
    EXPECT_EQ(covered(footprint::cells_of_outlines(whole, 0)), block(0, 2, 1, 2));
    EXPECT_EQ(covered(footprint::cells_of_outlines(whole, 90)), block(-2, 0, 1, 2));
    EXPECT_TRUE(covered(footprint::cells_of_outlines(whole, 0), kFootShadow).empty());
}

TEST(Footprint, OverlappingOutlinesUseEvenOdd) {
    const auto two = object({rect(0, -0.5, 4, 0.5), rect(2, -0.5, 6, 0.5)});
    std::set<std::pair<int, int>> want = {{0, 0}, {1, 0}, {2, 0}, {4, 0}, {5, 0}, {6, 0}};
    EXPECT_EQ(covered(footprint::cells_of_outlines(two, 0)), want);
}

TEST(Footprint, EmptyObjectFootprints) {
    ObjectOutline gap = object({rect(-1, -1, 1, 1)});
    gap.outlines[0].reset();
    gap.outlines[1] = rect(-1, -1, 1, 1);
    ObjectOutline short_outline = object({rect(-1, -1, 1, 1), Outline{{0, 0}, {C, C}}});
    ObjectOutline no_outline = object({rect(-1, -1, 1, 1)});
    no_outline.has_outline = false;
    const auto square = object({rect(-1.5, -1.5, 1.5, 1.5)});
    for (const auto* o : {&gap, &short_outline, &no_outline})
        EXPECT_TRUE(footprint::cells(footprint::cells_of_outlines(*o, 0)).empty());
    EXPECT_TRUE(footprint::cells(footprint::cells_of_outlines(square, 360)).empty());
    EXPECT_TRUE(footprint::cells(footprint::cells_of_outlines(square, 65535)).empty());
}

TEST(Footprint, BuildingRingAndAnchor) {
    BuildingOutline b;
    b.outlines[0] = rect(-1.5, -1.5, 1.5, 1.5);
    b.usable = true;
    Footprint w = footprint::cells_of_outlines_at(b, 0);
    EXPECT_EQ(covered(w), block(-1, 1, -1, 1));
    auto ring = covered(w, kFootRing);
    EXPECT_EQ(ring.size(), 13u);  // the anchor and the 12 cells next to the sides
    EXPECT_TRUE(ring.count({0, 0}));
    EXPECT_TRUE(ring.count({2, -1}));
    EXPECT_FALSE(ring.count({2, 2}));
    // At 360 degrees only the anchor's ring bit is left.
    auto cells360 = footprint::cells(footprint::cells_of_outlines_at(b, 360));
    ASSERT_EQ(cells360.size(), 1u);
    EXPECT_EQ(cells360[0], (FootprintCell{0, 0, kFootRing}));
    // Turning about the centre of rotation.
    BuildingOutline off = b;
    off.outlines[0] = rect(0.5, 0.5, 3.5, 3.5);
    off.centre_x = 2 * C;
    off.centre_y = 2 * C;
    EXPECT_EQ(covered(footprint::cells_of_outlines_at(off, 90)), block(-1, 1, -1, 1));
    auto [ox, oy] = footprint::centre_offset(off, 0);
    EXPECT_FLOAT_EQ(ox, -2.0f);
    EXPECT_FLOAT_EQ(oy, -2.0f);
    auto [rx, ry] = footprint::centre_offset(off, 90);
    EXPECT_FLOAT_EQ(rx, 2.0f);
    EXPECT_FLOAT_EQ(ry, -2.0f);
    auto [zx, zy] = footprint::centre_offset(off, 400);
    EXPECT_EQ(zx, 0.0f);
    EXPECT_EQ(zy, 0.0f);
}

Footprint with_covered(std::initializer_list<std::pair<int, int>> cells) {
    Footprint w;
    for (auto [dx, dy] : cells) w.cells[static_cast<std::size_t>((dx + 30) * 61 + dy + 30)] = kFootCovered;
    return w;
}

TEST(Footprint, SpacedRingSpots) {
    using R = std::vector<RingSpot>;
    using F = std::vector<FacingSpot>;
    Footprint single = with_covered({{0, 0}});
    EXPECT_EQ(footprint::ring_spots(single), (R{{1, 0}, {0, -1}, {0, 1}, {-1, 0}}));
    EXPECT_EQ(footprint::ring_spots_facing(single), (F{{1, 0, 4}, {0, -1, 6}, {0, 1, 2}, {-1, 0, 0}}));
    Footprint two = with_covered({{0, 0}, {0, 1}, {1, 0}, {1, 1}});
    EXPECT_EQ(footprint::ring_spots(two), (R{{2, 0}, {0, -1}, {0, 2}, {-1, 0}}));
    Footprint three =
        with_covered({{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 0}, {0, 1}, {1, -1}, {1, 0}, {1, 1}});
    EXPECT_EQ(footprint::ring_spots(three),
              (R{{2, -1}, {2, 1}, {1, -2}, {1, 2}, {-1, -2}, {-1, 2}, {-2, -1}, {-2, 1}}));
    F facing3 = footprint::ring_spots_facing(three);
    std::vector<std::uint8_t> facings;
    for (const auto& f : facing3) facings.push_back(f.facing);
    EXPECT_EQ(facings, (std::vector<std::uint8_t>{4, 4, 6, 2, 6, 2, 0, 0}));
    // The anchor is a ring spot, but never a facing spot, and then blocks nothing.
    Footprint east = with_covered({{1, 0}});
    auto e = footprint::ring_spots(east);
    EXPECT_NE(std::find(e.begin(), e.end(), RingSpot{0, 0}), e.end());
    auto ef = footprint::ring_spots_facing(east);
    EXPECT_EQ(std::find_if(ef.begin(), ef.end(), [](const FacingSpot& f) { return f.dx == 0 && f.dy == 0; }),
              ef.end());
    Footprint pair = with_covered({{0, -1}, {1, 1}});
    EXPECT_EQ(footprint::ring_spots(pair), (R{{2, 1}, {1, -1}, {1, 2}, {0, -2}, {0, 0}, {-1, -1}}));
    EXPECT_EQ(footprint::ring_spots_facing(pair),
              (F{{2, 1, 4}, {1, -1, 4}, {1, 2, 2}, {0, -2, 6}, {0, 1, 0}, {-1, -1, 0}}));
    // The window's first column is listed like any other; bits other than covered make no ring.
    Footprint edge = with_covered({{-29, 0}});
    auto es = footprint::ring_spots(edge);
    EXPECT_EQ(es.back(), (RingSpot{-30, 0}));
    Footprint only_ring;
    only_ring.cells[30 * 61 + 30] = kFootRing | kFootShadow;
    EXPECT_TRUE(footprint::ring_spots(only_ring).empty());
}

TEST(Footprint, CellAtOutsideWindowAndHugeCoordinates) {
    Footprint w = with_covered({{30, 30}, {-30, -30}});
    EXPECT_EQ(footprint::cell_at(w, 30, 30), kFootCovered);
    EXPECT_EQ(footprint::cell_at(w, -30, -30), kFootCovered);
    EXPECT_EQ(footprint::cell_at(w, 31, 0), 0);
    EXPECT_EQ(footprint::cell_at(w, 0, -31), 0);
    // Points far beyond the window (wrapping products) are scanned without overflow traps.
    const auto wide =
        object({Outline{{INT32_MIN + 5, INT32_MIN}, {INT32_MAX, INT32_MIN + 7}, {INT32_MAX - 3, INT32_MAX}}});
    for (std::uint16_t a : {0, 33, 90, 181, 300}) (void)footprint::cells_of_outlines(wide, a);
    const auto sliver = object({Outline{{0, -40 * C}, {100, 40 * C}, {-100, 40 * C}}});
    EXPECT_FALSE(footprint::cells(footprint::cells_of_outlines(sliver, 0)).empty());
}

}  // namespace
}  // namespace ks::game
