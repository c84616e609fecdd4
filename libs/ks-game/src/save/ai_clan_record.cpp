// The clan records of the AI chunk: their reader and writer, and the conversions between a
// record and a live clan.
#include <algorithm>

#include <fmt/format.h>

#include "ks/game/save/ai_chunk.hpp"
#include "ks/game/save/payload.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace ai_save {

namespace {

// Script goal numbers by goal (Default 0, Idle 1, Nomadic 3, ... None 9).
constexpr std::array<std::uint32_t, 9> kGoalNumbers = {0, 1, 3, 4, 5, 6, 7, 8, 9};

constexpr std::uint32_t kNoGoal = 9;
constexpr std::uint8_t kScoutMark = 5;

bool agressive_goal(std::uint32_t g) { return g == 4 || g == 7; }
bool defensive_goal(std::uint32_t g) { return g == 5 || g == 8; }

std::uint8_t cap8(std::uint32_t v) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255)); }
std::uint32_t flag32(bool b) { return b ? 1 : 0; }

// Small helpers that read into a field and stop the caller at the first failure.
#define KS_TAKE(lhs, expr)                                    \
    do {                                                      \
        auto taken_value_ = (expr);                           \
        if (!taken_value_) return tl::unexpected(taken_value_.error()); \
        lhs = *taken_value_;                                  \
    } while (0)

Result<void> read_area(AiChunkCursor& c, Area& a, std::string_view field) {
    KS_TAKE(a.min.x, c.read_u16(field));
    KS_TAKE(a.min.y, c.read_u16(field));
    KS_TAKE(a.max.x, c.read_u16(field));
    KS_TAKE(a.max.y, c.read_u16(field));
    return {};
}

Result<void> read_cell(AiChunkCursor& c, Cell& cell, std::string_view field) {
    KS_TAKE(cell.x, c.read_u16(field));
    KS_TAKE(cell.y, c.read_u16(field));
    return {};
}

void put_area(PayloadWriter& w, const Area& a) {
    w.u16(a.min.x);
    w.u16(a.min.y);
    w.u16(a.max.x);
    w.u16(a.max.y);
}

void put_cell(PayloadWriter& w, const Cell& c) {
    w.u16(c.x);
    w.u16(c.y);
}

Result<AttackRecord> read_attack(AiChunkCursor& c) {
    constexpr std::string_view f = "an Attack record";
    AttackRecord r;
    KS_TAKE(r.enemy, c.read_u8(f));
    KS_TAKE(r.word_a, c.read_u16(f));
    KS_TAKE(r.byte, c.read_u8(f));
    KS_TAKE(r.target_x, c.read_u32(f));
    KS_TAKE(r.target_y, c.read_u32(f));
    KS_TAKE(r.word_b, c.read_u32(f));
    if (auto a = read_area(c, r.area, f); !a) return tl::unexpected(a.error());
    return r;
}

Result<ScoutRecord> read_scout(AiChunkCursor& c) {
    constexpr std::string_view f = "a scout record";
    ScoutRecord r;
    KS_TAKE(r.quadrant, c.read_u32(f));
    if (auto a = read_area(c, r.area, f); !a) return tl::unexpected(a.error());
    KS_TAKE(r.returning, c.read_u32(f));
    auto visits = c.read_bytes(r.visits.size(), f);
    if (!visits) return tl::unexpected(visits.error());
    std::copy(visits->begin(), visits->end(), r.visits.begin());
    KS_TAKE(r.mark, c.read_u8(f));
    KS_TAKE(r.wait, c.read_u32(f));
    KS_TAKE(r.phase, c.read_u32(f));
    KS_TAKE(r.alarm_tick, c.read_u32(f));
    KS_TAKE(r.rng, c.read_u32(f));
    return r;
}

Result<LookoutRecord> read_lookout(AiChunkCursor& c) {
    constexpr std::string_view f = "a Lookout record";
    LookoutRecord r;
    KS_TAKE(r.returning, c.read_u32(f));
    if (auto a = read_cell(c, r.post, f); !a) return tl::unexpected(a.error());
    KS_TAKE(r.post_index, c.read_u8(f));
    KS_TAKE(r.word, c.read_u32(f));
    KS_TAKE(r.wait, c.read_u32(f));
    KS_TAKE(r.alarm_tick, c.read_u32(f));
    KS_TAKE(r.phase, c.read_u32(f));
    KS_TAKE(r.restaffed, c.read_u32(f));
    if (auto a = read_cell(c, r.sighted, f); !a) return tl::unexpected(a.error());
    KS_TAKE(r.fight, c.read_u32(f));
    KS_TAKE(r.spread, c.read_u8(f));
    return r;
}

