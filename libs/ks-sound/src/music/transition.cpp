// Music transitions: built field by field from one `SndAddTransition` call (every call yields
// one; a bad field takes its default), and turned into a plan for one change of tracks. Times
// are i64 milliseconds and every sum, difference and product saturates.
#include "ks/sound/music/transition.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "music/music_values.hpp"

namespace ks::sound {
namespace {

namespace mv = music_values;

constexpr std::array<std::pair<std::string_view, EffectKind>, 4> kEffectNames = {{
    {"StartTo", EffectKind::StartTo},
    {"SetVolumeTo", EffectKind::SetVolumeTo},
    {"FadeFrom", EffectKind::FadeFrom},
    {"FadeTo", EffectKind::FadeTo},
}};

std::optional<EffectKind> effect_kind(const StreamValue* type) {
    if (!type || !type->is_text()) return std::nullopt;
    for (const auto& [name, kind] : kEffectNames)
        if (type->text == name) return kind;
    return std::nullopt;
}

bool is_random_text(const std::string& text) {
    static constexpr std::string_view kRandom = "random";
    if (text.size() != kRandom.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kRandom[i]) return false;
    }
    return true;
}

TransitionSkip skip_of(const StreamValue* skip) {
    if (!skip) return SkipNone{};
    if (skip->is_text() && is_random_text(skip->text)) return SkipRandom{};
    if (skip->is_table()) {
        std::vector<SkipSpan> spans;
        const auto& items = skip->table().items;
        const std::size_t n = std::min(items.size(), MusicTransition::kMaxEffects);
        for (std::size_t i = 0; i < n; ++i) {
            const StreamValue& item = items[i];
            if (!item.is_table()) {
                if (auto ms = script_ms(item)) spans.emplace_back(SkipOne{*ms});
                continue;
            }
            const auto& pair = item.table().items;
            if (pair.size() < 2) continue;
            auto first = script_ms(pair[0]);
            auto second = script_ms(pair[1]);
            if (first && second) spans.emplace_back(SkipRange{*first, *second});
        }
        if (spans.empty()) return SkipNone{};
        if (spans.size() == 1)
            return std::visit([](const auto& span) -> TransitionSkip { return span; }, spans.front());
        return SkipList{std::move(spans)};
    }
    if (auto ms = script_ms(*skip)) return SkipOne{*ms};
    return SkipNone{};
}

std::int64_t span_start(const SkipSpan& span) {
    if (const auto* one = std::get_if<SkipOne>(&span)) return one->ms;
    return std::get<SkipRange>(span).first;
}

// The offset a skip gives a plan: the start of its span, the smallest for a list, 0 otherwise
// (a random skip starts the track at its beginning).
std::int64_t skip_offset(const TransitionSkip& skip) {
    if (const auto* one = std::get_if<SkipOne>(&skip)) return one->ms;
    if (const auto* range = std::get_if<SkipRange>(&skip)) return range->first;
    if (const auto* list = std::get_if<SkipList>(&skip)) {
        std::int64_t least = std::numeric_limits<std::int64_t>::max();
        for (const auto& span : list->spans) least = std::min(least, span_start(span));
        return list->spans.empty() ? 0 : least;
    }
    return 0;
}

}  // namespace

std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min()
                                  : std::numeric_limits<std::int64_t>::max();
    return r;
}

std::optional<std::int64_t> script_ms(const StreamValue& value) {
    if (auto whole = mv::integer(value)) return whole;
    if (!value.is_call() || value.text != "ms" || value.args.empty()) return std::nullopt;
    auto minutes = mv::integer(value.args[0]);
    if (!minutes) return std::nullopt;
    const std::int64_t seconds = value.args.size() > 1 ? mv::integer(value.args[1]).value_or(0) : 0;
    const std::int64_t millis = value.args.size() > 2 ? mv::integer(value.args[2]).value_or(0) : 0;
    return sat_add(sat_add(sat_mul(*minutes, 60000), sat_mul(seconds, 1000)), millis);
}

MusicTransition MusicTransition::from_fields(const StreamFields& fields) {
    MusicTransition t;
    t.from = mv::text_field(fields, "From");
    t.to = mv::text_field(fields, "To");
    t.interrupt = mv::integer_field(fields, "Interrupt").value_or(0) != 0;
    const StreamValue* effects = mv::field(fields, "Effects");
    if (effects && effects->is_table()) {
        const auto& items = effects->table().items;
        const std::size_t n = std::min(items.size(), kMaxEffects);
        for (std::size_t i = 0; i < n; ++i) {
            if (!items[i].is_table()) continue;
            const StreamFields& f = items[i].table().fields;
            auto kind = effect_kind(mv::field(f, "Type"));
            if (!kind) continue;
            TransitionEffect e;
            e.kind = *kind;
            const StreamValue* start = mv::field(f, "Start");
            e.start_ms = start ? script_ms(*start).value_or(0) : 0;
            const StreamValue* stop = mv::field(f, "Stop");
            e.stop_ms = stop ? script_ms(*stop).value_or(e.start_ms) : e.start_ms;
            const StreamValue* volume = mv::field(f, "Volume");
            e.volume = volume ? mv::finite_f32(*volume).value_or(1.0f) : 1.0f;
            e.skip = skip_of(mv::field(f, "Skip"));
            t.effects.push_back(std::move(e));
        }
    }
    std::optional<std::int64_t> first;
    for (const auto& e : t.effects)
        if (e.kind == EffectKind::StartTo || e.kind == EffectKind::FadeFrom)
            first = std::min(first.value_or(e.start_ms), e.start_ms);
    t.first_start_ms = first.value_or(kNoStart);
    return t;
}

TransitionPlan TransitionPlan::build(const MusicTransition& transition, std::int64_t now,
                                     std::int64_t old_start, std::int64_t length, float volume) {
    TransitionPlan plan;
    const std::int64_t elapsed = sat_sub(now, old_start);
    bool first_start = true;
    for (const auto& e : transition.effects) {
        switch (e.kind) {
            case EffectKind::StartTo:
                plan.start_delay = transition.interrupt ? e.start_ms : sat_sub(e.start_ms, elapsed);
                if (first_start) plan.skip = skip_offset(e.skip);
                first_start = false;
                break;
            case EffectKind::SetVolumeTo:
                plan.volume_override = e.volume;
                break;
            case EffectKind::FadeFrom:
                plan.fades.push_back({e.start_ms, e.stop_ms, e.volume, false, true});
                break;
            case EffectKind::FadeTo: {
                const std::int64_t k = transition.interrupt ? plan.skip : 0;
                plan.fades.push_back({sat_add(e.start_ms, k), sat_add(e.stop_ms, k), e.volume, true, false});
                break;
            }
        }
    }
    const std::int64_t begin = sat_add(now, plan.start_delay);
    plan.change_after =
        std::max(begin, sat_sub(sat_sub(sat_add(sat_add(now, length), plan.start_delay), 15000), plan.skip));
    plan.hold_until = sat_add(begin, 10000);
    plan.track_volume = volume;
    return plan;
}

}  // namespace ks::sound
