// The AI chunk of a save: its cursor, the image, the trailer with the sight lists and the
// economy section, and the world's reader and writer.
//
// The reader decodes the whole chunk into a scratch state and puts it into the world only when
// every part read, so that a chunk that fails anywhere leaves the world as it was.
#include "ks/game/save/ai_chunk.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "ks/game/save/payload.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

constexpr std::string_view kTrailerMagic = "HVAI";
constexpr std::string_view kEconomyMagic = "HVEC";
constexpr std::uint16_t kTrailerVersion = 1;
constexpr std::uint16_t kEconomyVersion = 5;

KsError past_end(std::string_view field) { return ai_save::chunk_error(fmt::format("{} runs past the end", field)); }

bool starts_with_magic(std::span<const std::uint8_t> bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin(),
                                                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// What one chunk read builds before it is put into the world.
struct AiScratch {
    std::map<std::uint8_t, ClanAi> clans;
    std::map<std::uint16_t, std::uint8_t> figure_clans;
    std::map<std::uint8_t, std::uint8_t> pending_clans;
    std::set<std::uint16_t> settled;
    SightLists sight_lists;
    ComputerSeats seats;
    std::optional<std::array<std::uint8_t, 3>> pending_request;
    bool drop_clan_zero = false;
    bool rebuild = false;
    std::uint8_t mode = 0;
    std::map<std::uint16_t, std::uint8_t> party_teams;
};

template <class T>
std::uint16_t cap16(const T& container) {
    return static_cast<std::uint16_t>(std::min<std::size_t>(container.size(), 0xFFFF));
}

}  // namespace

namespace ai_save {

KsError chunk_error(std::string message) { return KsError(ErrorKind::Parse, "AI chunk: " + message); }

void write_member_set(std::vector<std::uint8_t>& out, const std::set<std::uint16_t>& members) {
    PayloadWriter w;
    const std::uint16_t n = cap16(members);
    w.u16(n);
    auto it = members.begin();
    for (std::uint16_t i = 0; i < n; ++i, ++it) w.u16(*it);
    out.insert(out.end(), w.out.begin(), w.out.end());
}

Result<ImageRecords> read_image(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t>& rest) {
    ImageRecords image;
    rest = {};
    if (bytes.empty()) return image;
    AiChunkCursor c(bytes);
    auto phase = c.read_u8("the clan count");
    if (!phase) return tl::unexpected(phase.error());
    image.tick_phase = *phase;
    auto count = c.read_u8("the clan count");
    if (!count) return tl::unexpected(count.error());
    std::set<std::uint8_t> seen;
    for (std::uint8_t i = 0; i < *count; ++i) {
        auto r = read_clan_record(c);
        if (!r) return tl::unexpected(r.error());
        if (!seen.insert(r->clan).second) return tl::unexpected(chunk_error(fmt::format("clan {} twice", r->clan)));
        image.records.push_back(std::move(*r));
    }
    rest = c.rest();
    return image;
}

std::vector<std::uint8_t> write_image(const ImageRecords& image) {
    std::vector<std::uint8_t> out;
    const std::size_t n = std::min<std::size_t>(image.records.size(), 255);
    out.push_back(image.tick_phase);
    out.push_back(static_cast<std::uint8_t>(n));
    for (std::size_t i = 0; i < n; ++i) write_clan_record(out, image.records[i]);
    return out;
}

}  // namespace ai_save

Result<std::uint8_t> AiChunkCursor::read_u8(std::string_view field) {
    if (remaining() < 1) return tl::unexpected(past_end(field));
    return bytes_[pos_++];
}

