// Orders given to figures: the checks of an order word against the world, the pending order and
// the order queue, routes of waypoints and patrols, and taking the next queued order.
#include <algorithm>

#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"

namespace ks::game {

namespace {

namespace ff = figure_flags;

constexpr std::size_t kMaxQueued = 16;
constexpr std::size_t kMaxRoutePoints = 16;
constexpr std::uint16_t kWalk = 38;
constexpr std::uint16_t kIdle = 42;

struct OrderWord {
    std::uint16_t tag, a, b, c;
    explicit OrderWord(std::uint64_t w)
        : tag(static_cast<std::uint16_t>(w)), a(static_cast<std::uint16_t>(w >> 16)),
          b(static_cast<std::uint16_t>(w >> 32)), c(static_cast<std::uint16_t>(w >> 48)) {}
    std::uint8_t force() const { return static_cast<std::uint8_t>(b); }
    std::uint8_t strong() const { return static_cast<std::uint8_t>(b >> 8); }
};

std::uint64_t order_word(std::uint16_t tag, std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return std::uint64_t{tag} | std::uint64_t{a} << 16 | std::uint64_t{b} << 32 | std::uint64_t{c} << 48;
}

bool holds_order(const FigureRecord& f) { return (f.order.job_flags & 1) != 0; }

bool figure_can_act(const World& w, const FigureRecord& f) {
    if (f.removed() || (f.state_flags & (ff::kInactive | ff::kDead)) != 0 || f.job == 12) return false;
    if (f.cell.x >= w.grid.width() || f.cell.y >= w.grid.width() || w.grid.sector(f.cell.x, f.cell.y) == 0)
        return false;
    const FigureStat& life = f.stat(StatKind::Life);
    return life.effective() != 0 && f.life() != 0;
}

bool figure_target_live(const FigureRecord* t) {
    return t != nullptr && !t->removed() && (t->state_flags & (ff::kInactive | ff::kDead)) == 0;
}

// The parameter a cast order carries into the casting jobs: the spell's line (1..9999 marks a
// cast for the approach and casting steps); 0 for an unknown spell.
std::uint16_t cast_parameter(const World& w, std::uint16_t spell) {
    const SpellRecord* s = w.spell_tables.spell(spell);
    return s == nullptr ? 0 : s->line;
}

// Adds `weight` to the figure's threat entry for `target` (saturating), or takes a free entry.
void add_threat(FigureRecord& f, std::uint16_t target, std::uint32_t weight) {
    AggroEntry* slot = nullptr;
    for (AggroEntry& e : f.aggro) {
        if (e.figure == target) {
            slot = &e;
            break;
        }
        if (slot == nullptr && e.figure == 0) slot = &e;
    }
    if (slot == nullptr) return;
    if (slot->figure != target) *slot = AggroEntry{target, 0, 0};
    slot->aggro = static_cast<std::uint16_t>(std::min<std::uint32_t>(slot->aggro + weight, 0xFFFF));
}

QueuedJob to_queued(const FigureOrder& o) {
    return QueuedJob{o.job, o.job_flags, o.job_target, o.walk_to, o.stance, o.stance_arg};
}

FigureOrder from_queued(const QueuedJob& q) {
    FigureOrder o;
    o.job = q.job;
    o.job_flags = q.job_flags;
    o.job_target = q.job_target;
    o.walk_to = q.walk_to;
    o.stance = q.stance;
    o.stance_arg = q.stance_arg;
    o.extra = q.job == kWalk || q.stance == 10000 || q.stance_arg != 0 ? 1 : 0;
    return o;
}

bool goto_target_activity(std::uint16_t job) {
    static constexpr std::array<std::uint16_t, 21> kJobs{38, 1,  19, 23, 28,  32,  42,  44,  47,  51, 52,
                                                         76, 82, 95, 104, 106, 112, 119, 126, 134, 140};
    return std::find(kJobs.begin(), kJobs.end(), job) != kJobs.end();
}

std::size_t walk_legs(const FigureRecord& f) {
    const std::uint16_t current = holds_order(f) ? f.order.job : f.job;
    std::size_t n = current == kWalk ? 1 : 0;
    for (const QueuedJob& q : f.queued_jobs) n += q.job == kWalk ? 1 : 0;
    return n;
}

}  // namespace

FigureOrder World::order_task(std::uint64_t word, std::uint16_t x, std::uint16_t y, std::uint16_t id) const {
    const OrderWord o(word);
    FigureOrder t;
    t.job_flags = 1;
    switch (o.tag) {
    case 0:
    case 1:
        t.job_target = o.tag == 0 ? JobTarget{o.a, 0, 0, 1, 0} : JobTarget{0, o.a, o.b, 4, 0};
        t.job = 125;
        t.stance = cast_parameter(*this, o.c);
        t.stance_arg = o.c;
        t.extra = 1;
        break;
    case 2:
    case 10:
    case 11:
        t.walk_to = Cell{o.a, o.b};
        t.job = kWalk;
        t.job_flags = o.tag != 2 || (o.c & 1) != 0 ? 33 : 1;
        t.extra = 1;
        break;
    case 3:
    case 4:
    case 5: {
        t.job_target = JobTarget{o.a, 0, 0, static_cast<std::uint8_t>(o.tag - 2), 0};
        t.job = o.tag == 3 ? 125 : o.tag == 4 ? 141 : 8;
        t.stance = 10000;
        t.stance_arg = 1;
        t.extra = 1;
        if (o.tag == 4) {
            if ((o.force() & 1) != 0) t.job_flags = 9;
            const auto [found, cell] = engines->nearest_approach_cell(*this, o.a, id, false);
            if (found == 1) t.walk_to = cell;
        } else if (o.tag == 5) {
            t.walk_to = Cell{x, y};
        }
        break;
    }
    case 6:
        t.job_target = JobTarget{o.a, 0, 0, 1, 0};
        t.job = 110;
        break;
    case 7: {
        const MapObject* obj = map_objects.get(o.a);
        const Cell c = obj != nullptr ? obj->cell : Cell{x, y};
        t.job_target = JobTarget{o.a, c.x, c.y, 3, 0};
        t.job = 110;
        break;
    }
    default:
        t.job = kIdle;
        break;
    }
    return t;
}

bool World::set_order(std::uint16_t id, std::uint64_t word, bool queue) {
    const OrderWord o(word);
    FigureRecord* f = figure(id);
    const Cell at = f != nullptr ? f->cell : Cell{};
    const FigureOrder task = order_task(word, at.x, at.y, id);
    std::optional<ManualOrder> memory;
    if (o.tag == 3) memory = ManualOrder{o.a, 10000, 1};
    if (o.tag == 0) memory = ManualOrder{o.a, task.stance, o.c};

    if (!queue) {
        leave_formation(id);
        if (o.tag == 2 && f != nullptr) engines->release_worker(*this, id);
        if (f == nullptr) return false;
        f->queued_jobs.clear();
        f->path.reset();
        f->path_index = 0;
        f->path_loops = 0;
        f->kept_order.reset();
        f->manual = memory;
        f->order = task;
    } else {
        const bool idle = (f != nullptr) && (f->job == kIdle || f->job == 1) && !holds_order(*f);
        if (o.tag == 2 && f != nullptr && walk_legs(*f) + 1 > 10) return false;
        if (f == nullptr) return false;
        if (idle) {
            f->manual = memory;
            f->order = task;
        } else {
            if (f->queued_jobs.size() >= kMaxQueued) return false;
            f->queued_jobs.push_back(to_queued(task));
        }
    }
    if (o.tag == 3) {
        f->state_flags |= ff::kHasAggro;
        add_threat(*f, o.a, (o.strong() & 1) != 0 ? 50000 : 5000);
    }
    return true;
}

void World::start_next_waypoint(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr || !f->path || f->path_index >= f->path->size()) return;
    const Cell c = (*f->path)[f->path_index];
    f->order = order_task(order_word(2, c.x, c.y, 1), f->cell.x, f->cell.y, id);
    f->queued_jobs.clear();
    f->manual.reset();
}

