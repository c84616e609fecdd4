// The per-thread pool lives in a thread_local vector; a trivially destructible thread_local flag
// records that the pool's thread is ending, so a picture dropped later in thread shutdown frees
// its buffer instead of touching a destroyed pool.
#include "ks/render/marks/marks.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ks::render {
namespace {

struct PoolEntry {
    std::vector<std::uint8_t> pixels;
    std::vector<PaintRect> rects;
    std::uint32_t width = 0, height = 0;
};

thread_local bool t_pool_gone = false;

struct Pool {
    std::vector<PoolEntry> entries;
    ~Pool() { t_pool_gone = true; }
};

Pool& pool() {
    thread_local Pool p;
    return p;
}

bool touch_or_overlap(const PaintRect& a, const PaintRect& b) {
    return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

}  // namespace

std::vector<PaintRect> merge_rects(const std::vector<PaintRect>& rects) {
    std::vector<PaintRect> out;
    for (const auto& r : rects)
        if (r[0] < r[2] && r[1] < r[3]) out.push_back(r);
    bool merged = true;
    while (merged) {
        merged = false;
        for (std::size_t i = 0; i < out.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < out.size(); ++j)
                if (touch_or_overlap(out[i], out[j])) {
                    out[i] = {std::min(out[i][0], out[j][0]), std::min(out[i][1], out[j][1]),
                              std::max(out[i][2], out[j][2]), std::max(out[i][3], out[j][3])};
                    out.erase(out.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                    break;
                }
    }
    if (out.size() > 64) {
        PaintRect all = out[0];
        for (const auto& r : out)
            all = {std::min(all[0], r[0]), std::min(all[1], r[1]), std::max(all[2], r[2]),
                   std::max(all[3], r[3])};
        out = {all};
    }
    return out;
}

PooledPicture& PooledPicture::operator=(PooledPicture&& other) noexcept {
    if (this != &other) {
        picture::release(*this);
        pixels = std::move(other.pixels);
        painted = std::move(other.painted);
        width = other.width;
        height = other.height;
    }
    return *this;
}

PooledPicture::~PooledPicture() {
    picture::release(*this);
}

namespace picture {

void release(PooledPicture& pic) {
    std::vector<std::uint8_t> buffer = std::move(pic.pixels);
    pic.pixels.clear();
    if (buffer.empty() || buffer.size() != static_cast<std::uint64_t>(pic.width) * pic.height * 4 ||
        pic.painted.empty())
        return;
    if (t_pool_gone) return;
    auto& p = pool();
    if (p.entries.size() >= 4) return;
    p.entries.push_back(PoolEntry{std::move(buffer), merge_rects(pic.painted), pic.width, pic.height});
}

std::size_t pool_size() {
    return t_pool_gone ? 0 : pool().entries.size();
}

}  // namespace picture

namespace marks {

PooledPicture take_canvas(std::uint32_t width, std::uint32_t height) {
    if (!t_pool_gone) {
        auto& entries = pool().entries;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].width != width || entries[i].height != height) continue;
            PoolEntry e = std::move(entries[i]);
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
            for (const auto& r : e.rects) {
                const std::uint32_t x0 = std::min(r[0], width), x1 = std::min(r[2], width);
                const std::uint32_t y0 = std::min(r[1], height), y1 = std::min(r[3], height);
                if (x0 >= x1) continue;
                for (std::uint32_t y = y0; y < y1; ++y)
                    std::memset(&e.pixels[(static_cast<std::size_t>(y) * width + x0) * 4], 0,
                                static_cast<std::size_t>(x1 - x0) * 4);
            }
            return PooledPicture(std::move(e.pixels), width, height);
        }
        entries.clear();
    }
    return PooledPicture(std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0), width,
                         height);
}

}  // namespace marks
}  // namespace ks::render
