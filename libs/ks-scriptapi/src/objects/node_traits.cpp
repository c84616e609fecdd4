// The classification of condition classes: one table of the default check intervals of the
// saveable condition classes (by name without the "CGds" prefix, sorted for a binary search),
// and a few name lists for the category and the answer-store flags. Comparisons are exact and
// case-sensitive on the whole class name.
#include <algorithm>
#include <array>
#include <utility>

#include "ks/scriptapi/objects/graph.hpp"

namespace ks::scriptapi {

namespace {

constexpr std::pair<std::string_view, std::uint32_t> kConditionIntervals[] = {
    {"AdvancementLookUp", 10},
    {"AvatarHasLevel", 10},
    {"AvatarLocalTeleport", 0},
    {"BuildingInRangeCircle", 10},
    {"ClanLevel", 600},
    {"ClanMember", 30},
    {"DbTimeElapsed", 600},
    {"DbVariable", 60},
    {"DialogAnswer", 0},
    {"DialogBegin", 0},
    {"DialogEnd", 0},
    {"EnemyUnitInRangeCircle", 10},
    {"FigureAlive", 600},
    {"FigureDeadEvent", 0},
    {"FigureHasAggro", 10},
    {"FigureHasHealth", 10},
    {"FigureHasMana", 10},
    {"FigureInRangeCircle", 10},
    {"FigureInRangeNpc", 10},
    {"FigureIsDominated", 10},
    {"FigureJob", 600},
    {"FigureNotInRangeCircle", 10},
    {"InventoryLookup", 10},
    {"IsBuildingSelected", 10},
    {"IsCreoActive", 60},
    {"IsInfoTextActive", 1},
    {"IsInventoryOpen", 60},
    {"IsIsoView", 60},
    {"IsMeleeAbilityActive", 10},
    {"IsMonumentSelected", 10},
    {"IsNpcSelected", 10},
    {"IsSpeechPlaying", 10},
    {"IsSpellMemorized", 10},
    {"IsUnitLimit", 10},
    {"MonumentOccupied", 60},
    {"ObjectExistXY", 10},
    {"PlayerCashRequest", 60},
    {"PlayerFigureInRangeCircle", 10},
    {"PlayerHasBuiltBuilding", 100},
    {"PlayerHasResource", 10},
    {"PlayerHasSkill", 60},
    {"QuestBookLookup", 60},
    {"RTSUnitExists", 60},
    {"TimeOfDay", 600},
};

constexpr std::string_view kEventClasses[] = {"CGdsDialogBegin", "CGdsDialogAnswer", "CGdsDialogEnd",
                                              "CGdsFigureDeadEvent", "CGdsAvatarLocalTeleport"};
constexpr std::string_view kImmediateClasses[] = {"CGdsFigureAlive", "CGdsTimeOfDay", "CGdsFigureJob"};
constexpr std::string_view kRemoteClasses[] = {"CGdsDbVariable", "CGdsDbTimeElapsed", "CGdsQuestBookLookup",
                                               "CGdsInventoryLookup", "CGdsPlayerCashRequest"};

template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

}  // namespace

bool NodeTraits::is_event_class(std::string_view class_name) {
    return listed(kEventClasses, class_name);
}

NodeTraits NodeTraits::of(std::string_view class_name) {
    NodeTraits t;
    if (class_name.starts_with("CGds")) {
        const std::string_view bare = class_name.substr(4);
        const auto* end = std::end(kConditionIntervals);
        const auto* it = std::lower_bound(std::begin(kConditionIntervals), end, bare,
                                          [](const auto& row, std::string_view n) { return row.first < n; });
        if (it != end && it->first == bare) t.interval = it->second;
    }
    if (class_name == "CGdsConditionLogicalAnd")
        t.category = LogicalAnd;
    else if (class_name == "CGdsConditionLogicalOr")
        t.category = LogicalOr;
    else if (is_event_class(class_name))
        t.category = Event;
    else if (listed(kImmediateClasses, class_name))
        t.category = Immediate;
    if (class_name == "CGdsDbVariable" || class_name == "CGdsDbTimeElapsed")
        t.store = Variable;
    else if (class_name == "CGdsQuestBookLookup")
        t.store = Quest;
    else if (class_name == "CGdsPlayerCashRequest")
        t.store = Cash;
    t.remote = listed(kRemoteClasses, class_name) ? 1 : 0;
    t.reset = class_name == "CGdsClanMember" ? 1 : 0;
    return t;
}

std::uint64_t NodeTraits::word() const {
    return std::uint64_t{interval} | std::uint64_t{category} << 32 | std::uint64_t{store} << 40 |
           std::uint64_t{remote} << 48 | std::uint64_t{reset} << 56;
}

}  // namespace ks::scriptapi
