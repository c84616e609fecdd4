#include "ks/render/models/models.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ks::render {

std::shared_ptr<const SkinningSource> AnimatedModel::skinning_table() const {
    std::call_once(skin_once_, [&] {
        auto src = std::make_shared<SkinningSource>();
        src->table.assign(records.size(), SkinningEntry{});
        for (std::size_t i = 0; i < animations.size(); ++i) {
            const AnimationEntry& a = animations[i];
            const auto anim = static_cast<std::uint16_t>(std::min<std::size_t>(i, 65535));
            for (std::uint64_t j = 0; a.start + j < a.end; ++j) {
                const std::uint64_t r = a.start + j;
                if (r >= src->table.size()) break;
                auto& entry = src->table[static_cast<std::size_t>(r)];
                entry.animation = anim;
                if (a.data && j < a.data->size()) {
                    entry.has_data = 1;
                    entry.data = (*a.data)[static_cast<std::size_t>(j)];
                }
            }
            const std::uint64_t range = a.end > a.start ? a.end - a.start : 0;
            const std::uint64_t data = a.data ? a.data->size() : 0;
            src->counts.push_back(static_cast<std::uint32_t>(std::min(range, data)));
        }
        skin_ = std::move(src);
    });
    return skin_;
}

std::shared_ptr<const ClothState> AnimatedModel::cloth() const {
    std::call_once(cloth_once_, [&] {
        if (cloth_setup) cloth_ = cloth_setup(*this);
    });
    return cloth_;
}

const ModelBounds& AnimatedModel::bounds() const {
    std::call_once(bounds_once_, [&] {
        constexpr float inf = std::numeric_limits<float>::infinity();
        Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
        for (const auto& r : records)
            for (int c = 0; c < 3; ++c) {
                const float v = r.position[c];
                if (std::isnan(v)) continue;
                lo[c] = std::min(lo[c], v);
                hi[c] = std::max(hi[c], v);
            }
        bounds_ = ModelBounds{std::isfinite(lo[0]) && std::isfinite(hi[0]), lo, hi};
    });
    return bounds_;
}

ScriptTables ScriptTablesCell::tables() const {
    std::call_once(once_, [&] {
        if (reader_) tables_ = reader_();
    });
    return tables_;
}

namespace scene_build {
ClassList cell_classes(std::span<const std::uint8_t> index_grid, std::uint32_t width,
                       const std::vector<ClassList>& table, const game::MapGrid& grid, std::uint16_t x,
                       std::uint16_t y) {
    const std::uint64_t i = static_cast<std::uint64_t>(y) * width + x;
    const std::uint8_t index = i < index_grid.size() ? index_grid[static_cast<std::size_t>(i)] : 0;
    ClassList list = index < table.size() ? table[index] : ClassList{};
    const std::uint16_t flags = grid.cell_flags(x, y).value_or(0);
    if ((flags & 0x40) != 0 &&
        std::all_of(list.begin(), list.end(), [](const auto& p) { return p.first == 1 || p.first == 2; }))
        return ClassList{{2, 1.0f}};
    return list;
}
}  // namespace scene_build

namespace iter {

std::optional<std::uint8_t> find_byte_in_sets(std::span<const std::uint8_t> text,
                                              const std::set<std::uint8_t>& bytes,
                                              const std::set<std::uint16_t>& wide) {
    for (std::uint8_t b : text)
        if (bytes.contains(b) || wide.contains(b)) return b;
    return std::nullopt;
}

std::pair<std::vector<std::uint64_t>, std::vector<std::uint64_t>> partition_unbuilt(
    std::span<const std::uint64_t> indices, std::span<const MeshResource> meshes) {
    std::pair<std::vector<std::uint64_t>, std::vector<std::uint64_t>> out;
    for (auto i : indices) {
        const bool unbuilt = i >= meshes.size() || (meshes[i].size == 0 && meshes[i].state == 2);
        (unbuilt ? out.second : out.first).push_back(i);
    }
    return out;
}

}  // namespace iter
}  // namespace ks::render
