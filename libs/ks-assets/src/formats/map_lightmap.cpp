// Lightmap payload: the unique closing size tuple, the prefix groups, and their levels.
//
// The size search is one scan over every offset: a tuple closes the payload only when exactly
// 3 x width x height bytes follow it, so no claim is ever allocated for. The scan goes on past
// the first closing offset to make sure it is the only one.
#include "ks/assets/formats/map_lightmap.hpp"

#include "ks/assets/formats/map_chunk.hpp"

namespace ks::map {

std::optional<LightmapSplit> Lightmap::find_size(Bytes payload) {
    const std::uint64_t n = payload.size();
    if (n < 8) return std::nullopt;
    std::optional<LightmapSplit> found;
    for (std::uint64_t p = 0; p + 8 <= n; ++p) {
        const std::uint32_t w = le32(payload.data() + p);
        const std::uint32_t h = le32(payload.data() + p + 4);
        if (w < 1 || w > kLightmapMaxSide || h < 1 || h > kLightmapMaxSide) continue;
        if (p + 8 + 3ull * w * h != n) continue;
        if (found) return std::nullopt;  // a second closing tuple: not unique
        found = LightmapSplit{p, w, h};
    }
    return found;
}

std::optional<std::pair<std::string, std::uint64_t>> LightmapGroups::read_tag(Bytes prefix,
                                                                              std::uint64_t offset) {
    if (offset > prefix.size() || prefix.size() - offset < 4) return std::nullopt;
    const std::uint32_t len = le32(prefix.data() + offset);
    if (len > kLightmapMaxTagLength) return std::nullopt;
    const std::uint64_t start = offset + 4;
    if (prefix.size() - start < 2ull * len) return std::nullopt;
    std::vector<std::uint16_t> units(len);
    for (std::uint32_t i = 0; i < len; ++i) units[i] = le16(prefix.data() + start + 2ull * i);
    return std::pair{decode_utf16(units), start + 2ull * len};
}

std::optional<LightmapGroups> LightmapGroups::read(Bytes prefix, bool tags) {
    LightmapGroups out;
    out.has_tags = tags;
    const std::uint64_t m = prefix.size();
    std::uint64_t o = 0;
    while (o < m) {
        if (m - o < 4) return std::nullopt;
        const std::uint32_t count = le32(prefix.data() + o);
        if (count > kLightmapMaxGroupCount) return std::nullopt;
        o += 4;
        LightmapGroup group;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (m - o < 6) return std::nullopt;
            LightmapEntry e;
            for (std::size_t k = 0; k < 3; ++k) e.markers[k] = le16(prefix.data() + o + 2 * k);
            o += 6;
            if (tags) {
                auto t1 = read_tag(prefix, o);
                if (!t1) return std::nullopt;
                e.tag1 = std::move(t1->first);
                o = t1->second;
                auto t2 = read_tag(prefix, o);
                if (!t2) return std::nullopt;
                e.tag2 = std::move(t2->first);
                o = t2->second;
            }
            group.push_back(std::move(e));
        }
        out.groups.push_back(std::move(group));
    }
    return out;
}

std::optional<LightmapLevels> LightmapGroups::levels() const {
    LightmapLevels out;
    std::size_t i = 0;
    if (has_tags) {
        if (groups.empty()) return std::nullopt;
        for (const auto& e : groups[0]) out.tag_entries.push_back(&e);
        i = 1;
    }
    // Each level takes `size` groups when its first group has entries, else one (absent) group.
    auto level = [&](std::size_t size, std::optional<std::vector<const LightmapGroup*>>& into) {
        if (i >= groups.size()) return false;
        if (groups[i].empty()) {
            ++i;
            return true;
        }
        if (groups.size() - i < size) return false;
        std::vector<const LightmapGroup*> taken;
        for (std::size_t k = 0; k < size; ++k) taken.push_back(&groups[i + k]);
        into = std::move(taken);
        i += size;
        return true;
    };
    if (!level(2, out.a) || !level(3, out.b) || !level(4, out.c)) return std::nullopt;
    if (i != groups.size()) return std::nullopt;
    return out;
}

std::vector<const LightmapEntry*> LightmapGroups::label_entries() const {
    std::vector<const LightmapEntry*> out;
    if (auto lv = levels(); lv && has_tags) {
        if (!lv->tag_entries.empty()) return lv->tag_entries;
        const auto& level = lv->c ? lv->c : lv->b ? lv->b : lv->a;
        if (!level) return out;
        for (const LightmapGroup* g : *level)
            if (!g->empty()) out.push_back(&g->front());
        return out;
    }
    if (!groups.empty())
        for (const auto& e : groups.front()) out.push_back(&e);
    return out;
}

std::optional<Lightmap> Lightmap::read(std::uint32_t /*key*/, std::uint16_t version, Bytes payload) {
    auto split = find_size(payload);
    if (!split) return std::nullopt;
    Lightmap out;
    const auto p = static_cast<std::size_t>(split->prefix_size);
    out.prefix.assign(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(p));
    out.width = static_cast<std::uint16_t>(split->width);
    out.height = static_cast<std::uint16_t>(split->height);
    out.texels.assign(payload.begin() + static_cast<std::ptrdiff_t>(p + 8), payload.end());
    out.groups = LightmapGroups::read(Bytes(out.prefix), version >= 4);
    return out;
}

}  // namespace ks::map
