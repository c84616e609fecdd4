// Formation shapes. Every offset is turned with formation::rotate, which computes in wrapping
// 32-bit arithmetic; the shapes themselves only add small multiples of a cell.
#include "ks/game/grid/shapes.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include "ks/game/grid/rotation.hpp"

namespace ks::game::formation::shapes {

namespace {

std::optional<std::uint16_t> take(MemberSet& members, bool largest) {
    if (members.empty()) return std::nullopt;
    auto it = largest ? std::prev(members.end()) : members.begin();
    std::uint16_t id = it->second;
    members.erase(it);
    return id;
}

std::pair<std::int32_t, std::int32_t> turned_base(std::uint16_t facing, std::int32_t cells) {
    return rotate(facing, 0, wrap::mul(cells, kCell));
}

std::uint16_t angle_arg(std::int32_t a) {
    return (a < 0 || a >= 65536) ? 0 : static_cast<std::uint16_t>(a);
}

}  // namespace

void arc(MemberSet& members, bool largest_first, std::int32_t base_x, std::int32_t base_y, std::uint32_t n,
         std::int32_t step, SlotList& out) {
    if (auto id = take(members, largest_first)) out.push_back({*id, base_x, base_y});
    std::int32_t g = 360, h = 0;
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
        std::int32_t angle;
        if (i % 2 == 0) {
            g = wrap::sub(g, step);
            angle = g;
        } else {
            h = wrap::add(h, step);
            angle = h;
        }
        auto id = take(members, largest_first);
        if (!id) continue;
        auto [x, y] = rotate(angle_arg(angle), base_x, base_y);
        out.push_back({*id, x, y});
    }
}

SlotList rows(MemberSet& members, std::uint32_t per_row, std::uint32_t row_count, std::uint16_t facing) {
    SlotList out;
    if (per_row == 0 || row_count == 0) return out;
    for (std::uint32_t e = 0; e < row_count && !members.empty(); ++e) {
        const std::int32_t y = -2 * static_cast<std::int32_t>(e);
        for (std::uint32_t i = 0; i < per_row && !members.empty(); ++i) {
            const std::int32_t x =
                (i % 2 == 1) ? static_cast<std::int32_t>(i) + 1 : -static_cast<std::int32_t>(i);
            auto id = take(members, true);
            auto [rx, ry] = rotate(facing, wrap::mul(x, kCell), wrap::mul(y, kCell));
            out.push_back({*id, rx, ry});
        }
    }
    return out;
}

SlotList crescent(MemberSet& members, std::uint16_t facing) {
    SlotList out;
    const std::uint32_t n_members = static_cast<std::uint32_t>(members.size());
    std::uint32_t rings = 1, capacity = 5;
    while (capacity < n_members) {
        ++rings;
        capacity += 2 * rings + 3;
    }
    for (std::uint32_t k = rings; k >= 1 && !members.empty(); --k) {
        const std::uint32_t n =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(members.size()), 2 * k + 3);
        auto [bx, by] = turned_base(facing, static_cast<std::int32_t>(2 * k));
        arc(members, true, bx, by, n, static_cast<std::int32_t>(180 / (2 * k + 2)), out);
    }
    return out;
}

SlotList circle(MemberSet& members, std::uint16_t facing) {
    SlotList out;
    const std::uint32_t n_members = static_cast<std::uint32_t>(members.size());
    if (n_members >= 26) {
        auto id = take(members, false);
        out.push_back({*id, 0, 0});
        for (std::uint32_t k = 1; !members.empty(); ++k) {
            const std::uint32_t n =
                std::min<std::uint32_t>(8 * k, static_cast<std::uint32_t>(members.size()));
            auto [bx, by] = turned_base(facing, static_cast<std::int32_t>(2 * k));
            arc(members, false, bx, by, n, static_cast<std::int32_t>(360 / n), out);
        }
        return out;
    }
    std::uint32_t u = 0, v = 0;
    const std::uint32_t n = n_members;
    if (n >= 5 && n <= 7) {
        u = v = 1;
    } else if (n >= 8 && n <= 12) {
        u = v = 171 * n / 512;
    } else if (n >= 13 && n <= 24) {
        u = 171 * n / 512;
        v = n / 2;
    }
    const bool has_near = !members.empty() && members.begin()->first < kFarRangeKey;
    const bool has_far = !members.empty() && std::prev(members.end())->first >= kFarRangeKey;
    std::uint32_t z;
    if (has_near && has_far)
        z = (u + v) / 2;
    else if (has_far)
        z = v;
    else if (has_near)
        z = std::min((u + v) & ~1u, u);
    else
        z = (u + v) / 2;
    const std::uint32_t rings = z >= 9 ? (z - 5) / 4 : 0;

    std::uint32_t inner_placed = 0;
    if (z == 1 || z >= 9) {
        if (auto id = take(members, false)) {
            out.push_back({*id, 0, 0});
            ++inner_placed;
        }
    }
    if (z >= 2) {
        for (std::uint32_t c = 0; c <= rings && inner_placed < z; ++c) {
            const std::uint32_t places = std::min(4 * c + 8, z - inner_placed);
            auto [bx, by] = turned_base(facing, static_cast<std::int32_t>(2 * (c + 1)));
            const std::int32_t s = static_cast<std::int32_t>(360 / places);
            for (std::uint32_t i = 0; i < places; ++i) {
                auto id = take(members, false);
                if (!id) break;
                auto [x, y] = rotate(angle_arg(s * static_cast<std::int32_t>(i)), bx, by);
                out.push_back({*id, x, y});
            }
            inner_placed += places;
        }
    }
    if (n > z) {
        auto [bx, by] = turned_base(facing, static_cast<std::int32_t>(2 * (rings + 2)));
        arc(members, true, bx, by, n - z, static_cast<std::int32_t>(360 / (n - z)), out);
    }
    return out;
}

std::int32_t mean_heading(std::span<const std::uint8_t> dirs, std::uint8_t reference) {
    if (dirs.size() < 2) return 0;
    std::int32_t a_sum = 0, w_sum = 0;
    std::uint8_t w = 0;
    bool wrapped = false;
    std::size_t k = 0;
    for (std::size_t idx = dirs.size() - 1; idx >= 1; --idx) {
        ++k;
        w = k <= 3 ? 100 : static_cast<std::uint8_t>(w - 14);
        std::int32_t a = ((reference & 7) - ((dirs[idx] + 2) & 7)) * 45 + 90;
        a = ((a % 360) + 360) % 360;
        std::int32_t lo = std::min(a_sum, a), hi = std::max(a_sum, a);
        if (lo < hi - 180) {
            if (a_sum < a)
                a_sum += 360;
            else
                a += 360;
            wrapped = true;
        }
        const std::int32_t num = wrap::add(wrap::mul(a, w), wrap::mul(a_sum, w_sum));
        a_sum = wrap::quot(num, wrap::add(w_sum, w));
        if (wrapped && a_sum >= 360) a_sum -= 360;
        w_sum = wrap::add(w_sum, w);
    }
    return ((a_sum % 360) + 360) % 360;
}

std::pair<std::uint32_t, std::uint32_t> row_parameters(std::uint8_t kind, std::uint32_t n) {
    if (kind == 3) return n >= 17 ? std::pair{8u, (n + 7) / 8} : std::pair{(n + 1) / 2, 2u};
    const std::uint32_t a = n < 13 ? 3 : n < 51 ? 5 : 7;
    return {a, n / a};
}

}  // namespace ks::game::formation::shapes
