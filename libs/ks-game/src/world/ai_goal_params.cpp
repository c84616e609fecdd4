// Readers of the AI script's goal tables.
//
// Every key goes through one number conversion (`AiTable::int_value`): finite numbers are
// truncated toward zero and saturated to i32, everything else counts as not given. The readers
// then apply their per-key rules: a value replaces its default only when given and non-zero,
// times are seconds times 10, and cells keep the low bits of the converted number. Lookout
// posts are ordered by the number in their key (`Lookout7` and `7` both sort as 7) with a
// stable sort, so keys of equal number keep the table's byte-wise order.
#include "ks/game/world/ai_goal_params.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace ks::game {

namespace {

constexpr std::int32_t kDefensiveGoal = 5;
constexpr std::uint8_t kDefaultEnemyClan = 28;
constexpr std::uint8_t kDefaultHomeRange = 10;
constexpr std::uint8_t kDefaultSpread = 5;

std::uint16_t low16(std::int32_t v) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(v));
}
std::uint8_t low8(std::int32_t v) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(v));
}

// Seconds to ticks in wrapping 32-bit arithmetic (a negative number gives a large value).
std::uint32_t ticks_wrapping(std::int32_t seconds) {
    return static_cast<std::uint32_t>(seconds) * 10u;
}

// Seconds to ticks for the raid parameters: saturating at the i32 range, negative -> 65535.
std::uint32_t raid_ticks(std::optional<std::int32_t> seconds, std::uint32_t fallback) {
    if (!seconds || *seconds == 0) return fallback;
    const std::int64_t t =
        std::clamp<std::int64_t>(std::int64_t{*seconds} * 10, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
    return t < 0 ? 65535u : static_cast<std::uint32_t>(t);
}

// An unsigned 32-bit decimal: an optional leading '+', then digits only, no overflow.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::vector<LookoutPost> read_posts(const AiTable& lookouts) {
    std::vector<std::pair<std::uint32_t, const AiValue*>> order;
    for (const auto& [key, value] : lookouts.entries()) order.emplace_back(lookout_order_key(key), &value);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<LookoutPost> posts;
    for (const auto& [n, value] : order) {
        if (posts.size() == Defensive::kMaxPosts) break;
        const AiTable* t = value->as_table();
        if (t == nullptr) continue;
        LookoutPost p;
        p.cell = {low16(t->int_value("x").value_or(0)), low16(t->int_value("y").value_or(0))};
        p.group_size = low8(t->int_value("Groupsize").value_or(0));
        p.unit = low16(t->int_value("UnitId").value_or(0));
        const std::int32_t spread = t->int_value("Spread").value_or(0);
        p.spread = spread == 0 ? kDefaultSpread : low8(spread);
        p.fight = t->int_value("Fight").value_or(0);
        posts.push_back(p);
    }
    return posts;
}

}  // namespace

std::uint32_t lookout_order_key(std::string_view key) {
    constexpr std::string_view kPrefix = "Lookout";
    if (key.substr(0, kPrefix.size()) == kPrefix)
        if (auto n = parse_u32(key.substr(kPrefix.size()))) return *n;
    if (auto n = parse_u32(key)) return *n;
    return std::numeric_limits<std::uint32_t>::max();
}

// ---- values and tables

AiValue AiValue::number(double v) {
    AiValue out;
    out.value_ = v;
    return out;
}

AiValue AiValue::text(std::string v) {
    AiValue out;
    out.value_ = std::move(v);
    return out;
}

AiValue AiValue::table(AiTable v) {
    AiValue out;
    out.value_ = std::make_shared<const AiTable>(std::move(v));
    return out;
}

const AiTable* AiValue::as_table() const {
    const auto* p = std::get_if<std::shared_ptr<const AiTable>>(&value_);
    return p != nullptr ? p->get() : nullptr;
}

bool operator==(const AiValue& a, const AiValue& b) {
    if (a.tag() != b.tag()) return false;
    if (const double* x = a.as_number())
        return *x == *b.as_number() || (std::isnan(*x) && std::isnan(*b.as_number()));
    if (const std::string* s = a.as_text()) return *s == *b.as_text();
    return *a.as_table() == *b.as_table();
}

AiTable& AiTable::set(std::string key, AiValue value) {
    entries_.insert_or_assign(std::move(key), std::move(value));
    return *this;
}