Result<GroupRecord> read_group(AiChunkCursor& c) {
    GroupRecord g;
    KS_TAKE(g.key, c.read_u8("a group id"));
    KS_TAKE(g.state, c.read_u32("a group state"));
    KS_TAKE(g.type, c.read_u32("a group type"));
    KS_TAKE(g.member_count, c.read_u8("a member count"));
    KS_TAKE(g.result, c.read_u32("a group result"));
    KS_TAKE(g.leader, c.read_u16("a group leader"));
    KS_TAKE(g.alarm, c.read_u32("a group alarm"));
    if (auto a = read_cell(c, g.leader_cell, "a leader cell"); !a) return tl::unexpected(a.error());
    KS_TAKE(g.leader_speed, c.read_u16("a leader speed"));
    KS_TAKE(g.activity.number, c.read_u32("an activity number"));
    switch (g.activity.number) {
        case 0:
        case 1:
        case 2:
        case 6:
            break;
        case 3:
            KS_TAKE(g.activity.body, read_attack(c));
            break;
        case 4:
            KS_TAKE(g.activity.body, read_scout(c));
            break;
        case 7:
            KS_TAKE(g.activity.body, read_lookout(c));
            break;
        default:
            return tl::unexpected(chunk_error(fmt::format("group {}: activity {}", g.key, g.activity.number)));
    }
    return g;
}

Result<AgressiveBody> read_agressive_body(AiChunkCursor& c) {
    AgressiveBody b;
    KS_TAKE(b.saved_byte, c.read_u8("the Agressive words"));
    KS_TAKE(b.saved_word, c.read_u32("the Agressive words"));
    for (std::uint32_t& d : b.done) KS_TAKE(d, c.read_u32("the done flags"));
    for (Area& q : b.quadrants)
        if (auto a = read_area(c, q, "the quadrants"); !a) return tl::unexpected(a.error());
    KS_TAKE(b.scouts_since, c.read_u32("the scouts' time"));
    KS_TAKE(b.last_wave, c.read_u32("the last wave's time"));
    return b;
}

Result<DefensiveBody> read_defensive_body(AiChunkCursor& c) {
    constexpr std::string_view f = "the Defensive words";
    DefensiveBody b;
    KS_TAKE(b.saved_byte, c.read_u8(f));
    KS_TAKE(b.last_staffing, c.read_u32(f));
    KS_TAKE(b.ready_since, c.read_u32(f));
    KS_TAKE(b.last_attack, c.read_u32(f));
    if (auto a = read_cell(c, b.alarm_at, f); !a) return tl::unexpected(a.error());
    return b;
}

Result<ScriptBody> read_script_body(AiChunkCursor& c) {
    ScriptBody b;
    KS_TAKE(b.pending, c.read_u32("the pending flag"));
    std::uint32_t length = 0;
    KS_TAKE(length, c.read_u32("the queue length"));
    // Each request takes 10 bytes: a length the bytes left cannot hold is refused unread.
    if (length > c.remaining() / 10) return tl::unexpected(chunk_error(fmt::format("a queue of {} requests", length)));
    b.queue.reserve(length);
    for (std::uint32_t i = 0; i < length; ++i) {
        constexpr std::string_view f = "a queued request";
        ClanAttackRequest q;
        std::uint32_t run = 0;
        KS_TAKE(run, c.read_u32(f));
        q.run = run != 0;
        KS_TAKE(q.number, c.read_u16(f));
        if (auto a = read_cell(c, q.target, f); !a) return tl::unexpected(a.error());
        b.queue.push_back(q);
    }
    return b;
}

#undef KS_TAKE

void put_activity(PayloadWriter& w, const ActivityRecord& a) {
    w.u32(a.number);
    if (const auto* r = std::get_if<AttackRecord>(&a.body)) {
        w.u8(r->enemy);
        w.u16(r->word_a);
        w.u8(r->byte);
        w.u32(r->target_x);
        w.u32(r->target_y);
        w.u32(r->word_b);
        put_area(w, r->area);
    } else if (const auto* s = std::get_if<ScoutRecord>(&a.body)) {
        w.u32(s->quadrant);
        put_area(w, s->area);
        w.u32(s->returning);
        w.bytes(s->visits);
        w.u8(s->mark);
        w.u32(s->wait);
        w.u32(s->phase);
        w.u32(s->alarm_tick);
        w.u32(s->rng);
    } else if (const auto* l = std::get_if<LookoutRecord>(&a.body)) {
        w.u32(l->returning);
        put_cell(w, l->post);
        w.u8(l->post_index);
        w.u32(l->word);
        w.u32(l->wait);
        w.u32(l->alarm_tick);
        w.u32(l->phase);
        w.u32(l->restaffed);
        put_cell(w, l->sighted);
        w.u32(l->fight);
        w.u8(l->spread);
    }
}

}  // namespace

