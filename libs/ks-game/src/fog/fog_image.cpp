// The fog image (run-length byte form of a fog map) and the world's visibility table.
#include <algorithm>

#include "ks/game/fog/fog.hpp"
#include "ks/game/world/digest.hpp"

namespace ks::game {

namespace {

constexpr std::uint8_t kLightMarker = 0x4C;  // "L"
// A false width must not make a reader reserve a whole 16 MiB grid before any run was read.
constexpr std::size_t kReserveCap = 1u << 20;

void write_runs(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& grid) {
    std::size_t i = 0;
    while (i < grid.size()) {
        const std::uint8_t value = grid[i];
        std::size_t run = 1;
        while (i + run < grid.size() && grid[i + run] == value && run < 0xFFFF) ++run;
        out.push_back(value);
        out.push_back(static_cast<std::uint8_t>(run & 0xFF));
        out.push_back(static_cast<std::uint8_t>(run >> 8));
        i += run;
    }
}

std::optional<std::vector<std::uint8_t>> decode_runs(std::span<const std::uint8_t> bytes, std::size_t& pos,
                                                     std::size_t cells, std::uint8_t max_value) {
    std::vector<std::uint8_t> grid;
    grid.reserve(std::min(cells, kReserveCap));
    while (grid.size() < cells) {
        if (bytes.size() - pos < 3) return std::nullopt;
        const std::uint8_t value = bytes[pos];
        const std::size_t count = bytes[pos + 1] | std::size_t{bytes[pos + 2]} << 8;
        if (value > max_value || count == 0 || count > cells - grid.size()) return std::nullopt;
        grid.insert(grid.end(), count, value);
        pos += 3;
    }
    return grid;
}

}  // namespace

namespace fog {

std::optional<std::vector<std::uint8_t>> read_runs(std::span<const std::uint8_t> bytes, std::size_t& pos,
                                                   std::size_t cells) {
    if (pos > bytes.size()) return std::nullopt;
    std::size_t at = pos;
    auto grid = decode_runs(bytes, at, cells, 0xFF);
    if (grid) pos = at;
    return grid;
}

}  // namespace fog

std::vector<std::uint8_t> FogMap::write_image() const {
    std::vector<std::uint8_t> out;
    out.reserve(state.size() / 4 + 2);
    out.push_back(static_cast<std::uint8_t>(width & 0xFF));
    out.push_back(static_cast<std::uint8_t>(width >> 8));
    write_runs(out, state);
    out.push_back(kLightMarker);
    write_runs(out, light);
    write_runs(out, fade);
    const auto clock = static_cast<std::uint16_t>(std::min<std::uint32_t>(fade_clock, 0xFFFF));
    out.push_back(static_cast<std::uint8_t>(clock & 0xFF));
    out.push_back(static_cast<std::uint8_t>(clock >> 8));
    out.push_back(fast_fade ? 1 : 0);
    return out;
}

std::optional<FogMap> FogMap::read_image(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2) return std::nullopt;
    const std::uint16_t width = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    if (width == 0 || width > kMaxImageWidth) return std::nullopt;
    const std::size_t cells = std::size_t{width} * width;
    std::size_t pos = 2;
    auto state = decode_runs(bytes, pos, cells, kVisible);
    if (!state) return std::nullopt;

    FogMap m;
    m.width = width;
    if (pos == bytes.size()) {
        m.light.resize(cells);
        for (std::size_t i = 0; i < cells; ++i) {
            const std::uint8_t s = (*state)[i];
            m.light[i] = s == kUnexplored ? 0 : s == kExplored ? kDim : 255;
        }
        m.fade.assign(cells, 0);
        m.state = std::move(*state);
        return m;
    }
    if (bytes[pos] != kLightMarker) return std::nullopt;
    ++pos;
    auto light = fog::read_runs(bytes, pos, cells);
    if (!light) return std::nullopt;
    auto fade = fog::read_runs(bytes, pos, cells);
    if (!fade) return std::nullopt;
    if (bytes.size() - pos < 2) return std::nullopt;
    m.fade_clock = bytes[pos] | std::uint32_t{bytes[pos + 1]} << 8;
    pos += 2;
    if (bytes.size() - pos == 1) {
        if (bytes[pos] > 1) return std::nullopt;
        m.fast_fade = bytes[pos] == 1;
        ++pos;
    }
    if (pos != bytes.size()) return std::nullopt;
    m.state = std::move(*state);
    m.light = std::move(*light);
    m.fade = std::move(*fade);
    return m;
}

const FogMap* Visibility::get(std::uint16_t viewer) const {
    auto it = maps.find(viewer);
    return it == maps.end() ? nullptr : &it->second;
}

void Visibility::put(std::uint16_t viewer, FogMap map) {
    tracking = true;
    map.fast_fade = fast_fade;
    maps.insert_or_assign(viewer, std::move(map));
    ++changes;
}

void Visibility::add_viewers(std::span<const std::uint16_t> ids, std::uint16_t width) {
    tracking = true;
    for (std::uint16_t id : ids) {
        if (maps.count(id) != 0) continue;
        FogMap m = FogMap::create(width);
        m.fast_fade = fast_fade;
        maps.emplace(id, std::move(m));
    }
    ++changes;
}

void Visibility::explore_all(std::uint16_t viewer) {
    auto it = maps.find(viewer);
    if (it == maps.end()) return;
    FogMap& m = it->second;
    std::fill(m.state.begin(), m.state.end(), FogMap::kExplored);
    for (std::uint8_t& l : m.light) l = std::max(l, FogMap::kDim);
    ++changes;
}

void Visibility::set_fast_fade(bool on) {
    fast_fade = on;
    for (auto& [id, m] : maps) m.fast_fade = on;
    ++changes;
}

void Visibility::reveal(std::uint16_t viewer, const MapGrid& grid, std::uint16_t x, std::uint16_t y,
                        std::uint16_t radius) {
    auto it = maps.find(viewer);
    if (it == maps.end()) return;
    it->second.mark_viewer(grid, fog::viewer_word(x, y, radius, 675), FogMap::kExplored);
    ++changes;
}

void Visibility::digest(DigestHasher& h) const {
    h.write(tracking);
    h.write(fast_fade);
    h.write_len(maps.size());
    for (const auto& [viewer, m] : maps) {
        h.write(viewer);
        h.write(m.width);
        h.write(m.fade_clock);
        h.write(static_cast<std::uint8_t>(m.fast_fade ? 1 : 0));
        // The state grid packed eight bytes to a word, little-endian, with no remainder count.
        h.write_len(m.state.size());
        std::uint64_t word = 0;
        unsigned filled = 0;
        for (std::uint8_t b : m.state) {
            word |= std::uint64_t{b} << (8 * filled);
            if (++filled == 8) {
                h.mix(word);
                word = 0;
                filled = 0;
            }
        }
        if (filled != 0) h.mix(word);
        h.write_bytes(m.light);
        h.write_bytes(m.fade);
    }
}

}  // namespace ks::game
