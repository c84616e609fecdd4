// Marking in ten steps: resolve the names of slots not loaded yet, sort and dedupe the slot ids
// without a verdict, judge resident slots from their pixels and the rest by name (in parallel
// when more than one worker is available), store the verdicts, then mark the pending materials.
#include "ks/render/black_sheet/black_sheet.hpp"

#include <algorithm>
#include <set>

#include "ks/render/scene/textures.hpp"

namespace ks::render::black_sheet {

std::size_t worker_count(std::size_t items) {
    const unsigned hw = std::thread::hardware_concurrency();
    return std::max<std::size_t>(1, std::min<std::size_t>(hw == 0 ? 1 : hw, items));
}

std::uint8_t verdict_by_name(const ArtAccess& art, const NameFiles& files, std::string_view name) {
    auto it = files.find(name);
    if (it == files.end() || !it->second || !art.load_file) return 0;
    auto slot = art.load_file(*it->second);
    if (!slot) return 0;
    return art::fringe_verdict(*slot) ? 1 : 0;
}

void mark_materials(BlackSheetState& state, Scene& scene, const ArtAccess& art) {
    const auto& slots = scene.textures;
    auto unloaded = [&](std::uint64_t id) {
        return id >= slots.size() || (!slots[id].has_pixels() && slots[id].facts.opaque == 2);
    };

    NameFiles files;
    for (const auto& [material, id] : state.pending) {
        if (state.verdicts.contains(id) || !unloaded(id)) continue;
        auto name = state.slot_names.find(id);
        if (name == state.slot_names.end() || files.contains(name->second)) continue;
        files.emplace(name->second,
                      art.find_texture_file ? art.find_texture_file(name->second) : std::nullopt);
    }
    state.flag = 0;

    std::vector<std::uint64_t> ids;
    for (const auto& [material, id] : state.pending)
        if (!state.verdicts.contains(id)) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    std::vector<std::uint64_t> resident, others;
    for (auto id : ids) (unloaded(id) ? others : resident).push_back(id);

    auto judge_slot = [&](const std::uint64_t& id) -> std::uint8_t {
        if (id >= slots.size()) return 0;
        return art::fringe_verdict(slots[id]) ? 1 : 0;
    };
    std::vector<std::string> names;
    std::vector<std::uint64_t> named_ids;
    for (auto id : others)
        if (auto n = state.slot_names.find(id); n != state.slot_names.end()) {
            names.push_back(n->second);
            named_ids.push_back(id);
        }
    auto judge_name = [&](const std::string& name) -> std::uint8_t {
        return verdict_by_name(art, files, name);
    };

    auto run = [](auto span, auto judge) {
        std::vector<std::uint8_t> out;
        const std::size_t workers = worker_count(span.size());
        if (workers > 1) return judge_parallel(span, judge, (span.size() + workers - 1) / workers);
        for (const auto& item : span) out.push_back(judge(item));
        return out;
    };
    const auto resident_verdicts = run(std::span<const std::uint64_t>(resident), judge_slot);
    const auto name_verdicts = run(std::span<const std::string>(names), judge_name);

    for (std::size_t i = 0; i < resident.size(); ++i)
        state.verdicts.emplace(resident[i], resident_verdicts[i]);
    for (std::size_t i = 0; i < named_ids.size(); ++i) state.verdicts.emplace(named_ids[i], name_verdicts[i]);
    state.slot_names.clear();

    const auto pending = std::exchange(state.pending, {});
    for (const auto& [material, id] : pending) {
        auto v = state.verdicts.find(id);
        if (v == state.verdicts.end() || v->second != 1 || material >= scene.materials.size()) continue;
        Material& m = scene.materials[material];
        if (m.blend == 0) {
            m.blend = 2;
            m.black_sheet = 1;
        }
    }
}

}  // namespace ks::render::black_sheet