Result<Strategy> read_strategy(AiChunkCursor& c, std::uint8_t clan) {
    Strategy s;
    auto goal = c.read_u32("a goal number");
    if (!goal) return tl::unexpected(goal.error());
    s.goal = *goal;
    if (s.goal == 2 || s.goal > kNoGoal)
        return tl::unexpected(chunk_error(fmt::format("clan {}: goal {} is not read", clan, s.goal)));
    if (s.goal == kNoGoal) return s;
    auto pool = c.read_u8("the pool id");
    if (!pool) return tl::unexpected(pool.error());
    s.pool_id = *pool;
    auto join = c.read_u8("the join counter");
    if (!join) return tl::unexpected(join.error());
    s.join_counter = *join;
    auto trigger = c.read_u32("the first-trigger flag");
    if (!trigger) return tl::unexpected(trigger.error());
    s.first_trigger = *trigger;
    if (agressive_goal(s.goal)) {
        auto b = read_agressive_body(c);
        if (!b) return tl::unexpected(b.error());
        s.body = *b;
    } else if (defensive_goal(s.goal)) {
        auto b = read_defensive_body(c);
        if (!b) return tl::unexpected(b.error());
        s.body = *b;
    } else if (s.goal == 6) {
        auto b = read_script_body(c);
        if (!b) return tl::unexpected(b.error());
        s.body = std::move(*b);
    }
    auto count = c.read_u8("the group count");
    if (!count) return tl::unexpected(count.error());
    std::set<std::uint8_t> keys;
    for (std::uint8_t i = 0; i < *count; ++i) {
        auto g = read_group(c);
        if (!g) return tl::unexpected(g.error());
        if (!keys.insert(g->key).second) return tl::unexpected(chunk_error(fmt::format("group {} twice", g->key)));
        s.groups.push_back(std::move(*g));
    }
    return s;
}

Result<ClanRecord> read_clan_record(AiChunkCursor& c) {
    ClanRecord r;
    auto clan = c.read_u8("a clan id");
    if (!clan) return tl::unexpected(clan.error());
    r.clan = *clan;
    auto race = c.read_u8("a clan race");
    if (!race) return tl::unexpected(race.error());
    r.race = *race;
    auto flag = c.read_u32("a strategy flag");
    if (!flag) return tl::unexpected(flag.error());
    if (*flag > 1) return tl::unexpected(chunk_error(fmt::format("clan {}: strategy flag {}", r.clan, *flag)));
    if (*flag == 1) {
        auto s = read_strategy(c, r.clan);
        if (!s) return tl::unexpected(s.error());
        r.strategy = std::move(*s);
    }
    return r;
}

void write_clan_record(std::vector<std::uint8_t>& out, const ClanRecord& record) {
    PayloadWriter w;
    w.u8(record.clan);
    w.u8(record.race);
    w.u32(record.strategy ? 1 : 0);
    if (record.strategy) {
        const Strategy& s = *record.strategy;
        w.u32(s.goal);
        if (s.goal != kNoGoal) {
            w.u8(s.pool_id);
            w.u8(s.join_counter);
            w.u32(s.first_trigger);
            if (const auto* a = std::get_if<AgressiveBody>(&s.body)) {
                w.u8(a->saved_byte);
                w.u32(a->saved_word);
                for (std::uint32_t d : a->done) w.u32(d);
                for (const Area& q : a->quadrants) put_area(w, q);
                w.u32(a->scouts_since);
                w.u32(a->last_wave);
            } else if (const auto* d = std::get_if<DefensiveBody>(&s.body)) {
                w.u8(d->saved_byte);
                w.u32(d->last_staffing);
                w.u32(d->ready_since);
                w.u32(d->last_attack);
                put_cell(w, d->alarm_at);
            } else if (const auto* b = std::get_if<ScriptBody>(&s.body)) {
                w.u32(b->pending);
                w.u32(static_cast<std::uint32_t>(b->queue.size()));
                for (const ClanAttackRequest& q : b->queue) {
                    w.u32(q.run ? 1 : 0);
                    w.u16(q.number);
                    put_cell(w, q.target);
                }
            }
            const std::size_t groups = std::min<std::size_t>(s.groups.size(), 255);
            w.u8(static_cast<std::uint8_t>(groups));
            for (std::size_t i = 0; i < groups; ++i) {
                const GroupRecord& g = s.groups[i];
                w.u8(g.key);
                w.u32(g.state);
                w.u32(g.type);
                w.u8(g.member_count);
                w.u32(g.result);
                w.u16(g.leader);
                w.u32(g.alarm);
                put_cell(w, g.leader_cell);
                w.u16(g.leader_speed);
                put_activity(w, g.activity);
            }
        }
    }
    out.insert(out.end(), w.out.begin(), w.out.end());
}

