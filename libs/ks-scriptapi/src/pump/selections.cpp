// Small selections of the pump's tables: the unit of a scripted spawn, the units spawn nodes
// may make, and the equipment slots holding an item.
#include <cmath>

#include "ks/scriptapi/pump/pump.hpp"

namespace ks::scriptapi::pump {

namespace {

// A number list entry taken as a unit id: finite and 1..65535, truncated; none otherwise.
std::optional<std::uint16_t> unit_id_of(double v) {
    if (!std::isfinite(v) || v < 1 || v >= 65536) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

}  // namespace

std::optional<SpawnPair> spawn_unit_of(const std::vector<ScriptNode>& nodes,
                                       const std::map<std::uint32_t, NpcHome>& homes, std::uint32_t npc) {
    for (const ScriptNode& n : nodes) {
        if (n.class_name != "CGdsFigureSpawn" || n.arguments.empty()) continue;
        const double* first = std::get_if<double>(&n.arguments[0]);
        if (first == nullptr || !(*first >= 1)) continue;
        const std::uint32_t id = *first >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(*first);
        if (id != npc) continue;
        std::uint16_t unit = 0;
        if (const auto listed = n.numbers.empty() ? std::nullopt : unit_id_of(n.numbers.front())) {
            unit = *listed;
        } else {
            auto home = homes.find(npc);
            if (home == homes.end()) return std::nullopt;
            unit = home->second.unit;
        }
        if (unit == 0) return std::nullopt;
        return SpawnPair{npc, unit};
    }
    return std::nullopt;
}

std::vector<SpawnPair> spawn_pairs(const std::vector<std::uint32_t>& npcs, const std::vector<ScriptNode>& nodes,
                                   const std::map<std::uint32_t, NpcHome>& homes) {
    std::vector<SpawnPair> out;
    for (std::uint32_t npc : npcs)
        if (npc != 0)
            if (auto pair = spawn_unit_of(nodes, homes, npc)) out.push_back(*pair);
    return out;
}

std::vector<std::uint16_t> spawnable_unit_ids(const std::vector<ScriptNode>& nodes) {
    std::vector<std::uint16_t> out;
    for (const ScriptNode& n : nodes) {
        if (n.class_name != "CGdsFigureSpawn") continue;
        for (double v : n.numbers)
            if (auto unit = unit_id_of(v)) out.push_back(*unit);
    }
    return out;
}

std::vector<std::uint8_t> equipment_slots_holding(const game::FigureRecord& figure, std::uint16_t item) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t slot = 0; slot < figure.equipment.size(); ++slot)
        if (figure.equipment[slot] == item) out.push_back(slot);
    return out;
}

}  // namespace ks::scriptapi::pump