bool World::give_order(std::uint16_t id, std::uint64_t word, bool queue) {
    const OrderWord o(word);
    switch (o.tag) {
    case 3:
        if (!can_attack_figure(id, o.a, (o.force() & 1) != 0)) return false;
        break;
    case 4: {
        const FigureRecord* f = figure(id);
        if (f == nullptr || !figure_can_act(*this, *f)) return false;
        const auto b = rts.building_records.find(o.a);
        if (b == rts.building_records.end() || b->second.health == 0) return false;
        const std::uint8_t slot = nearest_free_slot(o.a, id, false).first;
        if (slot == 0) return false;
        const bool allied = b->second.owner == f->owner || team_of(b->second.owner) == team_of(f->owner);
        if ((o.force() & 1) == 0 && allied) return false;
        break;
    }
    case 5: {
        const FigureRecord* f = figure(id);
        if (f == nullptr || !figure_can_act(*this, *f)) return false;
        const auto m = rts.monuments.find(o.a);
        if (m == rts.monuments.end() || m->second.power == 0) return false;
        if (f->owner != 0 && m->second.owner != 0 && (o.force() & 1) == 0 &&
            team_of(f->owner) == team_of(m->second.owner))
            return false;
        break;
    }
    case 6: {
        const FigureRecord* t = figure(o.a);
        if (!figure_target_live(t) || !goto_target_activity(t->job)) return false;
        break;
    }
    case 10:
    case 11: {
        if (!queue) {
            leave_formation(id);
            if (figure(id) != nullptr) engines->release_worker(*this, id);
        }
        FigureRecord* f = figure(id);
        if (f == nullptr) return false;
        const bool patrol = o.tag == 11;
        const Cell c{o.a, o.b};
        if (queue && f->path && (f->path_loops != 0) == patrol) {
            std::vector<Cell>& points = *f->path;
            if (points.size() >= kMaxRoutePoints) return false;
            if (!patrol || points.empty()) {
                points.push_back(c);
            } else {
                points.insert(points.end() - 1, c);
            }
            return true;
        }
        f->path = patrol ? std::vector<Cell>{c, f->cell} : std::vector<Cell>{c};
        f->path_index = 0;
        f->path_loops = patrol ? 1 : 0;
        start_next_waypoint(id);
        return true;
    }
    default:
        break;
    }
    return set_order(id, word, queue);
}

