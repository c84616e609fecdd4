// The clan AI block's small lookups and its digest feed.
//
// The "ai" section goes in tagged parts, each opened by a tag word 0x5a01..0x5a08, so that a
// state whose parts shift (a clan moving from the pending table to the clan table, say) cannot
// feed the same words as another state. Each clan record enters twice: once as its own
// finished 64-bit value (the record hash, which covers every field through the record's text
// form) inside the clan list, and once with its members and home words in full.
#include "ks/game/world/ai_state.hpp"

#include <array>

#include "ks/game/world/digest_feed.hpp"

namespace ks::game {

namespace {

constexpr std::array<std::string_view, 9> kGoalNames = {
    "Default", "Idle", "Nomadic", "Agressive", "Defensive", "Script", "AgressiveMp", "DefensiveMp", "None"};

// Script goal numbers 0..9 to goals; 2 (stroll along) has none.
constexpr std::array<int, 10> kScriptGoals = {0, 1, -1, 2, 3, 4, 5, 6, 7, 8};

// Activity codes by activity tag.
constexpr std::array<std::uint8_t, 7> kActivityCodes = {0, 1, 2, 3, 4, 6, 7};

// The start words of a clan record's hash, one per goal-state kind.
constexpr std::array<std::uint64_t, std::variant_size_v<GoalState>> kRecordSeeds = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull};

}  // namespace

std::optional<ClanGoal> clan_goal_from_script(std::uint32_t number) {
    if (number >= kScriptGoals.size() || kScriptGoals[number] < 0) return std::nullopt;
    return static_cast<ClanGoal>(kScriptGoals[number]);
}

std::string_view clan_goal_name(ClanGoal goal) {
    const auto i = static_cast<std::size_t>(goal);
    return i < kGoalNames.size() ? kGoalNames[i] : std::string_view{"Unknown"};
}

std::uint8_t activity_code(const GroupActivity& activity) {
    return kActivityCodes[activity.index()];
}

namespace digest {

void ai_maps_feed(DigestHasher& h, const SightLists& lists) {
    for (const auto* map : {&lists.seen, &lists.second, &lists.third}) {
        h.write_map(*map, [](DigestHasher& hh, std::uint16_t figure, const std::vector<std::uint16_t>& list) {
            hh.write(figure);
            hh.write_queue(list, [](DigestHasher& hhh, std::uint16_t id) { hhh.write(id); });
        });
    }
}

void ai_counts_feed(DigestHasher& h, const ComputerSeats& seats) {
    h.write(std::uint64_t{seats.session ? 1u : 0u});
    h.write_map(seats.seats, [](DigestHasher& hh, std::uint16_t owner, const ComputerSeat& seat) {
        hh.write(owner);
        hh.write(seat.home.x);
        hh.write(seat.home.y);
        hh.write(seat.race);
        hh.write(seat.difficulty);
    });
}

std::uint64_t ai_record_hash(const ClanAi& clan) {
    DigestHasher h;
    h.mix(kRecordSeeds[clan.goal_state.index()] ^ static_cast<std::uint8_t>(clan.goal));
    h.write(clan.main_group);
    h.write(clan.group_size);
    h.write(clan.join_count);
    h.write_map(clan.groups, [](DigestHasher& hh, std::uint8_t key, const ClanGroup& g) {
        hh.write(key);
        hh.write(g.kind);
        hh.write(g.limit);
        hh.write_set(g.members, [](DigestHasher& hhh, std::uint16_t id) { hhh.write(id); });
        hh.write(g.leader_cell.x);
        hh.write(g.leader_cell.y);
        hh.write(g.leader);
        hh.write(g.leader_speed);
        hh.write(g.formation);
        hh.write(g.status);
        hh.write(g.result);
        hh.write(g.alarmed);
        feed(hh, g.activity);
    });
    feed_text(h, clan);
    return h.finish();
}

void ai_state_feed(DigestHasher& h, const AiState& ai) {
    h.write(std::uint64_t{0x5a01});
    h.write(ai.drop_clan_zero);
    h.write(ai.enabled);

    // The clan list: every clan with a record or a pending entry, once, ascending.
    h.write(std::uint64_t{0x5a02});
    std::set<std::uint8_t> ids;
    for (const auto& entry : ai.clans) ids.insert(entry.first);
    for (const auto& entry : ai.pending_clans) ids.insert(entry.first);
    h.write_len(ids.size());
    for (std::uint8_t id : ids) {
        h.write(id);
        auto clan = ai.clans.find(id);
        if (clan != ai.clans.end()) {
            h.write(clan->second.race);
            h.write(std::uint64_t{1});
            h.write(ai_record_hash(clan->second));
        } else {
            h.write(ai.pending_clans.at(id));
            h.write(std::uint64_t{0});
        }
    }

    h.write(std::uint64_t{0x5a03});
    h.write_map(ai.clans, [](DigestHasher& hh, std::uint8_t id, const ClanAi& clan) {
        hh.write(id);
        hh.write_set(clan.members, [](DigestHasher& hhh, std::uint16_t m) { hhh.write(m); });
        hh.write(clan.home.x);
        hh.write(clan.home.y);
        hh.write(clan.range);
        hh.write(clan.enemy);
    });

    h.write(std::uint64_t{0x5a04});
    feed_text(h, ai.script);
    h.write_map(ai.figure_clans, [](DigestHasher& hh, std::uint16_t figure, std::uint8_t clan) {
        hh.write(figure);
        hh.write(clan);
    });

    h.write(std::uint64_t{0x5a05});
    h.write_optional(ai.pending_request, [](DigestHasher& hh, const std::array<std::uint8_t, 3>& bytes) {
        for (std::uint8_t b : bytes) hh.write(b);
    });

    h.write(std::uint64_t{0x5a06});
    h.write_set(ai.settled, [](DigestHasher& hh, std::uint16_t id) { hh.write(id); });
    h.write(ai.rebuild);

    h.write(std::uint64_t{0x5a07});
    ai_maps_feed(h, ai.sight_lists);
    h.write(std::uint64_t{0x5a08});
    ai_counts_feed(h, ai.seats);
    // The hold only while there is one, so worlds that never hold keep the values they had.
    if (ai.hold || !ai.hold_pending.empty()) {
        h.write(std::uint64_t{0x5a09});
        h.write(ai.hold);
        h.write_queue(ai.hold_pending, [](DigestHasher& hh, std::uint16_t id) { hh.write(id); });
    }
    // The sight switch only while it is on, so worlds without it keep the values they had.
    if (ai.sight_enabled != 0) {
        h.write(std::uint64_t{0x5a0a});
        h.write(ai.sight_enabled);
    }
}

}  // namespace digest
}  // namespace ks::game
