// Two hostile owners stepped through whole ticks: the figures close in, swing, and two equal
// worlds stay equal section by section.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "ks/game/figures/figure_jobs.hpp"
#include "step_world.hpp"

namespace ks::game {
namespace {

// A stand-in fight reaction: a figure that is neither closing in nor swinging engages the
// nearest hostile figure (lowest id on ties).
struct NearestFoe : WorldEngines {
    std::uint8_t combat_reaction(World& w, std::uint16_t id) override {
        const FigureRecord* f = w.figure(id);
        if (f == nullptr || f->dead() || f->job == 39 || f->job == 40) return 0;
        std::uint16_t best = 0;
        std::uint64_t best_d = std::numeric_limits<std::uint64_t>::max();
        for (const auto& [oid, o] : w.figures) {
            if (o.removed() || o.dead() || o.owner == f->owner) continue;
            const std::uint64_t d = figure::distance_sq(f->cell, o.cell);
            if (d < best_d) {
                best_d = d;
                best = oid;
            }
        }
        if (best == 0) return 0;
        w.figure(id)->job_target = JobTarget{best, 0, 0, 1, 0};
        w.engage_target(id);
        return 1;
    }
};

World armies(std::uint16_t side, std::uint16_t per_owner) {
    World w = steptest::open_step_world(side);
    w.engines = std::make_shared<NearestFoe>();
    w.battle_rules = BattleRules{};
    w.jobs.rows[38] = 2u << 16;
    w.jobs.rows[39] = 2u << 16;
    w.jobs.rows[40] = 0x28000;
    w.jobs.rows[42] = 5u << 16;
    std::uint16_t id = 1;
    for (std::uint16_t owner = 1; owner <= 2; ++owner) {
        for (std::uint16_t i = 0; i < per_owner; ++i, ++id) {
            const auto x = static_cast<std::uint16_t>(owner == 1 ? 2 + i % 8 : side - 3 - i % 8);
            const auto y = static_cast<std::uint16_t>(2 + (i / 8) * 2 % (side - 4));
            FigureRecord& f = steptest::place(w, id, owner, {x, y}, 42);
            f.melee_reach = {1, 1};
            f.job_flags = figure::kReactive;
            f.stat(StatKind::WalkSpeed).base = 100;
            f.stat(StatKind::FightSpeed).base = 100;
        }
    }
    return w;
}

TEST(Fight, TwoHostileOwnersCloseInAndSwing) {
    World w = armies(48, 12);
    RoutePlanner planner;
    int swinging = 0;
    for (int t = 0; t < 200; ++t) {
        w.step(planner);
        int now = 0;
        for (const auto& [id, f] : w.figures)
            if (f.job == 40) ++now;
        swinging = std::max(swinging, now);
    }
    EXPECT_GE(swinging, 12);
    // Figures that found no free place beside a foe rest until their next reaction; most fight.
    int fighting = 0;
    for (const auto& [id, f] : w.figures)
        if (f.job == 40 || f.job == 39) ++fighting;
    EXPECT_GE(fighting, 18);
}

TEST(Fight, EqualWorldsStayEqual) {
    World a = armies(64, 100);
    World b = armies(64, 100);
    RoutePlanner planner;
    for (int t = 0; t < 150; ++t) {
        a.step(planner);
        b.step(planner);
    }
    const WorldDigest da = a.digest();
    const WorldDigest db = b.digest();
    for (std::size_t i = 0; i < WorldDigest::kSections; ++i)
        EXPECT_EQ(da.sections[i], db.sections[i]) << WorldDigest::kNames[i];
    const World start = armies(64, 100);
    int moved = 0;
    for (const auto& [id, f] : a.figures)
        if (f.cell != start.figure(id)->cell) ++moved;
    EXPECT_GT(moved, 150);
}

}  // namespace
}  // namespace ks::game
