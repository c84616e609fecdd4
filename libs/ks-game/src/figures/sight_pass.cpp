// The sight pass: due list, aggro decay, the looks (serial or on the pool) and the merge.
//
// The merge is the only writer. It walks the due figures in ascending id and for each one
// replaces its sight lists, sets the clan marks (while the world's sight switch is on) and feeds
// the hostile figures it saw into its aggro list. A figure whose look found nothing (or failed)
// is merged with empty lists and ranges 0.
#include "ks/game/figures/sight_pass.hpp"

#include <algorithm>
#include <cstdlib>

#include "../orders/running_lines.hpp"
#include "ks/game/figures/sight_line.hpp"
#include "ks/game/grid/worker_pool.hpp"
#include "ks/game/orders/combat.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/game/world/world_step.hpp"

namespace ks::game::sight {

namespace {

namespace ff = figure_flags;

constexpr std::uint16_t kDefaultStride = 16;

bool out_of_play(const FigureRecord& f) {
    return f.removed() || (f.state_flags & (ff::kInactive | ff::kDead)) != 0;
}

// Lowers every aggro entry; an entry whose aggro has run out forgets by its memory. Clears
// `has_aggro` when no entry stayed live.
void decay_aggro(FigureRecord& f, std::uint16_t engaged) {
    bool live = false;
    for (AggroEntry& e : f.aggro) {
        if (e.figure == 0) continue;
        const std::uint32_t p = std::uint32_t{e.aggro} * (e.aggro >= engaged ? 98u : 95u);
        e.aggro = static_cast<std::uint16_t>(p / 100);
        if (p >= 100) {
            live = true;
            continue;
        }
        if (e.memory == 0) continue;
        if (e.memory == 1) {
            e = AggroEntry{};
            continue;
        }
        e.memory = static_cast<std::uint16_t>(std::uint32_t{e.memory} * 99 / 100);
        live = true;
    }
    if (!live) f.state_flags &= ~ff::kHasAggro;
}

std::uint8_t clan_of(const FigureRecord& f) {
    return f.owner != 0 ? 28 : f.clan;
}

// The seen-by masks, the alarm of a clan's group and the contact marks of one viewer.
void clan_marks(World& w, std::uint16_t v, const SightResult& r, const SightIndex& index) {
    const FigureRecord* vp = w.figure(v);
    if (vp == nullptr) return;
    // The viewer's own fields as they are now; its marks are read afresh below.
    const std::uint16_t owner = vp->owner;
    const std::uint8_t clan = vp->clan;
    const std::uint8_t race = vp->race;
    const Cell cell = vp->cell;
    const std::uint32_t bit = owner != 0 ? 28u : clan % 32u;
    const bool clan_figure = owner == 0 && clan >= 1 && clan <= 27;

    if (clan_figure) {
        const std::uint32_t reach = std::min(r.range, r.hear_range);
        std::vector<std::uint16_t> near;
        index.around(cell, reach, near);
        for (std::uint16_t xid : near) {
            if (xid == v) continue;
            FigureRecord* x = w.figure(xid);
            if (x == nullptr || x->owner != 0 || (x->state_flags & (ff::kInactive | ff::kDead)) != 0)
                continue;
            if (x->clan != clan || grid::octile_distance(cell, x->cell) > reach) continue;
            const std::int8_t a = w.battle_rules->aggression(race, x->race);
            if (a < 1) continue;
            FigureRecord& self = *w.figure(v);
            if (((self.sight_marks | x->sight_marks) & kAlarmed) != 0) {
                self.sight_marks |= kAlarmed;
                x->sight_marks |= kAlarmed;
            }
        }
    }

    std::uint8_t enemy = 0;
    if (clan_figure) {
        auto it = w.ai.clans.find(clan);
        if (it != w.ai.clans.end()) enemy = it->second.enemy;
    }
    for (const SeenHostile& seen : r.hostile) {
        FigureRecord* h = w.figure(seen.figure);
        if (h == nullptr) continue;
        h->seen_by |= std::uint32_t{1} << bit;
        FigureRecord& self = *w.figure(v);
        self.since_contact = 0;
        if (enemy != 0 && clan_of(*h) == enemy) self.sight_marks |= kAlarmed;
        self.sight_marks |= kInContact;
        h->sight_marks |= kInContact;
    }
}

void merge(World& w, std::uint16_t v, const SightResult& r, const SightIndex& index) {
    w.ai.sight_lists.forget(v);
    if (w.figure(v) == nullptr) return;
    if (w.ai.sight_enabled != 0) clan_marks(w, v, r, index);
    w.ai.sight_lists.set_seen(v, r.friendly);
    if (!r.owned_hostile.empty()) w.ai.sight_lists.set_third(v, r.owned_hostile);
    if (r.hostile.empty()) return;
    FigureRecord& f = *w.figure(v);
    if (r.observer && (f.owner == 0 || r.fixed)) return;
    std::vector<std::uint16_t> ids;
    ids.reserve(r.hostile.size());
    for (const SeenHostile& h : r.hostile) ids.push_back(h.figure);
    w.ai.sight_lists.set_second(v, std::move(ids));
    if (f.owner != 0 && !r.fixed) {
        f.state_flags |= ff::kHasAggro;
        return;
    }
    const Tuning& t = w.tuning;
    const std::uint16_t memory = t.engaged_aggro < t.provoked_aggro ? 100 : 0;
    for (const SeenHostile& h : r.hostile) {
        if (h.figure == v) continue;
        f.state_flags |= ff::kHasAggro;
        if (h.distance <= r.aggro_range) {
            figure::note_aggro(f, h.figure, t.provoked_aggro, memory, false);
        } else {
            // Farther figures add more: 500 at the aggro range, 2500 at the edge of sight.
            const std::uint64_t span = r.range > r.aggro_range ? r.range - r.aggro_range : 1;
            const std::uint64_t a = std::uint64_t{h.distance - r.aggro_range} * 2000 / span + 500;
            figure::note_aggro(f, h.figure, static_cast<std::uint16_t>(std::min<std::uint64_t>(a, 0xFFFF)), 0,
                               true);
        }
    }
}

}  // namespace

std::set<std::uint16_t> hidden_figures(const World& w) {
    std::set<std::uint16_t> out;
    for (const auto& [id, list] : w.spell_table.lists) {
        if (orders_detail::runs_line(w, id, kLineInvisibility) ||
            orders_detail::runs_line(w, id, kLineFeignDeath))
            out.insert(id);
    }
    return out;
}

namespace {
constexpr std::uint32_t kBlockShift = 4;
}

SightIndex::SightIndex(const World& w) : side_(w.grid.width()) {
    blocks_ = (side_ + (1u << kBlockShift) - 1) >> kBlockShift;
    starts_.assign(std::size_t{blocks_} * blocks_ + 1, 0);
    auto block_of = [&](Cell c) {
        return (std::size_t{c.y} >> kBlockShift) * blocks_ + (std::size_t{c.x} >> kBlockShift);
    };
    // Counting sort by block; the walk is in ascending id, so every block's list is too.
    for (const auto& [id, f] : w.figures)
        if (!f.removed() && f.cell.x < side_ && f.cell.y < side_) ++starts_[block_of(f.cell) + 1];
    for (std::size_t b = 1; b < starts_.size(); ++b) starts_[b] += starts_[b - 1];
    ids_.resize(starts_.back());
    std::vector<std::uint32_t> fill(starts_.begin(), starts_.end() - 1);
    for (const auto& [id, f] : w.figures) {
        if (f.removed()) continue;
        if (f.cell.x < side_ && f.cell.y < side_)
            ids_[fill[block_of(f.cell)]++] = id;
        else
            outside_.push_back(id);
    }
}

void SightIndex::around(Cell c, std::uint32_t range, std::vector<std::uint16_t>& out) const {
    out.clear();
    out.insert(out.end(), outside_.begin(), outside_.end());
    if (side_ != 0) {
        const std::int64_t last = std::int64_t{side_} - 1;
        const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{c.x} - range, 0);
        const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{c.y} - range, 0);
        const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{c.x} + range, last);
        const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{c.y} + range, last);
        if (x0 <= x1 && y0 <= y1) {
            for (std::int64_t by = y0 >> kBlockShift; by <= (y1 >> kBlockShift); ++by) {
                for (std::int64_t bx = x0 >> kBlockShift; bx <= (x1 >> kBlockShift); ++bx) {
                    const std::size_t b =
                        static_cast<std::size_t>(by) * blocks_ + static_cast<std::size_t>(bx);
                    out.insert(out.end(), ids_.begin() + starts_[b], ids_.begin() + starts_[b + 1]);
                }
            }
        }
    }
    std::sort(out.begin(), out.end());
}

