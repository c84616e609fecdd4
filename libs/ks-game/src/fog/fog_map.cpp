// Line of sight, the update with its edge rings, and fading of one viewer's fog map.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "ks/game/fog/fog.hpp"

namespace ks::game {

namespace fog {

std::uint8_t pseudo_angle(std::int32_t x, std::int32_t y) {
    const std::int32_t a = std::abs(x);
    const std::int32_t b = std::abs(y);
    if (a == 0 && b == 0) return 0;
    std::int32_t v = 0;
    if (x >= 0 && y >= 0) {
        v = a < b ? 32 * a / b : 63 - 32 * b / a;
    } else if (x >= 0) {
        v = a >= b ? 63 + 32 * b / a : 127 - 32 * a / b;
    } else if (y < 0) {
        v = a < b ? 127 + 32 * a / b : 191 - 32 * b / a;
    } else {
        v = a >= b ? 191 + 32 * b / a : 255 - 32 * a / b;
    }
    return static_cast<std::uint8_t>(v);
}

}  // namespace fog

namespace {

constexpr std::int32_t kHorizonFloor = -100000;
constexpr std::uint8_t kFadeSlow = 150;
constexpr std::uint8_t kFadeFast = 30;

std::int32_t terrain_height(const MapGrid& grid, std::int32_t x, std::int32_t y) {
    if (x < 0 || y < 0 || x >= grid.width() || y >= grid.width()) return 0;
    const std::size_t i = static_cast<std::size_t>(y) * grid.width() + static_cast<std::size_t>(x);
    return i < grid.heights().size() ? grid.heights()[i] : 0;
}

// The sector range a cell at offset (dx, dy) covers: from its first corner to its last corner.
std::pair<std::uint8_t, std::uint8_t> cell_span(std::int32_t dx, std::int32_t dy) {
    const std::int32_t x = 256 * dx;
    const std::int32_t y = 256 * dy;
    if (dx >= 0 && dy >= 0) return {fog::pseudo_angle(x - 128, y + 128), fog::pseudo_angle(x + 128, y - 128)};
    if (dx >= 0) return {fog::pseudo_angle(x + 128, y + 128), fog::pseudo_angle(x - 128, y - 128)};
    if (dy < 0) return {fog::pseudo_angle(x + 128, y - 128), fog::pseudo_angle(x - 128, y + 128)};
    return {fog::pseudo_angle(x - 128, y - 128), fog::pseudo_angle(x + 128, y + 128)};
}

}  // namespace

FogMap FogMap::create(std::uint16_t width) {
    FogMap m;
    m.width = width;
    const std::size_t n = std::size_t{width} * width;
    m.state.assign(n, 0);
    m.light.assign(n, 0);
    m.fade.assign(n, 0);
    return m;
}

bool FogMap::visible(std::uint16_t x, std::uint16_t y) const {
    if (x >= width || y >= width) return false;
    const std::size_t i = std::size_t{y} * width + x;
    return i < state.size() && state[i] == kVisible;
}

bool FogMap::explored(std::uint16_t x, std::uint16_t y) const {
    if (x >= width || y >= width) return false;
    const std::size_t i = std::size_t{y} * width + x;
    return i < state.size() && state[i] != kUnexplored;
}

std::uint64_t FogMap::explored_count() const {
    return static_cast<std::uint64_t>(
        std::count_if(state.begin(), state.end(), [](std::uint8_t s) { return s != kUnexplored; }));
}

void FogMap::mark_viewer(const MapGrid& grid, std::uint64_t viewer, std::uint8_t level) {
    const auto vx = static_cast<std::int32_t>(viewer & 0xFFFF);
    const auto vy = static_cast<std::int32_t>((viewer >> 16) & 0xFFFF);
    const auto r = static_cast<std::int32_t>((viewer >> 32) & 0xFFFF);
    const auto eye = static_cast<std::int32_t>(
        static_cast<std::uint16_t>(terrain_height(grid, vx, vy) + static_cast<std::int32_t>(viewer >> 48)));

    // Index of a cell inside the fog map, or none.
    auto index = [&](std::int32_t x, std::int32_t y) -> std::optional<std::size_t> {
        if (x < 0 || y < 0 || x >= width || y >= width) return std::nullopt;
        return static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x);
    };
    auto mark = [&](std::size_t i) {
        if (i < state.size() && state[i] < level) state[i] = level;
        if (i < light.size() && light[i] < kDim) light[i] = kDim;
    };

