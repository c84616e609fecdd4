#include <gtest/gtest.h>

#include <thread>

#include "ks/render/marks/marks.hpp"

namespace ks::render {
namespace {

void drain() {
    for (int i = 0; i < 8; ++i) (void)marks::take_canvas(1000 + i, 1);
}

TEST(PicturePool, ReuseClearsOnlyThePaintedRectangles) {
    drain();
    {
        PooledPicture p = marks::take_canvas(4, 4);
        std::fill(p.pixels.begin(), p.pixels.end(), 9);
        p.painted = {{0, 0, 2, 2}, {2, 0, 3, 1}};  // touching: merged
    }
    EXPECT_EQ(picture::pool_size(), 1u);
    PooledPicture again = marks::take_canvas(4, 4);
    EXPECT_EQ(again.pixels[0], 0);                // inside the merged rectangle
    EXPECT_EQ(again.pixels[(1 * 4 + 3) * 4], 9);  // (3, 1) was outside it: handed on as it was
    EXPECT_TRUE(again.painted.empty());
    EXPECT_EQ(picture::pool_size(), 0u);
}

TEST(PicturePool, WhatIsNeverPooled) {
    drain();
    {
        PooledPicture unpainted = marks::take_canvas(2, 2);
        PooledPicture wrong(std::vector<std::uint8_t>(15), 2, 2);
        wrong.painted = {{0, 0, 1, 1}};
    }
    EXPECT_EQ(picture::pool_size(), 0u);
    for (int i = 0; i < 5; ++i) {
        PooledPicture p(std::vector<std::uint8_t>(4), 1, 1);
        p.painted = {{0, 0, 1, 1}};
        std::vector<PooledPicture> keep;
        keep.push_back(std::move(p));
    }
    EXPECT_EQ(picture::pool_size(), 4u);
    (void)marks::take_canvas(3, 3);  // no entry of that size: the pool is emptied
    EXPECT_EQ(picture::pool_size(), 0u);
}

TEST(PicturePool, ReleaseAtThreadEndFreesTheBuffer) {
    std::thread t([] {
        static thread_local PooledPicture late(std::vector<std::uint8_t>(4), 1, 1);
        late.painted = {{0, 0, 1, 1}};
        EXPECT_EQ(picture::pool_size(), 0u);
    });
    t.join();
}

TEST(PaintRects, MergeAndBound) {
    EXPECT_EQ(merge_rects({{0, 0, 1, 1}, {5, 5, 5, 9}, {1, 0, 2, 1}}),
              (std::vector<PaintRect>{{0, 0, 2, 1}}));
    std::vector<PaintRect> many;
    for (std::uint32_t i = 0; i < 65; ++i) many.push_back({i * 3, 0, i * 3 + 1, 1});
    EXPECT_EQ(merge_rects(many), (std::vector<PaintRect>{{0, 0, 193, 1}}));
}

}  // namespace
}  // namespace ks::render