Result<std::uint16_t> AiChunkCursor::read_u16(std::string_view field) {
    if (remaining() < 2) return tl::unexpected(past_end(field));
    const auto v = static_cast<std::uint16_t>(bytes_[pos_] | bytes_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
}

Result<std::uint32_t> AiChunkCursor::read_u32(std::string_view field) {
    if (remaining() < 4) return tl::unexpected(past_end(field));
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{bytes_[pos_ + i]} << (8 * i);
    pos_ += 4;
    return v;
}

Result<std::span<const std::uint8_t>> AiChunkCursor::read_bytes(std::size_t n, std::string_view field) {
    if (remaining() < n) return tl::unexpected(past_end(field));
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
}

Result<std::set<std::uint16_t>> AiChunkCursor::read_member_set() {
    auto count = read_u16("a member list");
    if (!count) return tl::unexpected(count.error());
    // A set grows one id at a time, and only by what the bytes hold.
    std::set<std::uint16_t> out;
    for (std::uint16_t i = 0; i < *count; ++i) {
        auto id = read_u16("a member list");
        if (!id) return tl::unexpected(id.error());
        out.insert(*id);
    }
    return out;
}

Result<std::vector<std::uint16_t>> AiChunkCursor::read_sight_list() {
    auto count = read_u16("a sight list length");
    if (!count) return tl::unexpected(count.error());
    if (*count > remaining() / 2)
        return tl::unexpected(ai_save::chunk_error(fmt::format("a sight list of {} entries", *count)));
    std::vector<std::uint16_t> out;
    out.reserve(*count);
    for (std::uint16_t i = 0; i < *count; ++i) {
        auto id = read_u16("a sight list entry");
        if (!id) return tl::unexpected(id.error());
        out.push_back(*id);
    }
    return out;
}

namespace {

#define KS_AI_TAKE(lhs, expr)                                           \
    do {                                                                \
        auto taken_value_ = (expr);                                     \
        if (!taken_value_) return tl::unexpected(taken_value_.error()); \
        lhs = *taken_value_;                                            \
    } while (0)

struct GroupExtra {
    std::uint8_t limit = 0;
    std::set<std::uint16_t> members;
    std::uint8_t tag = 0;
    GroupActivity activity;
};

Result<GroupExtra> read_group_extra(AiChunkCursor& c, std::uint8_t& key) {
    GroupExtra g;
    KS_AI_TAKE(key, c.read_u8("a group id"));
    KS_AI_TAKE(g.limit, c.read_u8("a group size"));
    KS_AI_TAKE(g.members, c.read_member_set());
    KS_AI_TAKE(g.tag, c.read_u8("an activity tag"));
    if (g.tag == 1) {
        ai_activity::Idle idle;
        KS_AI_TAKE(idle.counter, c.read_u8("an idle counter"));
        g.activity = idle;
    } else if (g.tag == 2) {
        ai_activity::Stroll stroll;
        KS_AI_TAKE(stroll.target.x, c.read_u16("a stroll"));
        KS_AI_TAKE(stroll.target.y, c.read_u16("a stroll"));
        std::uint32_t mx = 0;
        std::uint32_t my = 0;
        KS_AI_TAKE(mx, c.read_u32("a stroll"));
        KS_AI_TAKE(my, c.read_u32("a stroll"));
        stroll.momentum = {static_cast<std::int32_t>(mx), static_cast<std::int32_t>(my)};
        g.activity = stroll;
    } else if (g.tag == 6) {
        ai_activity::Goto go;
        KS_AI_TAKE(go.target.x, c.read_u16("a goto"));
        KS_AI_TAKE(go.target.y, c.read_u16("a goto"));
        g.activity = go;
    }
    return g;
}

// One clan extra of the trailer, applied to the clan the image made.
Result<void> read_clan_extra(AiChunkCursor& c, AiScratch& s) {
    std::uint8_t clan = 0;
    KS_AI_TAKE(clan, c.read_u8("a clan id"));
    std::set<std::uint16_t> members;
    KS_AI_TAKE(members, c.read_member_set());
    std::uint8_t group_size = 0;
    KS_AI_TAKE(group_size, c.read_u8("a group size"));
    std::uint8_t ready = 0;
    KS_AI_TAKE(ready, c.read_u8("a ready flag"));
    std::uint8_t group_count = 0;
    KS_AI_TAKE(group_count, c.read_u8("a group count"));
    std::map<std::uint8_t, GroupExtra> extras;
    for (std::uint8_t i = 0; i < group_count; ++i) {
        std::uint8_t key = 0;
        auto g = read_group_extra(c, key);
        if (!g) return tl::unexpected(g.error());
        extras.insert_or_assign(key, std::move(*g));
    }

    auto it = s.clans.find(clan);
    if (it == s.clans.end())
        return tl::unexpected(ai_save::chunk_error(fmt::format("the trailer names clan {}, the image does not", clan)));
    ClanAi& record = it->second;
    for (std::uint16_t m : members) s.figure_clans.insert_or_assign(m, clan);
    record.members = std::move(members);
    record.group_size = group_size;
    if (auto* a = std::get_if<Agressive>(&record.goal_state)) a->ready = ready != 0;
    for (auto& [key, extra] : extras) {
        auto g = record.groups.find(key);
        if (g == record.groups.end())
            return tl::unexpected(ai_save::chunk_error(
                fmt::format("the trailer names group {} of clan {}, the image does not", key, clan)));
        ClanGroup& group = g->second;
        group.limit = extra.limit;
        group.members = std::move(extra.members);
        const bool carries = extra.tag == 1 || extra.tag == 2 || extra.tag == 6;
        if (carries && group.activity.index() == extra.activity.index()) group.activity = extra.activity;
    }
    return {};
}

Result<void> read_sight_lists(AiChunkCursor& c, AiScratch& s) {
    std::uint16_t count = 0;
    KS_AI_TAKE(count, c.read_u16("the sight lists"));
    if (count > c.remaining() / 6)
        return tl::unexpected(ai_save::chunk_error(fmt::format("{} sight-list figures", count)));
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t figure = 0;
        KS_AI_TAKE(figure, c.read_u16("a sight-list figure"));
        auto first = c.read_sight_list();
        if (!first) return tl::unexpected(first.error());
        auto second = c.read_sight_list();
        if (!second) return tl::unexpected(second.error());
        s.sight_lists.set_seen(figure, std::move(*first));
        s.sight_lists.set_second(figure, std::move(*second));
    }
    return {};
}

Result<void> read_economy(AiChunkCursor& c, AiScratch& s) {
    std::uint16_t version = 0;
    KS_AI_TAKE(version, c.read_u16("the economy version"));
    if (version < 1 || version > kEconomyVersion)
        return tl::unexpected(ai_save::chunk_error(fmt::format("economy section version {}", version)));
    std::uint8_t session = 1;
    if (version >= 2) KS_AI_TAKE(session, c.read_u8("the economy session"));
    std::uint8_t mode = 0;
    if (version >= 4) KS_AI_TAKE(mode, c.read_u8("the economy difficulty"));
    std::uint16_t count = 0;
    KS_AI_TAKE(count, c.read_u16("the economy players"));
    const std::size_t entry = version == 1 ? 10 : version == 2 ? 11 : 8;
    if (count > c.remaining() / entry)
        return tl::unexpected(ai_save::chunk_error(fmt::format("{} economy players", count)));
    std::map<std::uint16_t, ComputerSeat> seats;
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t owner = 0;
        ComputerSeat seat;
        KS_AI_TAKE(owner, c.read_u16("an economy owner"));
        if (version == 2)
            if (auto skip = c.read_u8("an economy mode"); !skip) return tl::unexpected(skip.error());
        KS_AI_TAKE(seat.race, c.read_u8("an economy race"));
        KS_AI_TAKE(seat.home.x, c.read_u16("an economy home"));
        KS_AI_TAKE(seat.home.y, c.read_u16("an economy home"));
        if (version <= 2) {
            // The monument, army target and claim walk of the early versions are read and dropped.
            if (auto skip = c.read_u16("an economy monument"); !skip) return tl::unexpected(skip.error());
            if (auto skip = c.read_u8("an economy army target"); !skip) return tl::unexpected(skip.error());
            if (auto skip = c.read_u8("an economy claim walk"); !skip) return tl::unexpected(skip.error());
            seat.difficulty = 1;
        } else {
            KS_AI_TAKE(seat.difficulty, c.read_u8("a computer level"));
            seat.difficulty = std::min<std::uint8_t>(seat.difficulty, 3);
        }
        seats.insert_or_assign(owner, seat);
    }
    s.seats.seats = std::move(seats);
    s.seats.session = session != 0;
    s.mode = mode;
    if (version >= 5) {
        std::uint16_t teams = 0;
        KS_AI_TAKE(teams, c.read_u16("the clan count"));
        if (teams > c.remaining() / 3) return tl::unexpected(ai_save::chunk_error(fmt::format("{} player clans", teams)));
        for (std::uint16_t i = 0; i < teams; ++i) {
            std::uint16_t party = 0;
            std::uint8_t team = 0;
            KS_AI_TAKE(party, c.read_u16("a clan owner"));
            KS_AI_TAKE(team, c.read_u8("a clan byte"));
            s.party_teams.insert_or_assign(party, team);
        }
    }
    return {};
}

