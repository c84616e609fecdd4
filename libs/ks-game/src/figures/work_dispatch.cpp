// The job-code table of the workers' job steps (see work_dispatch.hpp).
#include "ks/game/figures/work_dispatch.hpp"

#include <array>

#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

using figures::WorkJobKind;
using Handler = void (*)(World&, std::uint16_t figure, std::uint16_t job, std::uint8_t answer);

struct WorkJob {
    std::uint16_t job;
    WorkJobKind kind;
    Handler run;
};

template <void (World::*Op)(std::uint16_t)>
void timed(World& w, std::uint16_t id, std::uint16_t, std::uint8_t) {
    (w.*Op)(id);
}
template <std::uint16_t Next, void (World::*Op)(std::uint16_t, std::uint16_t)>
void cycle(World& w, std::uint16_t id, std::uint16_t, std::uint8_t) {
    (w.*Op)(id, Next);
}
void walk(World& w, std::uint16_t id, std::uint16_t job, std::uint8_t answer) { w.advance_work_job(id, job, answer); }
template <void (World::*Op)(std::uint16_t)>
void on_arrival(World& w, std::uint16_t id, std::uint16_t, std::uint8_t answer) {
    if (answer == 1) (w.*Op)(id);
}
void approach_end(World& w, std::uint16_t id, std::uint16_t, std::uint8_t answer) {
    if (answer == 1) w.face_target(id);
    if (answer == 2) w.release_target(id);
}

constexpr WorkJobKind W = WorkJobKind::Walking;
constexpr WorkJobKind T = WorkJobKind::Timed;

const std::array<WorkJob, 46> kWorkJobs = {{
    {4, T, timed<&World::shrine_worker_check_drop>},
    {5, T, cycle<44, &World::finish_production>},
    {9, W, walk},
    {11, T, timed<&World::send_worker_home>},
    {15, W, walk},
    {22, W, walk},
    {44, T, cycle<5, &World::start_production>},
    {47, T, cycle<48, &World::start_production>},
    {48, T, cycle<47, &World::finish_production>},
    {51, T, timed<&World::gatherer_search_resource>},
    {52, T, timed<&World::shrine_worker_search_for_work>},
    {53, W, walk},
    {54, T, timed<&World::shrine_worker_take_mana>},
    {55, W, walk},
    {56, T, cycle<57, &World::start_production>},
    {57, T, cycle<56, &World::finish_production>},
    {58, W, walk},
    {59, T, timed<&World::gatherer_check_resource>},
    {60, T, timed<&World::gatherer_work>},
    {61, W, walk},
    {64, T, timed<&World::deposit_and_rest>},
    {65, T, timed<&World::start_harvest>},
    {66, W, walk},
    {67, T, timed<&World::gatherer_check_drop>},
    {75, T, timed<&World::face_work_cell>},
    {77, W, on_arrival<&World::face_work_cell>},
    {80, W, on_arrival<&World::hand_over_load>},
    {82, T, timed<&World::farmer_find_work>},
    {84, W, walk},
    {85, T, timed<&World::farmer_plant>},
    {86, W, walk},
    {88, W, on_arrival<&World::hand_over_load>},
    {89, W, walk},
    {90, T, timed<&World::finish_harvest>},
    {91, W, walk},
    {94, T, timed<&World::shrine_worker_check_mana>},
    {95, T, timed<&World::gatherer_find_work>},
    {96, W, walk},
    {97, T, timed<&World::gatherer_next>},
    {98, T, timed<&World::finish_gather_stroke>},
    {99, W, walk},
    {100, W, walk},
    {101, T, timed<&World::unload_and_rest>},
    {127, W, approach_end},
    {134, T, timed<&World::worker_home_tick>},
    {135, T, timed<&World::feed_home_building>},
}};

const WorkJob* find_work_job(std::uint16_t job) {
    for (const WorkJob& j : kWorkJobs)
        if (j.job == job) return &j;
    return nullptr;
}

}  // namespace

figures::WorkJobKind figures::work_job_kind(std::uint16_t job) {
    const WorkJob* j = find_work_job(job);
    return j == nullptr ? WorkJobKind::None : j->kind;
}

bool World::work_job_step(std::uint16_t id, std::uint8_t walk_answer) {
    const FigureRecord* f = figure(id);
    if (f == nullptr) return false;
    const WorkJob* j = find_work_job(f->job);
    if (j == nullptr) return false;
    j->run(*this, id, j->job, walk_answer);
    return true;
}

}  // namespace ks::game
