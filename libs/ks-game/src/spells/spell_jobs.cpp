// The fixed spell job table, built once on first use.
#include "ks/game/spells/spell_jobs.hpp"

#include <initializer_list>

namespace ks::game {

namespace {

using Table = std::array<std::optional<SpellJobParams>, SpellJob::kBuiltInJobs>;

SpellJobParams of_kind(std::uint32_t kind) {
    SpellJobParams p;
    p.kind = kind;
    return p;
}

void put(Table& t, std::initializer_list<std::uint16_t> jobs, const SpellJobParams& p) {
    for (std::uint16_t j : jobs) t[j] = p;
}

// Kind 13: a stat buff. `stats` are (stat, charisma-scaled, Params index, variable).
SpellJobParams stat_buff(std::uint32_t resist_value, bool resist, bool negative, std::uint8_t first,
                         std::optional<std::uint8_t> second, bool stacking, bool add, std::uint8_t relation,
                         std::vector<StatEntry> stats) {
    SpellJobParams p = of_kind(13);
    p.resist_check = resist ? 1 : 0;
    p.status.resisted_value = resist_value;
    p.negative = negative ? 1 : 0;
    p.product_duration = second ? 1 : 0;
    p.first_duration = first;
    p.second_duration = second.value_or(0);
    p.stacking_check = stacking ? 1 : 0;
    p.add_countdown = add ? 1 : 0;
    p.relation_step = relation;
    p.stats = std::move(stats);
    return p;
}

// Kind 14: an area buff with duration index 2, radius index 0 and amount index 1 by default.
SpellJobParams area_buff(bool negative, bool allies_only, std::vector<std::uint64_t> stats) {
    SpellJobParams p = of_kind(14);
    p.negative = negative ? 1 : 0;
    p.resist_per_figure = negative ? 1 : 0;
    p.allies_only = allies_only ? 1 : 0;
    p.stat_list = std::move(stats);
    p.amount_index = 1;
    p.radius_index = 0;
    p.duration_index = 2;
    return p;
}

// Kind 20: a timed status.
SpellJobParams timed_status(StatusDescriptor d, bool resist) {
    SpellJobParams p = of_kind(20);
    p.resist_check = resist ? 1 : 0;
    p.status = d;
    return p;
}

SpellJobParams bytes_kind(std::uint32_t kind, std::array<std::uint8_t, 8> b = {}) {
    SpellJobParams p = of_kind(kind);
    p.bytes = b;
    return p;
}

Table build_table() {
    Table t;
    // Kind 0: the hold-like timed status with a shown visual.
    {
        StatusDescriptor d;
        d.visual_override = 1;
        d.visual_effect = 3;
        d.visual_value = 150;
        d.status_mask = 0x20;
        d.first_duration = 0;
        d.spell_flags = 0x02;
        SpellJobParams p = of_kind(0);
        p.status = d;
        put(t, {109, 111, 112, 113, 114, 115, 160}, p);
        p.status.first_duration = 1;
        put(t, {159, 166}, p);
    }
    put(t, {0}, of_kind(2));
    // Kind 3: direct damage.
    {
        SpellJobParams p = of_kind(3);
        p.relation_when_resisted = 1;
        put(t, {3, 128}, p);
        p.job_rule = 1;
        put(t, {14, 119}, p);
        p.life_drain = 1;
        put(t, {20, 102}, p);
        put(t, {50}, of_kind(3));
        SpellJobParams shock = of_kind(3);
        shock.shock_curve = 1;
        shock.job_rule = 1;
        shock.relation_when_resisted = 1;
        put(t, {66}, shock);
        SpellJobParams self = of_kind(3);
        self.job_rule = 1;
        self.relation_when_resisted = 1;
        self.self_damage = 1;
        self.self_damage_index = 1;
        put(t, {77}, self);
    }
    // Kind 4: burning.
    {
        SpellJobParams p = of_kind(4);
        p.first_visual = 10;
        p.first_hit_index = 0;
        p.tick_damage_index = 1;
        p.runs_index = 2;
        p.interval_index = 3;
        p.inclusive_runs = 1;
        put(t, {1, 103}, p);
        SpellJobParams q = of_kind(4);
        q.first_visual = 15;
        q.first_hit_index = 0;
        q.tick_damage_index = 0;
        q.runs_index = 2;
        q.interval_index = 1;
        q.living_caster = 1;
        put(t, {4}, q);
    }
    put(t, {8, 98}, of_kind(5));
    put(t, {126, 127}, of_kind(6));
    // Kind 7: heals.
    {
        SpellJobParams p = of_kind(7);
        put(t, {2}, p);
        p.self_sacrifice = 1;
        put(t, {81}, p);
        p.self_sacrifice = 0;
        p.amount_mode = 1;
        put(t, {97}, p);
        p.amount_mode = 2;
        put(t, {143}, p);
    }
    put(t, {38}, of_kind(8));
    put(t, {39}, of_kind(9));
    put(t, {48}, of_kind(10));
    put(t, {60}, of_kind(12));
    {
        SpellJobParams p = of_kind(11);
        put(t, {59, 130}, p);
        p.mode = 1;
        put(t, {58}, p);
        p.mode = 2;
        put(t, {146}, p);
    }
    // Kind 13: stat buffs.
    {
        auto plain = [](std::uint64_t stat, std::uint8_t index) { return StatEntry{stat, 0, index, 0}; };
        auto scaled = [](std::uint64_t stat, std::uint8_t index, std::uint8_t var) {
            return StatEntry{stat, 1, index, var};
        };
        put(t, {11}, stat_buff(10, true, true, 1, std::nullopt, true, true, 1, {plain(14, 0)}));
        put(t, {13}, stat_buff(25, true, true, 0, 1, true, false, 2, {plain(0, 2)}));
        const std::pair<std::uint16_t, std::uint64_t> curses[] = {{29, 1}, {31, 8}, {74, 7}, {75, 15}, {76, 3}};
        for (auto [job, stat] : curses)
            put(t, {job}, stat_buff(10, true, true, 1, std::nullopt, true, true, 1, {plain(stat, 0)}));
        const std::pair<std::uint16_t, std::uint64_t> wards[] = {{32, 13}, {87, 11}, {88, 10}};
        for (auto [job, stat] : wards)
            put(t, {job}, stat_buff(25, true, true, 1, std::nullopt, true, true, 2, {plain(stat, 0)}));
        const std::pair<std::uint16_t, std::uint64_t> blessings[] = {{40, 14}, {43, 1}, {45, 8},
                                                                      {78, 7},  {79, 15}, {80, 3}};
        for (auto [job, stat] : blessings)
            put(t, {job}, stat_buff(0, false, false, 1, std::nullopt, true, true, 0, {scaled(stat, 0, 10)}));
        put(t, {47}, stat_buff(0, false, false, 1, std::nullopt, false, false, 0, {plain(0, 0)}));
        put(t, {56, 57}, stat_buff(0, false, false, 1, std::nullopt, true, true, 0, {plain(9, 0)}));
        put(t, {89}, stat_buff(0, false, false, 1, std::nullopt, true, true, 0, {plain(2, 0)}));
        put(t, {90},
            stat_buff(0, false, false, 1, std::nullopt, true, true, 0, {scaled(5, 0, 10), scaled(9, 0, 39)}));
        put(t, {131}, stat_buff(0, false, false, 1, std::nullopt, false, true, 0, {plain(10, 0)}));
        put(t, {145}, stat_buff(0, false, false, 4, std::nullopt, true, true, 0,
                                {scaled(3, 0, 10), scaled(1, 1, 39), scaled(15, 2, 43), scaled(14, 3, 44)}));
    }
    // Kind 14: area buffs.
    {
        SpellJobParams armour = area_buff(true, false, {0});
        armour.own_visual = 1;
        armour.visual_value = 10;
        put(t, {21}, armour);
        put(t, {33}, area_buff(true, false, {14}));
        put(t, {34}, area_buff(true, false, {1}));
        put(t, {35}, area_buff(true, false, {8}));
        put(t, {36}, area_buff(true, false, {1, 3, 7, 8, 15, 14}));
        put(t, {41}, area_buff(false, true, {14}));
        put(t, {44}, area_buff(false, true, {1}));
        put(t, {46}, area_buff(false, true, {8}));
        SpellJobParams black = area_buff(true, false, {13});
        black.radius_index = 2;
        black.duration_index = 0;
        put(t, {148}, black);
    }
    {
        SpellJobParams p = of_kind(15);
        put(t, {27}, p);
        p.mode = 1;
        put(t, {92}, p);
        p.mode = 2;
        put(t, {71, 129}, p);
    }
    put(t, {64}, of_kind(16));
    put(t, {86, 120}, of_kind(19));
    put(t, {12}, of_kind(21));
    put(t, {42}, of_kind(22));
    put(t, {51}, of_kind(23));
    {
        auto rain = [](std::uint16_t fall, std::uint16_t land, std::uint8_t hit) {
            SpellJobParams p = of_kind(17);
            p.fall_visual = fall;
            p.landing_visual = land;
            p.hit_flag = hit;
            return p;
        };
        put(t, {65}, rain(13, 14, 0));
        put(t, {67}, rain(15, 16, 0));
        put(t, {68}, rain(17, 18, 1));
        SpellJobParams sub = of_kind(18);
        sub.sub_spell_index = 4;
        put(t, {17}, sub);
        sub.sub_spell_index = 0;
        put(t, {136, 137}, sub);
    }
    // Kind 20: timed status.
    {
        auto desc = [](std::uint32_t mask, std::uint8_t first, std::uint8_t flags) {
            StatusDescriptor d;
            d.status_mask = mask;
            d.first_duration = first;
            d.spell_flags = flags;
            return d;
        };
        StatusDescriptor d = desc(0x60, 0, 0x06);
        d.stacking_check = 1;
        d.add_countdown = 1;
        put(t, {6, 19}, timed_status(d, false));
        d.add_countdown = 0;
        put(t, {18, 161}, timed_status(d, false));
        StatusDescriptor take = desc(0x40, 0, 0x04);
        take.resisted_value = 10;
        take.add_countdown = 1;
        take.relation_first = 1;
        put(t, {7}, timed_status(take, true));
        StatusDescriptor take37 = take;
        take37.stacking_check = 1;
        put(t, {37}, timed_status(take37, true));
        StatusDescriptor leveled = take;
        leveled.level_test = 1;
        leveled.level_index = 1;
        put(t, {117}, timed_status(leveled, true));
        StatusDescriptor trance = desc(0x100, 0, 0x01);
        trance.resisted_value = 10;
        trance.interrupt_job = 1;
        put(t, {22}, timed_status(trance, true));
        StatusDescriptor held = desc(0x20, 0, 0x02);
        held.product_duration = 1;
        held.second_duration = 1;
        held.visual_override = 1;
        held.visual_effect = 6;
        held.visual_value = 10;
        held.stacking_check = 1;
        put(t, {28}, timed_status(held, false));
        StatusDescriptor plain = desc(0, 1, 0);
        plain.stacking_check = 1;
        plain.add_countdown = 1;
        put(t, {121}, timed_status(plain, false));
        StatusDescriptor quiet = desc(0x20, 0, 0x02);
        quiet.no_visual = 1;
        put(t, {123}, timed_status(quiet, false));
        StatusDescriptor late = desc(0x20, 2, 0x02);
        late.stacking_check = 1;
        put(t, {142}, timed_status(late, false));
    }
    {
        SpellJobParams p = of_kind(24);
        p.cure_line = 5;
        put(t, {5}, p);
        p.cure_line = 23;
        put(t, {26}, p);
        p.cure_line = 0;
        p.school_mode = 1;
        put(t, {72}, p);
    }
    put(t, {23}, of_kind(25));
    put(t, {73}, of_kind(26));
    put(t, {24}, of_kind(27));
    put(t, {149}, of_kind(28));
    put(t, {85}, of_kind(30));
    // Kinds 31..69: parameter bytes 4..11.
    put(t, {9}, bytes_kind(31, {1, 0, 1, 2}));
    put(t, {16}, bytes_kind(31, {0, 2, 1, 0}));
    put(t, {15}, bytes_kind(32));
    put(t, {118}, bytes_kind(32, {0, 1}));
    put(t, {154}, bytes_kind(32, {1}));
    put(t, {62}, bytes_kind(33));
    put(t, {156}, bytes_kind(33, {1}));
    put(t, {61}, bytes_kind(34));
    put(t, {69}, bytes_kind(35, {0, 0, 0, 0, 0, 1}));
    put(t, {84}, bytes_kind(35, {10, 0, 0, 0, 1, 1, 1, 1}));
    put(t, {94}, bytes_kind(35, {0, 0, 0, 0, 1, 0, 1, 0}));
    put(t, {95}, bytes_kind(35));
    put(t, {147}, bytes_kind(35, {0, 0, 0, 0, 2, 0, 1, 0}));
    const std::pair<std::uint32_t, std::uint16_t> singles[] = {
        {36, 93},  {37, 55},  {38, 63},  {39, 99},  {40, 70},  {41, 122}, {42, 104}, {43, 52},  {44, 25},
        {45, 49},  {46, 151}, {47, 152}, {48, 163}, {49, 155}, {50, 116}, {51, 96},  {52, 162}, {53, 83},
        {54, 124}, {55, 91},  {56, 101}, {57, 150}, {58, 158}, {59, 153}, {60, 30},  {62, 106}, {63, 110},
        {64, 132}, {64, 133}, {65, 134}, {65, 135}, {66, 138}, {66, 139}, {67, 140}, {67, 141}, {68, 157},
        {69, 165}};
    for (auto [kind, job] : singles) put(t, {job}, bytes_kind(kind));
    put(t, {164}, bytes_kind(42, {1}));
    put(t, {144}, bytes_kind(48, {1}));
    put(t, {82}, bytes_kind(53, {1}));
    put(t, {100}, bytes_kind(60, {1}));
    put(t, {105}, bytes_kind(61, {148, 0, 1}));
    put(t, {107}, bytes_kind(61, {150}));
    put(t, {108}, bytes_kind(61, {151, 0, 1}));
    return t;
}

const Table& table() {
    static const Table t = build_table();
    return t;
}

}  // namespace

const SpellJobParams* SpellJob::find(std::uint16_t job) {
    if (job >= kBuiltInJobs) return nullptr;
    const auto& e = table()[job];
    return e ? &*e : nullptr;
}

std::optional<SpellJobParams> SpellJob::params(std::uint16_t job) {
    const SpellJobParams* p = find(job);
    return p ? std::optional<SpellJobParams>(*p) : std::nullopt;
}

}  // namespace ks::game