// The trailer after its magic.
Result<void> read_trailer(const World& world, AiChunkCursor& c, AiScratch& s) {
    std::uint16_t version = 0;
    KS_AI_TAKE(version, c.read_u16("the trailer version"));
    if (version != kTrailerVersion)
        return tl::unexpected(ai_save::chunk_error(fmt::format("trailer version {}", version)));
    std::uint8_t flag = 0;
    KS_AI_TAKE(flag, c.read_u8("the trailer"));
    s.drop_clan_zero = flag != 0;
    KS_AI_TAKE(flag, c.read_u8("the trailer"));
    s.rebuild = flag != 0;
    KS_AI_TAKE(flag, c.read_u8("the trailer"));
    if (flag != 0) {
        std::array<std::uint8_t, 3> request{};
        for (std::uint8_t& b : request) KS_AI_TAKE(b, c.read_u8("the trailer"));
        s.pending_request = request;
    }
    std::uint16_t settled = 0;
    KS_AI_TAKE(settled, c.read_u16("the settled figures"));
    for (std::uint16_t i = 0; i < settled; ++i) {
        std::uint16_t id = 0;
        KS_AI_TAKE(id, c.read_u16("the settled figures"));
        s.settled.insert(id);
    }
    KS_AI_TAKE(flag, c.read_u8("the trailer"));
    if (flag != 0) {
        auto record = ai_save::read_clan_record(c);
        if (!record) return tl::unexpected(record.error());
        if (record->strategy) {
            auto clan = world.clan_from_record(0, record->race, *record->strategy);
            if (!clan) return tl::unexpected(clan.error());
            s.clans.insert_or_assign(0, std::move(*clan));
        }
    }
    std::uint8_t extras = 0;
    KS_AI_TAKE(extras, c.read_u8("the clan list"));
    for (std::uint8_t i = 0; i < extras; ++i) {
        if (auto r = read_clan_extra(c, s); !r) return r;
    }
    if (c.remaining() < 2) return {};
    if (auto r = read_sight_lists(c, s); !r) return r;
    if (!starts_with_magic(c.rest(), kEconomyMagic)) return {};
    (void)c.read_bytes(kEconomyMagic.size(), "the economy section");
    if (auto r = read_economy(c, s); !r) return r;
    if (world.platform != 0) {
        s.seats = ComputerSeats{};
        s.party_teams.clear();
        s.mode = 0;
    }
    return {};
}