const AiValue* AiTable::find(std::string_view key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

const AiTable* AiTable::sub_table(std::string_view key) const {
    const AiValue* v = find(key);
    return v != nullptr ? v->as_table() : nullptr;
}

std::optional<std::int32_t> AiTable::int_value(std::string_view key) const {
    const AiValue* v = find(key);
    const double* n = v != nullptr ? v->as_number() : nullptr;
    if (n == nullptr || !std::isfinite(*n)) return std::nullopt;
    const double t = std::trunc(*n);
    if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(t);
}

Area AiTable::area() const {
    auto coord = [&](std::string_view key) {
        return static_cast<std::uint16_t>(std::clamp<std::int32_t>(int_value(key).value_or(0), 0, 65535));
    };
    const std::uint16_t x1 = coord("x1"), y1 = coord("y1"), x2 = coord("x2"), y2 = coord("y2");
    return {{std::min(x1, x2), std::min(y1, y2)}, {std::max(x1, x2), std::max(y1, y2)}};
}

// ---- the defensive camp goal

Defensive Defensive::parse(const AiTable* table, std::uint8_t goal, ClanAiRecord& clan,
                           std::uint16_t map_width) {
    Defensive d;
    d.range = {{0, 0}, {map_width, map_width}};
    clan.home = {0, 0};
    clan.home_range = kDefaultHomeRange;
    if (table == nullptr) return d;
    if (goal != kFreeDefensiveGoal && table->int_value("Goal") != kDefensiveGoal) return d;
    d.configured = true;

    auto given = [&](std::string_view key) -> std::optional<std::int32_t> {
        auto v = table->int_value(key);
        return v && *v != 0 ? v : std::nullopt;
    };
    auto wait = [&](std::string_view key, std::uint32_t& field) {
        if (auto v = given(key)) {
            const std::uint32_t ticks = ticks_wrapping(*v);
            if (ticks != 0) field = ticks;
        }
    };
    if (auto v = given("MinimalHomePointCrew")) d.min_crew = static_cast<std::uint32_t>(*v);
    wait("AlarmedWaitTime", d.alarmed_wait);
    wait("UpdateWaitTime", d.update_wait);
    wait("FirstAttackWaitTime", d.first_attack_wait);
    wait("AttackFrequency", d.attack_frequency);
    if (auto v = given("AttackGroupSize")) d.attack_size = static_cast<std::uint32_t>(*v);
    if (auto v = given("HomePointRange")) clan.home_range = low8(*v);

    if (const AiTable* r = table->sub_table("Range")) {
        const std::int32_t x1 = r->int_value("x1").value_or(0), x2 = r->int_value("x2").value_or(0);
        const std::int32_t y1 = r->int_value("y1").value_or(0), y2 = r->int_value("y2").value_or(0);
        if (x1 >= 1 && x2 >= 1 && y1 >= 1 && y2 >= 1)
            d.range = {{low16(std::min(x1, x2)), low16(std::min(y1, y2))},
                       {low16(std::max(x1, x2)), low16(std::max(y1, y2))}};
    }

    Cell home{static_cast<std::uint16_t>(map_width / 2), static_cast<std::uint16_t>(map_width / 2)};
    if (const AiTable* h = table->sub_table("HomePoint")) {
        const Cell at{low16(h->int_value("x").value_or(0)), low16(h->int_value("y").value_or(0))};
        if (at.x != 0 || at.y != 0) home = at;
    }
    clan.home = home;

    clan.enemy_clan = kDefaultEnemyClan;
    if (const AiTable* e = table->sub_table("Enemy"))
        if (auto c = e->int_value("Clan"); c && *c >= 1 && *c <= 32)
            clan.enemy_clan = static_cast<std::uint8_t>(*c);

    if (const AiTable* l = table->sub_table("Lookout")) d.posts = read_posts(*l);
    return d;
}

// ---- the computer player's raid parameters

FreeGameRaid FreeGameRaid::from_script(const AiTable* table) {
    return table == nullptr ? FreeGameRaid{} : parse(*table);
}

FreeGameRaid FreeGameRaid::parse(const AiTable& t) {
    FreeGameRaid r;
    r.min_home_crew = t.int_value("MinimalHomePointCrew").value_or(0);
    const std::int32_t max_crew = t.int_value("MaximalHomePointCrew").value_or(0);
    r.max_home_crew = max_crew == 0 ? 1 : max_crew;
    r.standby_crew = t.int_value("StandbyCrew").value_or(0);
    r.scout_group_size = t.int_value("ScoutGroupSize").value_or(0);
    r.max_scout_groups = std::max(t.int_value("MaximalNumberScoutGroups").value_or(0), 4);
    r.alarmed_wait = raid_ticks(t.int_value("AlarmedWaitTime"), 300);
    r.attack_wait = raid_ticks(t.int_value("AttackWaitTime"), 12000);
    r.attack_frequency = raid_ticks(t.int_value("AttackFrequency"), 3000);
    r.attack_group_size = t.int_value("AttackGroupSize").value_or(0);
    const std::int32_t range = t.int_value("Range").value_or(0);
    r.range = range == 0 ? 96 : range < 0 ? 65535 : static_cast<std::uint16_t>(std::min(range, 65535));
    return r;
}

}  // namespace ks::game
