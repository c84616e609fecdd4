// The world's construction, its small shared queries and the 17-section digest driver.
//
// The digest gives each section a fresh hasher, hashes the section's name, feeds that section's
// members in a fixed order (plain values by the feed conventions, structured values by their
// text form), and finishes it on its own, so a change in one member moves exactly the section that holds it.
// `digest_value` folds the first sixteen sections (all but the tick's outputs) into the one
// value that lockstep peers compare.
#include "ks/game/world/world.hpp"

#include <algorithm>

#include "ks/game/world/digest_feed.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

unsigned event_bit(const WorldEvent& event) {
    return std::visit(
        [](const auto& e) -> unsigned {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, event::HitPhase>) {
                return (25u + e.phase) % 64u;
            } else {
                return T::kBit;
            }
        },
        event);
}

std::uint16_t ModJobTable::register_line(std::uint16_t line, std::vector<std::uint8_t> mod_id,
                                         bool replaces_vanilla, std::optional<std::uint16_t> vanilla_job) {
    if (auto it = jobs.find(line); it != jobs.end()) return it->second;
    std::uint16_t job = 0;
    if (vanilla_job) {
        job = *vanilla_job;
    } else {
        const std::uint32_t custom = std::uint32_t{kFirstCustom} + next_custom;
        job = custom > 0xFFFF ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(custom);
        if (next_custom < 0xFFFF) ++next_custom;
    }
    jobs.insert_or_assign(line, job);
    lines.push_back(line);
    entries.insert_or_assign(line, ModJob{job, line, std::move(mod_id), replaces_vanilla, vanilla_job});
    return job;
}

World World::create(MapGrid grid, JobTable jobs) {
    World w;
    w.quad = QuadTree::build(grid, w.block_cache);
    w.grid = std::move(grid);
    w.jobs = jobs;
    w.tuning = Tuning{};
    w.engines = std::make_shared<NoEngines>();
    return w;
}

std::optional<std::uint16_t> World::figure_at(std::uint16_t x, std::uint16_t y, std::uint16_t ignore) const {
    for (const auto& [id, f] : figures) {
        if (id == ignore || f.cell.x != x || f.cell.y != y) continue;
        if (!f.removed() && !f.hidden() && !f.dead()) return id;
    }
    return std::nullopt;
}

bool World::record_map_marker(std::uint16_t party, BindPoint marker) {
    std::vector<BindPoint>& list = markers[party];
    if (std::find(list.begin(), list.end(), marker) != list.end()) return false;
    list.push_back(marker);
    return true;
}

void World::set_hold(bool on) {
    if (on) {
        if (platform == 0 || platform == 6666) ai.hold = true;
        return;
    }
    ai.hold = false;
    ai.hold_pending.clear();
}

std::optional<std::uint16_t> World::party_avatar(std::uint16_t party) const {
    for (const auto& [id, f] : figures) {
        if (f.owner == party && f.kind == 10) return id;
    }
    return std::nullopt;
}

std::uint8_t World::figure_race(const FigureRecord& f) const {
    if (f.master != 0 && (f.state_flags & figure_flags::kServed) == 0) {
        const FigureRecord* m = figure(f.master);
        if (m != nullptr && !m->removed()) return m->race;
    }
    return f.race;
}