#undef KS_AI_TAKE

}  // namespace

ai_save::ImageRecords World::ai_image_records() const {
    ai_save::ImageRecords image;
    image.tick_phase = tick == 0 ? 0 : static_cast<std::uint8_t>((tick - 1) % 10 + 1);
    std::set<std::uint8_t> numbers;
    for (const auto& [clan, record] : ai.clans) numbers.insert(clan);
    for (const auto& [clan, race] : ai.pending_clans) numbers.insert(clan);
    numbers.erase(0);
    for (std::uint8_t clan : numbers) {
        if (auto it = ai.clans.find(clan); it != ai.clans.end()) {
            image.records.push_back(clan_record(clan, it->second));
        } else {
            image.records.push_back(ai_save::ClanRecord{clan, ai.pending_clans.at(clan), std::nullopt});
        }
    }
    return image;
}

std::vector<std::uint8_t> World::ai_save_chunk() const {
    std::vector<std::uint8_t> out = ai_save::write_image(ai_image_records());
    PayloadWriter w;
    w.bytes({reinterpret_cast<const std::uint8_t*>(kTrailerMagic.data()), kTrailerMagic.size()});
    w.u16(kTrailerVersion);
    w.u8(ai.drop_clan_zero ? 1 : 0);
    w.u8(ai.rebuild ? 1 : 0);
    w.u8(ai.pending_request ? 1 : 0);
    if (ai.pending_request) w.bytes(*ai.pending_request);
    const std::uint16_t settled = cap16(ai.settled);
    w.u16(settled);
    auto id = ai.settled.begin();
    for (std::uint16_t i = 0; i < settled; ++i, ++id) w.u16(*id);
    out.insert(out.end(), w.out.begin(), w.out.end());
    w.out.clear();

    if (auto zero = ai.clans.find(0); zero != ai.clans.end()) {
        out.push_back(1);
        ai_save::write_clan_record(out, clan_record(0, zero->second));
    } else {
        out.push_back(0);
    }

    const std::size_t clans = std::min<std::size_t>(ai.clans.size(), 255);
    out.push_back(static_cast<std::uint8_t>(clans));
    auto clan_it = ai.clans.begin();
    for (std::size_t i = 0; i < clans; ++i, ++clan_it) {
        const auto& [clan, record] = *clan_it;
        out.push_back(clan);
        ai_save::write_member_set(out, record.members);
        out.push_back(record.group_size);
        const auto* agressive = std::get_if<Agressive>(&record.goal_state);
        out.push_back(agressive != nullptr && agressive->ready ? 1 : 0);
        const std::size_t groups = std::min<std::size_t>(record.groups.size(), 255);
        out.push_back(static_cast<std::uint8_t>(groups));
        auto group_it = record.groups.begin();
        for (std::size_t k = 0; k < groups; ++k, ++group_it) {
            const auto& [key, group] = *group_it;
            out.push_back(key);
            out.push_back(group.limit);
            ai_save::write_member_set(out, group.members);
            if (const auto* idle = std::get_if<ai_activity::Idle>(&group.activity)) {
                w.u8(1);
                w.u8(idle->counter);
            } else if (const auto* stroll = std::get_if<ai_activity::Stroll>(&group.activity)) {
                w.u8(2);
                w.u16(stroll->target.x);
                w.u16(stroll->target.y);
                w.i32(stroll->momentum.first);
                w.i32(stroll->momentum.second);
            } else if (const auto* go = std::get_if<ai_activity::Goto>(&group.activity)) {
                w.u8(6);
                w.u16(go->target.x);
                w.u16(go->target.y);
            } else {
                w.u8(0);
            }
            out.insert(out.end(), w.out.begin(), w.out.end());
            w.out.clear();
        }
    }

    // Sight lists: every figure with a first or a second list, ascending.
    const SightLists& lists = ai.sight_lists;
    std::set<std::uint16_t> figures;
    for (const auto& [figure, list] : lists.seen) figures.insert(figure);
    for (const auto& [figure, list] : lists.second) figures.insert(figure);
    const std::uint16_t shown = cap16(figures);
    w.u16(shown);
    auto put_list = [&w](const std::map<std::uint16_t, std::vector<std::uint16_t>>& table, std::uint16_t figure) {
        auto it = table.find(figure);
        if (it == table.end()) {
            w.u16(0);
            return;
        }
        const std::uint16_t n = cap16(it->second);
        w.u16(n);
        for (std::uint16_t i = 0; i < n; ++i) w.u16(it->second[i]);
    };
    auto figure_it = figures.begin();
    for (std::uint16_t i = 0; i < shown; ++i, ++figure_it) {
        w.u16(*figure_it);
        put_list(lists.seen, *figure_it);
        put_list(lists.second, *figure_it);
    }

    w.bytes({reinterpret_cast<const std::uint8_t*>(kEconomyMagic.data()), kEconomyMagic.size()});
    w.u16(kEconomyVersion);
    w.u8(ai.seats.session ? 1 : 0);
    w.u8(ai_mode);
    const std::uint16_t seats = cap16(ai.seats.seats);
    w.u16(seats);
    auto seat_it = ai.seats.seats.begin();
    for (std::uint16_t i = 0; i < seats; ++i, ++seat_it) {
        w.u16(seat_it->first);
        w.u8(seat_it->second.race);
        w.u16(seat_it->second.home.x);
        w.u16(seat_it->second.home.y);
        w.u8(seat_it->second.difficulty);
    }
    const std::uint16_t teams = cap16(party_teams);
    w.u16(teams);
    auto team_it = party_teams.begin();
    for (std::uint16_t i = 0; i < teams; ++i, ++team_it) {
        w.u16(team_it->first);
        w.u8(team_it->second);
    }
    out.insert(out.end(), w.out.begin(), w.out.end());
    return out;
}

