// The RTS state of a new world, the rune-power lookup, and the RTS section of the digest.
//
// A new state holds the map's objects and one monument per special object; everything else the
// economy fills as the game runs. The digest feeds the members in a fixed order that peers
// share: most as their diagnostic text followed by a flush, two counters as plain words, and
// two members only when they are set (so that a world that never touches them hashes as one
// whose economy predates them).
#include <memory>

#include "ks/game/data/engine_ids.hpp"
#include "ks/game/world/digest.hpp"
#include "ks/game/world/digest_feed.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

RtsState RtsState::from_map(const MapFile& map, std::shared_ptr<const EngineIdMap> engine_ids,
                            std::shared_ptr<const void> builder_data, std::uint16_t monument_timer,
                            const MapPlacementChunks& chunks) {
    static const std::map<std::uint16_t, std::uint16_t> kNoAmounts;
    RtsState rts;
    rts.resources = MapObjects::from_map(map, engine_ids ? engine_ids->object_resources : kNoAmounts, chunks);
    for (const SpecialObject& s : rts.resources.specials) {
        Monument m;
        m.object = s.id;
        m.kind = s.kind;
        m.cell = s.cell;
        m.angle = s.angle;
        m.capacity = s.capacity;
        m.timer = monument_timer;
        rts.monuments.insert_or_assign(s.id, std::move(m));
    }
    rts.engine_ids = std::move(engine_ids);
    rts.builder_data = std::move(builder_data);
    return rts;
}

std::pair<std::uint32_t, std::uint32_t> rune_power(const RtsState& rts, std::uint16_t party) {
    auto it = rts.rune_power.find(party);
    return it == rts.rune_power.end() ? std::pair<std::uint32_t, std::uint32_t>{10000, 10000} : it->second;
}

void RtsState::digest(DigestHasher& h) const {
    using digest::feed_text;
    h.flush();
    feed_text(h, owner_stocks);
    feed_text(h, building_queues);
    feed_text(h, resources);
    feed_text(h, monuments);
    feed_text(h, building_bytes);
    feed_text(h, building_links);
    if (top_up_hold != 0) feed_text(h, std::string_view("top_up_hold"));
    feed_text(h, building_records);
    feed_text(h, load_reservations);
    feed_text(h, workers);
    feed_text(h, production_off);
    feed_text(h, production_lists);
    if (!top_up_exempt.empty()) feed_text(h, top_up_exempt);
    feed_text(h, rune_power);
    feed_text(h, slot_marks);
    feed_text(h, seat_marks);
    h.write(economy_flag);
    feed_text(h, claimed_resources);
    feed_text(h, closed_buildings);
    feed_text(h, job_target_figures);
    feed_text(h, food_left);
    feed_text(h, target_figures);
    feed_text(h, building_data);
    feed_text(h, party_bytes);
    feed_text(h, claimed_cells);
    feed_text(h, removal_ticks);
    h.write(economy_counter);
    feed_text(h, party_upgrades);
    feed_text(h, upgrades);
    feed_text(h, site_queues);
}

}  // namespace ks::game