bool World::take_next_order(std::uint16_t id) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return false;
    std::optional<QueuedJob> next;
    while (!next) {
        bool refilled = false;
        if (f->queued_jobs.empty()) {
            if (!f->kept_order) return false;
            f->queued_jobs.push_back(to_queued(*f->kept_order));
            refilled = true;
        }
        const QueuedJob front = f->queued_jobs.front();
        f->queued_jobs.pop_front();
        bool live = true;
        if (front.job_target.kind == 2) {
            const auto b = rts.building_records.find(front.job_target.index);
            live = b != rts.building_records.end() && b->second.health != 0;
        } else if (front.job_target.kind == 1) {
            live = figure_target_live(figure(front.job_target.index));
        }
        if (live) {
            next = front;
        } else if (refilled) {
            // The kept order's own target is gone: refilling the queue with it again would
            // never end, so it is dropped.
            f->kept_order.reset();
            return false;
        }
    }
    std::optional<ManualOrder> memory;
    if (next->job_target.kind == 1 && next->stance >= 1 && next->stance <= 10000)
        memory = ManualOrder{next->job_target.index, next->stance, next->stance_arg};
    leave_formation(id);
    if (next->job == kWalk) engines->release_worker(*this, id);
    f = figure(id);
    f->manual = memory;
    f->order = from_queued(*next);
    return true;
}

bool World::walks_to(std::uint16_t id, std::uint16_t x, std::uint16_t y) const {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return false;
    const Cell c{x, y};
    if (holds_order(*f)) {
        if (f->order.job == kWalk && f->order.walk_to == c) return true;
    } else if (f->job == kWalk && f->walk_to == c) {
        return true;
    }
    return std::any_of(f->queued_jobs.begin(), f->queued_jobs.end(),
                       [&](const QueuedJob& q) { return q.job == kWalk && q.walk_to == c; });
}

bool World::cancel_walk_to(std::uint16_t id, std::uint16_t x, std::uint16_t y) {
    FigureRecord* f = figure(id);
    if (f == nullptr) return false;
    const Cell c{x, y};
    const bool current = holds_order(*f) ? (f->order.job == kWalk && f->order.walk_to == c)
                                         : (f->job == kWalk && f->walk_to == c);
    if (current) {
        f->order = FigureOrder{};
        f->order.job = kIdle;
        f->order.job_flags = 1;
        f->manual.reset();
        take_next_order(id);
        return true;
    }
    for (auto it = f->queued_jobs.rbegin(); it != f->queued_jobs.rend(); ++it) {
        if (it->job == kWalk && it->walk_to == c) {
            f->queued_jobs.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

bool World::order_stop(std::uint16_t id) { return give_order(id, order_word(9, 0, 0, 0), false); }

bool World::give_order_on(std::uint16_t id, std::uint16_t building) {
    return give_order(id, order_word(4, building, 0, 0), false);
}

bool World::order_attack_monument(std::uint16_t id, std::uint16_t monument) {
    return give_order(id, order_word(5, monument, 0, 0), false);
}

bool World::order_attack_monument_forced(std::uint16_t id, std::uint16_t monument, std::uint8_t force) {
    return give_order(id, order_word(5, monument, force, 0), false);
}

bool World::order_walk_to(std::uint16_t id, std::uint16_t x, std::uint16_t y, std::uint8_t mode) {
    return give_order(id, order_word(2, x, y, mode), false);
}

void World::order_cast_unchecked(std::uint16_t caster, std::uint16_t spell, std::uint16_t target) {
    give_order(caster, order_word(0, target, 0, spell), false);
}

void World::order_attack(std::uint16_t id, std::uint16_t target) { give_order(id, order_word(3, target, 0, 0), false); }

void World::order_attack_with(std::uint16_t id, std::uint16_t target, std::uint8_t forced, std::uint8_t extra) {
    give_order(id, order_word(3, target, static_cast<std::uint16_t>(forced | extra << 8), 0), false);
}

void World::order_talk_to(std::uint16_t id, std::uint16_t target) { give_order(id, order_word(6, target, 0, 0), false); }

bool World::order_talk_to_object(std::uint16_t id, std::uint16_t object) {
    const MapObject* obj = map_objects.get(object);
    if (obj == nullptr || obj->script_id == 0 || !obj->dialog) return false;
    return give_order(id, order_word(7, object, 0, 0), false);
}

}  // namespace ks::game