Result<void> World::load_ai_chunk(std::span<const std::uint8_t> bytes) {
    std::span<const std::uint8_t> rest;
    auto image = ai_save::read_image(bytes, rest);
    if (!image) return tl::unexpected(image.error());

    AiScratch s;
    s.party_teams = party_teams;
    for (const ai_save::ClanRecord& r : image->records) {
        if (!r.strategy) {
            s.pending_clans.insert_or_assign(r.clan, r.race);
            continue;
        }
        auto clan = clan_from_record(r.clan, r.race, *r.strategy);
        if (!clan) return tl::unexpected(clan.error());
        s.clans.insert_or_assign(r.clan, std::move(*clan));
    }

    if (!starts_with_magic(rest, kTrailerMagic)) {
        s.drop_clan_zero = true;
        s.rebuild = true;
    } else {
        AiChunkCursor c(rest, kTrailerMagic.size());
        if (auto r = read_trailer(*this, c, s); !r) return r;
    }

    // Every part read: the scratch state replaces the world's (script, switch, sight switch and
    // hold stay as they are).
    ai.clans = std::move(s.clans);
    ai.figure_clans = std::move(s.figure_clans);
    ai.pending_clans = std::move(s.pending_clans);
    ai.settled = std::move(s.settled);
    ai.sight_lists = std::move(s.sight_lists);
    ai.seats = std::move(s.seats);
    ai.pending_request = s.pending_request;
    ai.drop_clan_zero = s.drop_clan_zero;
    ai.rebuild = s.rebuild;
    ai_mode = s.mode;
    party_teams = std::move(s.party_teams);
    return {};
}

}  // namespace ks::game