std::optional<SightResult> look(const World& w, std::uint16_t id, const FigureRecord& v, std::uint32_t light,
                                const std::set<std::uint16_t>& hidden) {
    return look(w, id, v, light, hidden, nullptr);
}

std::optional<SightResult> look(const World& w, std::uint16_t id, const FigureRecord& v, std::uint32_t light,
                                const std::set<std::uint16_t>& hidden, const SightIndex* index) {
    if (!w.battle_rules || out_of_play(v) || (v.state_flags & (ff::kBlind | ff::kLeftAlone)) != 0)
        return std::nullopt;
    const auto row = w.battle_rules->race(v.race);
    SightResult r;
    r.hear_range = row ? row->hear_range : 0;
    r.fixed = (v.state_flags & ff::kInBuilding) != 0;
    r.observer = (v.sight_marks & kObserver) != 0;
    if (r.fixed) {
        r.range = r.aggro_range = v.ranged_band[1];
    } else {
        if (!row) return std::nullopt;
        const std::uint32_t l = std::min<std::uint32_t>(light, 256);
        r.range = static_cast<std::uint8_t>((l * row->vis_day + (256 - l) * row->vis_night) / 256);
        r.aggro_range = std::uint32_t{row->aggro_range} * r.range / 100;
    }
    if (r.range == 0) return std::nullopt;

    const bool only_ownerless = (v.state_flags & ff::kSeesOwnerZero) != 0;
    std::optional<SightField> lines;  // traced for the first candidate that needs it
    auto consider = [&](std::uint16_t cid, const FigureRecord& c) {
        if (cid == id || c.removed() || (c.state_flags & (ff::kInactive | ff::kDead | ff::kInBuilding)) != 0)
            return;
        if (c.owner != 0 && only_ownerless) return;
        const std::uint32_t d = grid::octile_distance(v.cell, c.cell);
        if (d > r.range || hidden.count(cid) != 0) return;
        const bool hostile = w.figures_hostile(v, c);
        if (hostile) {
            if ((c.state_flags & ff::kLeftAlone) != 0) return;
        } else if (!w.figures_allied(v, c) && !(v.kind == 9 && c.owner == v.owner)) {
            return;
        }
        if (!r.fixed && d > r.hear_range && c.cell != v.cell) {
            if (!lines)
                lines = sightline::trace(w, v.cell.x, v.cell.y, static_cast<std::uint16_t>(r.range), 0,
                                         kEyeHeight);
            if (!lines->visible(c.cell.x, c.cell.y)) return;
        }
        if (hostile)
            r.hostile.push_back({cid, d});
        else
            r.friendly.push_back(cid);
    };
    if (index != nullptr) {
        thread_local std::vector<std::uint16_t> near;
        index->around(v.cell, r.range, near);
        for (std::uint16_t cid : near)
            if (const FigureRecord* c = w.figure(cid)) consider(cid, *c);
    } else {
        for (const auto& [cid, c] : w.figures) consider(cid, c);
    }
    if (r.observer || v.activity == 4) {
        for (const SeenHostile& h : r.hostile) {
            const FigureRecord* hf = w.figure(h.figure);
            if (hf != nullptr && hf->owner != 0) r.owned_hostile.push_back(h.figure);
        }
    }
    return r;
}

}  // namespace ks::game::sight

