// The visibility pass: every fifth tick each viewer (a party) lists what it sees with (its
// figures, its buildings, its powered monuments), hands the list to its fog map, lets the
// explored ground fade, and counts the fog maps that changed.
//
// A figure's sight follows the daylight and its race's day and night ranges; night-sight and
// blindness spells change it. Daylight follows a 14400-tick day: full day, dusk, night, dawn.
#include <set>
#include <vector>

#include "ks/game/spells/spell_lines.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/game/world/world_step.hpp"
#include "world_phases.hpp"

namespace ks::game {

std::uint32_t world::daylight(std::uint64_t tick) {
    const std::uint64_t p = (tick + 4200) % 14400;
    const std::uint64_t a = p * 65535 / 14400;
    if (a >= 13107 && a <= 52429) return 256;
    if (a < 7865 || a > 57671) return 0;
    const std::uint64_t e = p < 7201 ? a - 7864 : 57672 - a;
    return static_cast<std::uint32_t>(e * 256 / 5243);
}

namespace {

constexpr std::uint16_t kEyeFigure = 175;
constexpr std::uint16_t kEyeBuilding = 300;

// Whether a running spell of a line the test accepts holds the figure.
bool has_spell_line(const World& w, std::uint16_t figure, bool (*accepts)(std::uint16_t)) {
    auto list = w.spell_table.lists.find(figure);
    if (list == w.spell_table.lists.end()) return false;
    for (std::uint16_t key : list->second) {
        const RunningSpell* s = w.running_spell(key);
        if (s != nullptr && accepts(s->line)) return true;
    }
    return false;
}

}  // namespace

std::uint16_t World::sight_radius(std::uint16_t id, std::uint32_t day) const {
    const FigureRecord* fp = figure(id);
    if (fp == nullptr) return 0;
    const World& w = *this;
    const FigureRecord& f = *fp;
    std::uint32_t light = day;
    if (spells::light_bearing_unit(f.unit) || has_spell_line(w, id, spells::night_sight_line)) light = 256;
    std::uint16_t radius = 8;
    if (w.battle_rules) {
        if (auto row = w.battle_rules->race(f.race)) {
            radius = static_cast<std::uint8_t>(
                (std::uint32_t{row->vis_day} * light + std::uint32_t{row->vis_night} * (256 - light)) >> 8);
        }
    }
    if (has_spell_line(w, id, spells::blindness_line) && radius > 3) radius = 3;
    return radius;
}

void visibility_pass(World& w) {
    const std::uint32_t day = world::daylight(w.tick);
    std::vector<std::uint16_t> viewers;
    for (const auto& entry : w.visibility.maps) viewers.push_back(entry.first);

    // Cells of map objects whose outline record has flag bit 7: they never fade.
    std::set<Cell> spared;
    if (w.outline_tables) {
        for (const auto& [id, obj] : w.map_objects.by_id) {
            auto o = w.outline_tables->objects.find(obj.kind);
            if (o != w.outline_tables->objects.end() && (o->second.flags & 0x80) != 0)
                spared.insert(obj.cell);
        }
    }

    std::vector<Viewer> list;
    std::vector<std::uint64_t> words;
    for (std::uint16_t v : viewers) {
        list.clear();
        for (const auto& [id, f] : w.figures) {
            if (f.owner != v) continue;
            if (f.hidden() || f.dead()) {
                if (f.state_flags & figure_flags::kHasLoot)
                    list.push_back({f.cell.x, f.cell.y, 3, kEyeFigure});
                continue;
            }
            list.push_back({f.cell.x, f.cell.y, w.sight_radius(id, day), kEyeFigure});
        }
        for (const auto& [id, b] : w.buildings.by_index) {
            if (b.owner == v) list.push_back({b.cell.x, b.cell.y, 20, kEyeBuilding});
        }
        for (const auto& [id, m] : w.rts.monuments) {
            if (m.owner == v && m.power != 0) list.push_back({m.cell.x, m.cell.y, 20, kEyeBuilding});
        }
        auto it = w.visibility.maps.find(v);
        if (it == w.visibility.maps.end()) continue;
        words.clear();
        for (const Viewer& s : list) words.push_back(s.packed());
        FogMap& fog = it->second;
        const std::uint16_t width = fog.width;
        const std::vector<std::uint8_t> state = fog.state;
        const std::vector<std::uint8_t> light = fog.light;
        fog.update(w.grid, words);
        fog.fade_step(5, w.tuning.decay_period_ticks, spared);
        if (fog.width != width || fog.state != state || fog.light != light) ++w.visibility.changes;
    }
}

}  // namespace ks::game