    for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx)
            if (auto i = index(vx + dx, vy + dy)) mark(*i);
    if (r == 0) return;

    const std::int64_t limit = std::int64_t{r} * r < 3 ? 2 : std::int64_t{r} * r;
    std::array<std::int32_t, 256> horizon;
    horizon.fill(kHorizonFloor);

    auto visit = [&](std::int32_t dx, std::int32_t dy) {
        const std::int32_t x = vx + dx;
        const std::int32_t y = vy + dy;
        if (x > 0xFFFF || y > 0xFFFF) return;
        const auto i = index(x, y);
        if (!i) return;
        if (std::int64_t{dx} * dx + std::int64_t{dy} * dy >= limit) return;
        const std::int32_t ax = std::abs(dx);
        const std::int32_t ay = std::abs(dy);
        const std::int32_t d = std::max(std::max(ax, ay) + ((std::min(ax, ay) * 13) >> 5), 1);
        const std::int32_t rise = terrain_height(grid, x, y) - eye;
        const std::int32_t h = horizon[fog::pseudo_angle(256 * dx, 256 * dy)];
        if (h >= (rise + 100) / d) return;
        const std::int32_t raise = std::max(h, rise / d);
        const auto [first, last] = cell_span(dx, dy);
        const int count = ((last - first) & 0xFF) + 1;
        for (int k = 0; k < count; ++k) {
            std::int32_t& s = horizon[static_cast<std::uint8_t>(first + k)];
            s = std::max(s, raise);
        }
        mark(*i);
    };
    auto visit_row = [&](std::int32_t dy, bool with_centre) {
        if (with_centre) visit(0, dy);
        for (std::int32_t k = 1; k <= r; ++k) {
            visit(k, dy);
            visit(-k, dy);
        }
    };
    visit_row(0, false);
    for (std::int32_t i = 1; i <= r; ++i) {
        visit_row(i, true);
        visit_row(-i, true);
    }
}

void FogMap::update(const MapGrid& grid, std::span<const std::uint64_t> viewers) {
    for (std::uint8_t& s : state)
        if (s == kVisible) s = kExplored;
    const std::uint8_t timer = fast_fade ? kFadeFast : kFadeSlow;
    for (std::uint64_t v : viewers) mark_viewer(grid, v, kVisible);

    std::vector<std::size_t> ring;
    std::vector<std::uint8_t> reached(state.size(), 0);
    for (std::size_t i = 0; i < state.size(); ++i) {
        if (state[i] != kVisible) continue;
        if (i < light.size()) light[i] = 255;
        if (i < fade.size()) fade[i] = timer;
        reached[i] = 1;
        ring.push_back(i);
    }
    if (ring.empty() || width == 0) return;

    // Edge rings 1..3 around everything in sight, by side steps that never cross the border.
    static constexpr std::array<std::uint8_t, 3> kRingLight = {192, 128, 64};
    std::vector<std::size_t> next;
    for (std::uint8_t glow : kRingLight) {
        next.clear();
        auto reach = [&](std::size_t j) {
            if (j >= reached.size() || reached[j] != 0) return;
            reached[j] = 1;
            next.push_back(j);
            if (state[j] == kUnexplored) state[j] = kExplored;
            if (j < light.size()) light[j] |= glow;
            if (j < fade.size()) fade[j] = timer;
        };
        for (std::size_t i : ring) {
            const std::size_t x = i % width;
            const std::size_t y = i / width;
            if (x + 1 < width) reach(i + 1);
            if (y > 0) reach(i - width);
            if (x > 0) reach(i - 1);
            if (y + 1 < width) reach(i + width);
        }
        ring.swap(next);
    }
}

bool FogMap::fade_step(std::uint32_t elapsed, std::uint32_t period, const std::set<Cell>& exempt) {
    if (period == 0) period = 1;
    fade_clock = elapsed > UINT32_MAX - fade_clock ? UINT32_MAX : fade_clock + elapsed;
    const std::uint32_t periods = fade_clock / period;
    fade_clock %= period;
    if (periods == 0 || width < 5) return false;
    const std::int32_t step = static_cast<std::int32_t>(std::min<std::uint64_t>(16ull * periods, 255));
    const auto timer_step = static_cast<std::uint8_t>(std::min<std::uint32_t>(periods, 255));

    auto light_at = [&](std::size_t i) -> std::int32_t { return i < light.size() ? light[i] : 0; };
    bool changed = false;
    for (std::uint16_t y = 2; y + 2 < width; ++y) {
        for (std::uint16_t x = 2; x + 2 < width; ++x) {
            if (!exempt.empty() && exempt.count(Cell{x, y}) != 0) continue;
            const std::size_t i = std::size_t{y} * width + x;
            if (i < fade.size()) {
                const std::uint8_t old = fade[i];
                const std::uint8_t now = old > timer_step ? static_cast<std::uint8_t>(old - timer_step) : 0;
                if (now != old) changed = true;
                fade[i] = now;
                if (old > timer_step) continue;
            }
            if (i >= light.size()) continue;
            const std::int32_t v = light[i];
            if (v <= kDim) continue;
            const std::int32_t bright = v + 63;
            if (light_at(i + 1) >= bright || light_at(i - 1) >= bright || light_at(i - width) >= bright ||
                light_at(i + width) >= bright)
                continue;
            const auto dimmed = static_cast<std::uint8_t>(std::max<std::int32_t>(v - step, kDim));
            if (dimmed != light[i]) {
                light[i] = dimmed;
                changed = true;
            }
        }
    }
    return changed;
}

}  // namespace ks::game