namespace ks::game {

void WorldEngines::sight_update(World& w) {
    sight::update(w);
}

}  // namespace ks::game

namespace ks::game::sight {

void update(World& w) {
    if (std::getenv("HALVENDOR_SIGHT_SERIAL") != nullptr) {
        update(w, SightThreads::Serial, nullptr);
        return;
    }
    update(w, SightThreads::Pool, &SimPool::get());
}

void update(World& w, SightThreads threads, SimPool* pool) {
    if (!w.battle_rules) return;
    // The tuning refuses a stride whose low 16 bits are 0; a record built otherwise keeps the
    // default rather than divide by zero.
    const std::uint64_t stride =
        (w.tuning.sight_stride & 0xFFFF) != 0 ? w.tuning.sight_stride : std::uint64_t{kDefaultStride};
    const auto s = static_cast<std::uint16_t>(stride);
    const auto phase = static_cast<std::uint16_t>(w.tick % stride);

    std::vector<std::uint16_t> due;
    for (std::uint16_t id : w.figures.ids())
        if (id % s == phase) due.push_back(id);
    if (due.empty()) return;

    const std::uint16_t engaged = w.tuning.engaged_aggro;
    for (std::uint16_t id : due) {
        FigureRecord* f = w.figure(id);
        if (f != nullptr && !out_of_play(*f)) decay_aggro(*f, engaged);
    }

    const std::uint32_t light = world::daylight(w.tick);
    const std::set<std::uint16_t> hidden = hidden_figures(w);
    std::vector<std::optional<SightResult>> results(due.size());
    const World& seen = w;
    // Figures do not move during the pass, so one index serves the looks and the merge.
    const SightIndex index(seen);
    auto run = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const FigureRecord* f = seen.figure(due[i]);
            if (f != nullptr) results[i] = look(seen, due[i], *f, light, hidden, &index);
        }
    };
    const std::size_t n = due.size();
    if (threads == SightThreads::Pool && pool != nullptr && pool->size() > 0 && n >= kPoolFrom) {
        const std::size_t parts = pool->size() + 1;
        const std::size_t chunk = std::max<std::size_t>(8, (n + parts - 1) / parts);
        const std::size_t chunks = (n + chunk - 1) / chunk;
        // A chunk that failed on a worker is run again here; one that fails here as well leaves
        // its figures without a result, which the merge takes as having seen nothing.
        (void)pool->run_chunks(chunks, [&](std::size_t k) { run(k * chunk, std::min(n, (k + 1) * chunk)); });
    } else {
        run(0, n);
    }

    static const SightResult kNothing{};
    for (std::size_t i = 0; i < n; ++i) merge(w, due[i], results[i] ? *results[i] : kNothing, index);
}

}  // namespace ks::game::sight
