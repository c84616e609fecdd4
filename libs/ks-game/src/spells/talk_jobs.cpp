// Walking up to a dialog (job 110) and the pending dialogs the world opens in the spells phase.
//
// The talker walks until its partner (a figure, or a scripted map object that offers a dialog)
// stands within `talk_reach` cells (Chebyshev distance), then rests on the spot and queues a
// pending dialog due `dialog_delay_ticks` later. Once per step, after the spell step, the due
// dialogs open: a figure partner that is still present, alive and free to talk gets its dialog
// status bits, and the session learns of each dialog through an output record.
#include <algorithm>
#include <array>

#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

constexpr std::array<std::uint16_t, 21> kTalkJobs = {38, 1,  19, 23, 28,  32,  42,  44,  47,  51, 52,
                                                     76, 82, 95, 104, 106, 112, 119, 126, 134, 140};
constexpr std::uint32_t kDialogBits = 0x400 | 0x80000 | 0x400000;

std::uint32_t chebyshev(Cell a, Cell b) {
    const std::uint32_t dx = a.x > b.x ? a.x - b.x : b.x - a.x;
    const std::uint32_t dy = a.y > b.y ? a.y - b.y : b.y - a.y;
    return std::max(dx, dy);
}

bool present_alive(const FigureRecord* f) {
    return f != nullptr && !f->removed() && !f->hidden() && !f->dead();
}

bool in_talk_job(const FigureRecord& f) {
    return std::find(kTalkJobs.begin(), kTalkJobs.end(), f.job) != kTalkJobs.end();
}

// An object the order and the approach accept: a script and a dialog.
bool offers_dialog(const MapObject* o) {
    return o != nullptr && o->script_id != 0 && o->dialog;
}

}  // namespace

bool World::talk_approach_step(std::uint16_t id) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return false;
    const JobTarget jt = f->job_target;
    const Cell at = f->cell;
    if (jt.kind == 3) {
        const MapObject* o = map_objects.get(jt.index);
        if (!offers_dialog(o)) {
            set_idle_job(id, true);
            return false;
        }
        if (chebyshev(o->cell, at) > tuning.talk_reach) return true;
        set_idle_job(id, true);
        scheduled_dialogs.push_back(ScheduledDialog{tick + tuning.dialog_delay_ticks, id, 0, jt.index});
        return false;
    }
    if (jt.kind == 1) {
        const FigureRecord* partner = figure(jt.index);
        if (!present_alive(partner)) {
            set_idle_job(id, true);
            return false;
        }
        if (chebyshev(partner->cell, at) > tuning.talk_reach) return true;
        set_idle_job(id, true);
        partner = figure(jt.index);
        if (present_alive(partner) && in_talk_job(*partner))
            scheduled_dialogs.push_back(ScheduledDialog{tick + tuning.dialog_delay_ticks, id, jt.index, std::nullopt});
        return false;
    }
    set_idle_job(id, true);
    return false;
}

void World::open_due_dialogs() {
    if (scheduled_dialogs.empty()) return;
    std::vector<ScheduledDialog> due;
    std::vector<ScheduledDialog> later;
    for (ScheduledDialog& d : scheduled_dialogs) (d.due <= tick ? due : later).push_back(std::move(d));
    scheduled_dialogs = std::move(later);
    for (const ScheduledDialog& d : due) {
        if (d.object) {
            const MapObject* o = map_objects.get(*d.object);
            if (!offers_dialog(o)) continue;
            if (FigureRecord* talker = figure(d.avatar); talker != nullptr && talker->cell != o->cell) {
                talker->facing = grid::direction_between(std::int32_t{o->cell.x} - talker->cell.x,
                                                         std::int32_t{o->cell.y} - talker->cell.y);
            }
            combat_events.push_back(combat::ObjectDialogStarted{d.avatar, *d.object, o->script_id});
            continue;
        }
        FigureRecord* partner = figure(d.npc);
        if (!present_alive(partner) || !in_talk_job(*partner)) continue;
        partner->state_flags |= kDialogBits;
        combat_events.push_back(combat::DialogStarted{d.avatar, d.npc});
    }
}

bool World::can_talk_to(std::uint16_t id) const {
    const FigureRecord* f = figure(id);
    return present_alive(f) && in_talk_job(*f);
}

const MapObject* World::dialog_object(std::uint16_t object) const {
    const MapObject* o = map_objects.get(object);
    return offers_dialog(o) ? o : nullptr;
}

std::optional<std::pair<std::uint16_t, std::uint32_t>> World::nearest_dialog_object(std::uint16_t x, std::uint16_t y,
                                                                                   std::uint32_t limit) const {
    std::optional<std::pair<std::uint16_t, std::uint32_t>> best;
    for (const auto& [id, o] : map_objects.by_id) {
        if (!offers_dialog(&o)) continue;
        const std::uint32_t d = chebyshev(o.cell, Cell{x, y});
        if (d > limit) continue;
        if (!best || d < best->second) best = std::pair{id, d};
    }
    return best;
}

}  // namespace ks::game