GroupActivity activity_from_record(const ActivityRecord& record, bool world_rng) {
    switch (record.number) {
        case 1:
            return ai_activity::Idle{};
        case 2:
            return ai_activity::Stroll{};
        case 6:
            return ai_activity::Goto{};
        default:
            break;
    }
    if (const auto* a = std::get_if<AttackRecord>(&record.body)) {
        ai_activity::Attack out;
        out.enemy = a->enemy;
        out.target = Cell{static_cast<std::uint16_t>(a->target_x), static_cast<std::uint16_t>(a->target_y)};
        out.area = a->area;
        out.word_a = a->word_a;
        out.byte = a->byte;
        out.word_b = a->word_b;
        return out;
    }
    if (const auto* s = std::get_if<ScoutRecord>(&record.body)) {
        ScoutState st;
        st.visits = s->visits;
        st.area = s->area;
        st.alarm_tick = s->alarm_tick;
        st.wait = s->wait;
        st.rng = s->rng;
        st.quadrant = cap8(s->quadrant);
        st.phase = cap8(s->phase);
        st.returning = s->returning != 0;
        st.world_rng = world_rng;
        return ai_activity::Scout{st};
    }
    if (const auto* l = std::get_if<LookoutRecord>(&record.body)) {
        LookoutState st;
        st.alarm_tick = l->alarm_tick;
        st.post = l->post;
        st.lookout_word = l->word;
        st.wait = l->wait;
        st.sighted = l->sighted;
        st.fight = l->fight;
        st.post_index = l->post_index;
        st.spread = l->spread;
        st.phase = l->phase != 0 ? 1 : 0;
        st.restaffed = l->restaffed != 0;
        st.returning = l->returning != 0;
        return ai_activity::Lookout{st};
    }
    return ai_activity::NoActivity{};
}

ActivityRecord activity_record(const GroupActivity& activity) {
    ActivityRecord r;
    r.number = activity_code(activity);
    if (const auto* a = std::get_if<ai_activity::Attack>(&activity)) {
        r.body = AttackRecord{a->enemy, a->word_a, a->byte, a->target.x, a->target.y, a->word_b, a->area};
    } else if (const auto* s = std::get_if<ai_activity::Scout>(&activity)) {
        const ScoutState& st = s->state;
        ScoutRecord out;
        out.quadrant = st.quadrant;
        out.area = st.area;
        out.returning = flag32(st.returning);
        out.visits = st.visits;
        out.mark = kScoutMark;
        out.wait = st.wait;
        out.phase = st.phase;
        out.alarm_tick = static_cast<std::uint32_t>(st.alarm_tick);
        out.rng = st.rng;
        r.body = out;
    } else if (const auto* l = std::get_if<ai_activity::Lookout>(&activity)) {
        const LookoutState& st = l->state;
        LookoutRecord out;
        out.returning = flag32(st.returning);
        out.post = st.post;
        out.post_index = st.post_index;
        out.word = st.lookout_word;
        out.wait = st.wait;
        out.alarm_tick = static_cast<std::uint32_t>(st.alarm_tick);
        out.phase = st.phase;
        out.restaffed = flag32(st.restaffed);
        out.sighted = st.sighted;
        out.fight = st.fight;
        out.spread = st.spread;
        r.body = out;
    }
    return r;
}

}  // namespace ai_save

