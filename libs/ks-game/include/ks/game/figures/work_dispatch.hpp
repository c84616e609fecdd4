// The workers' job steps by job code: which World operation ends which job.
//
// The per-figure step hands a worker to `World::work_job_step` when its job is a work job:
// walking jobs every tick with the job movement step's answer (0 under way, 1 arrived, 2 given
// up), timed jobs when their timer has run out (the answer is then not read). The table is data:
// `work_job_kind` tells the step which jobs are which.
//
//   walking: 9 15 22 53 55 58 61 66 84 86 89 91 96 99 100 -> advance_work_job
//            77 -> face_work_cell on arrival; 127 -> face_target on arrival, release_target
//            when given up; 80 88 -> hand_over_load on arrival
//   timed:   4 check drop; 5 48 57 finish_production (wait 44 47 56); 11 send_worker_home;
//            44 47 56 start_production (work 5 48 57); 51 gatherer_search_resource;
//            52 shrine_worker_search_for_work; 54 shrine_worker_take_mana;
//            59 gatherer_check_resource; 60 gatherer_work; 64 deposit_and_rest; 65 start_harvest;
//            67 gatherer_check_drop; 75 face_work_cell; 82 farmer_find_work; 85 farmer_plant;
//            90 finish_harvest; 94 shrine_worker_check_mana; 95 gatherer_find_work;
//            97 gatherer_next; 98 finish_gather_stroke; 101 unload_and_rest;
//            134 worker_home_tick; 135 feed_home_building
//
// Job 126 (approach or step to a target figure) is chosen by the economy's own conditions on the
// target and is not in this table; its handlers are `World::approach_target` and
// `World::step_to_target`.
//
// Pure lookups; any thread.
#pragma once

#include <cstdint>

namespace ks::game::figures {

enum class WorkJobKind : std::uint8_t { None, Walking, Timed };

WorkJobKind work_job_kind(std::uint16_t job);

}  // namespace ks::game::figures