namespace {

using digest::feed;
using digest::feed_text;

void feed_core(const World& w, DigestHasher& h) {
    feed(h, w.tick);
    feed(h, w.tuning.fingerprint());
    feed(h, w.mods);
    feed(h, w.mod_set);
    h.write_fmt("GameRng {{ a: {}, b: {}, c: {} }}", w.rng.a, w.rng.b, w.rng.c);
    h.flush();
    feed(h, w.tick_roll);
    feed_text(h, w.weather);
    feed_text(h, w.info_text);
    h.write_str("JobTable { rows: ");
    text::write(h.text_sink(), w.jobs.rows);
    h.write_text(" }");
    feed(h, w.platform);
    feed(h, w.fog_mark);
    feed(h, w.ai_mode);
    feed_text(h, w.auto_attack);
    feed(h, w.pair_table);
    feed(h, w.avatar_chase);
    feed_text(h, w.chase_anchor);
    feed_text(h, w.bind_points);
    feed_text(h, w.markers);
    feed_text(h, w.pending_cell);
    feed_text(h, w.respawns);
    feed_text(h, w.map_change);
    feed(h, w.arrival_mark);
    feed_text(h, w.arrival_cell);
    // Fed only when set, so worlds in the default mode keep the digests they had before it.
    if (w.game_mode != 0) feed(h, w.game_mode);
}

void feed_grid(const World& w, DigestHasher& h) {
    feed(h, w.grid.width());
    h.write_len(w.grid.cells().size());
    for (const GridCell& c : w.grid.cells()) {
        h.write(std::uint64_t{c.flags} | std::uint64_t{c.sector} << 16 | std::uint64_t{c.link_tile} << 32);
    }
    h.write_len(w.grid.tiles().size());
    for (const TileEntry& t : w.grid.tiles()) h.write_bytes(t);
    feed(h, w.grid.heights());
    feed(h, w.grid.point_obstacles());
    h.write_len(w.quad.nodes.size());
    for (const QuadNode& n : w.quad.nodes) {
        feed(h, n.children);
        h.write(n.parent);
        h.write(std::uint64_t{n.size} | std::uint64_t{n.cx} << 16 | std::uint64_t{n.cy} << 32 |
                std::uint64_t{n.sector} << 48);
    }
    h.write_len(w.quad.free.size());
    for (const FreeSlot& s : w.quad.free) h.write(std::uint64_t{s.index} | std::uint64_t{s.stamp} << 32);
}

void feed_figures(const World& w, DigestHasher& h) {
    h.write_len(w.figures.size());
    for (const auto& [id, f] : w.figures) {
        h.write(id);
        digest::figure_feed(h, f);
    }
    feed(h, w.figure_lists);
    feed(h, w.food_pools);
    feed_text(h, w.corpse_poses);
    // The path queue counts only while its switch is on.
    if (w.path_throttle == 1) {
        feed(h, std::uint64_t{1});
        h.write_queue(w.path_queue, [](DigestHasher& hh, std::uint16_t id) { hh.write(id); });
    }
    // The fight's bookkeeping, fed only while it holds something (a quiet world's digest stays).
    if (!w.attack_memory.empty() || !w.chase_set.empty()) {
        feed(h, w.attack_memory);
        feed(h, w.chase_set);
    }
    if (!w.attack_map.empty()) feed(h, w.attack_map);
}

void feed_buildings(const World& w, DigestHasher& h) {
    write_buildings_text(h.text_sink(), w.buildings);
    h.flush();
    h.write_len(w.portals.size());
    for (const PortalObject& p : w.portals) feed_text(h, p);
    feed_text(h, w.map_objects);
    feed(h, w.dialog_marks_off);
    h.write_len(w.value_list.size());
    for (const PlacedMarker& m : w.value_list)
        h.write(std::uint64_t{m.cell.x} | std::uint64_t{m.cell.y} << 16 | std::uint64_t{m.angle} << 32 |
                std::uint64_t{m.value} << 48);
}

void feed_players(const World& w, DigestHasher& h) {
    feed_text(h, w.party_teams);
    feed_text(h, w.battle_rules);
    feed_text(h, w.player_stats);
    feed(h, w.player_triples);
    // The world's own player members after the shared ones.
    feed_text(h, w.start_places);
    feed(h, w.start_setup_open);
    feed(h, w.in_production);
    feed(h, w.army_levels);
}

void feed_spells(const World& w, DigestHasher& h) {
    feed(h, w.dice->last_roll());
    feed_text(h, w.spell_table);
    feed_text(h, w.figure_spells);
    feed_text(h, w.recast_stamps);
    feed(h, w.spell_flags[0]);
    feed(h, w.spell_flags[1]);
    feed(h, w.spell_counter);
    feed_text(h, w.spell_links);
    feed_text(h, w.spell_marks);
    if (w.shots_on == 1) {
        feed(h, std::uint64_t{1});
        feed_text(h, w.shots);
    }
    // Arrows in flight and the shot count, fed once a shot was fired.
    if (!w.pending_hits.empty() || w.shot_counter != 0) {
        feed_text(h, w.pending_hits);
        feed(h, w.shot_counter);
    }
}

void feed_loot(const World& w, DigestHasher& h) {
    feed_text(h, w.pending_drops);
    feed(h, w.loot_pairs);
    feed(h, w.corpse_items);
    feed(h, w.stored_items);
    feed(h, w.purses);
    feed_text(h, w.inventories);
    feed(h, w.loot_links);
    feed(h, w.loot_rng);
}

void feed_xp(const World& w, DigestHasher& h) {
    feed_text(h, w.progress);
    feed(h, w.xp_pairs);
    feed(h, w.skills);
}

void feed_heroes(const World& w, DigestHasher& h) {
    feed_text(h, w.rune_boards);
    feed_text(h, w.hero_records);
    feed_text(h, w.hero_figures);
    feed_text(h, w.hero_equipment);
    feed_text(h, w.hero_spells);
}

// The event list's own feed: masks, survivors, whether a hook is installed, the queue length.
void feed_event_list(const EventList& e, DigestHasher& h) {
    feed(h, e.mask);
    feed(h, e.immediate_mask);
    feed(h, e.survivors);
    feed(h, static_cast<std::uint8_t>(e.hook ? 1 : 0));
    h.write_len(e.queued.size());
}

void feed_script(const World& w, DigestHasher& h) {
    feed_text(h, w.scheduled_dialogs);
    h.flush();
    feed_event_list(w.events, h);
    feed_text(h, w.mod_jobs.jobs);
    feed_text(h, w.mod_jobs.entries);
    h.mix(w.mod_jobs.next_custom);
    feed_text(h, w.script_marks);
}

void feed_outputs(const World& w, DigestHasher& h) {
    feed_text(h, w.combat_events);
    feed_text(h, w.events.queued);
    feed_text(h, w.loot_out);
    feed_text(h, w.trade_out);
    feed_text(h, w.xp_out);
    feed_text(h, w.hero_out);
    feed_text(h, w.rts.economy_out);
    feed_text(h, w.out_ids);
    feed_text(h, w.out_cells);
}

void feed_section(const World& w, std::size_t section, DigestHasher& h) {
    switch (section) {
        case 0:
            return feed_core(w, h);
        case 1:
            return feed_grid(w, h);
        case 2:
            return feed_figures(w, h);
        case 3:
            return feed_buildings(w, h);
        case 4:
            return w.rts.digest(h);
        case 5:
            return feed_players(w, h);
        case 6:
            return digest::ai_state_feed(h, w.ai);
        case 7:
            return feed_spells(w, h);
        case 8:
            return feed_text(h, w.visual_effects);
        case 9:
            return feed_loot(w, h);
        case 10:
            // The tick's trade output belongs to the outputs section.
            return feed_text(h, w.trade_stock);
        case 11:
            return feed_xp(w, h);
        case 12:
            return feed_heroes(w, h);
        case 13:
            return feed_text(h, w.formations);
        case 14:
            return w.visibility.digest(h);
        case 15:
            return feed_script(w, h);
        case 16:
            return feed_outputs(w, h);
        default:
            return;
    }
}

}  // namespace

std::uint64_t World::section_digest(std::size_t section) const {
    DigestHasher h;
    if (section < WorldDigest::kSections) {
        const std::string_view name = WorldDigest::kNames[section];
        h.write_bytes({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
    }
    feed_section(*this, section, h);
    return h.finish();
}

WorldDigest World::digest() const {
    WorldDigest d;
    d.tick = tick;
    for (std::size_t i = 0; i < WorldDigest::kSections; ++i) d.sections[i] = section_digest(i);
    return d;
}

std::uint64_t World::digest_value() const {
    const WorldDigest d = digest();
    // Every section but the last (the tick's outputs), folded in order.
    DigestHasher h;
    for (std::size_t i = 0; i + 1 < WorldDigest::kSections; ++i) h.write(d.sections[i]);
    return digest::fmix64(h.state());
}

}  // namespace ks::game