ai_save::ClanRecord World::clan_record(std::uint8_t clan, const ClanAi& c) const {
    using namespace ai_save;
    ClanRecord r;
    r.clan = clan;
    r.race = c.race;
    Strategy s;
    const auto goal_index = static_cast<std::size_t>(c.goal);
    s.goal = goal_index < kGoalNumbers.size() ? kGoalNumbers[goal_index] : kNoGoal;
    if (s.goal != kNoGoal) {
        s.pool_id = c.main_group;
        s.join_counter = c.join_count;
        s.first_trigger = flag32(c.configured);
        // The body follows the goal number, so that the reader finds what it expects; a state
        // of another kind (an unconfigured free goal) gives a body of zeros.
        if (agressive_goal(s.goal)) {
            AgressiveBody b;
            if (const auto* a = std::get_if<Agressive>(&c.goal_state)) {
                b.saved_byte = a->saved_byte;
                b.saved_word = a->saved_word;
                for (std::size_t i = 0; i < 4; ++i) b.done[i] = flag32(a->done[i]);
                b.quadrants = a->quadrants;
                b.scouts_since = static_cast<std::uint32_t>(a->scouts_since);
                b.last_wave = static_cast<std::uint32_t>(a->last_wave);
            }
            s.body = b;
        } else if (defensive_goal(s.goal)) {
            DefensiveBody b;
            if (const auto* d = std::get_if<Defensive>(&c.goal_state)) {
                b.saved_byte = d->saved_byte;
                b.last_staffing = static_cast<std::uint32_t>(d->last_staffing);
                b.ready_since = static_cast<std::uint32_t>(d->ready_since);
                b.last_attack = static_cast<std::uint32_t>(d->last_attack);
                b.alarm_at = d->alarm_at;
            }
            s.body = b;
        } else if (s.goal == 6) {
            ScriptBody b;
            if (const auto* q = std::get_if<ScriptGoal>(&c.goal_state)) {
                b.pending = flag32(q->pending);
                b.queue = q->queue;
            }
            s.body = std::move(b);
        }
        for (const auto& [key, g] : c.groups) {
            GroupRecord gr;
            gr.key = key;
            gr.state = g.status;
            gr.type = g.kind;
            gr.member_count = static_cast<std::uint8_t>(std::min<std::size_t>(g.members.size(), 255));
            gr.result = g.result;
            gr.leader = g.leader;
            gr.alarm = flag32(g.alarmed);
            gr.leader_cell = g.leader_cell;
            gr.leader_speed = g.leader_speed;
            gr.activity = activity_record(g.activity);
            s.groups.push_back(gr);
        }
    }
    r.strategy = std::move(s);
    return r;
}

Result<ClanAi> World::clan_from_record(std::uint8_t clan, std::uint8_t race, const ai_save::Strategy& s) const {
    using namespace ai_save;
    const std::optional<ClanGoal> goal = clan_goal_from_script(s.goal);
    if (!goal) return tl::unexpected(chunk_error(fmt::format("clan {}: goal {} is not read", clan, s.goal)));
    ClanAi c;
    c.race = race;
    c.group_size = 5;
    ClanHead head = build_clan_goal(clan, c, *goal);
    std::move(head).apply_to(c);
    if (s.goal == kNoGoal) return c;

    c.main_group = s.pool_id;
    c.join_count = s.join_counter;
    c.configured = s.first_trigger != 0;
    if (const auto* b = std::get_if<AgressiveBody>(&s.body)) {
        if (auto* a = std::get_if<Agressive>(&c.goal_state)) {
            a->saved_byte = b->saved_byte;
            a->saved_word = b->saved_word;
            for (std::size_t i = 0; i < 4; ++i) a->done[i] = b->done[i] != 0;
            a->quadrants = b->quadrants;
            a->scouts_since = b->scouts_since;
            a->last_wave = b->last_wave;
        }
    } else if (const auto* d = std::get_if<DefensiveBody>(&s.body)) {
        if (auto* st = std::get_if<Defensive>(&c.goal_state)) {
            st->saved_byte = d->saved_byte;
            st->last_staffing = d->last_staffing;
            st->ready_since = d->ready_since;
            st->last_attack = d->last_attack;
            st->alarm_at = d->alarm_at;
        }
    } else if (const auto* q = std::get_if<ScriptBody>(&s.body)) {
        if (auto* st = std::get_if<ScriptGoal>(&c.goal_state)) {
            st->pending = q->pending != 0;
            st->queue = q->queue;
        }
    }

    const auto* agressive = std::get_if<Agressive>(&c.goal_state);
    const bool world_rng = agressive != nullptr && agressive->random != 0;
    for (const GroupRecord& g : s.groups) {
        ClanGroup group;
        group.activity = activity_from_record(g.activity, world_rng);
        group.leader_cell = g.leader_cell;
        group.leader = g.leader;
        group.leader_speed = g.leader_speed;
        group.kind = cap8(g.type);
        group.limit = g.member_count;
        group.status = cap8(g.state);
        group.result = cap8(g.result);
        group.alarmed = g.alarm != 0;
        c.groups.insert_or_assign(g.key, std::move(group));
    }
    return c;
}

}  // namespace ks::game
