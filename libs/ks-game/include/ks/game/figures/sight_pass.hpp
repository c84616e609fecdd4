// The sight pass of the world step: a few figures a tick look around, and what they see becomes
// their sight lists, the clans' seen-by, alarm and contact marks, and their aggro lists.
//
// Each tick the figures whose id matches the tick modulo the tuning's `sight_stride` are due.
// Their aggro lists decay first; then every due figure looks (`sight::look`): the hostile and
// friendly figures within its range, sight lines traced over the terrain where they are needed.
// Looking only reads the world, so it may run on the simulation pool (`SimPool`); all writes
// happen afterwards on the calling thread in ascending figure id, which makes the outcome the
// same whatever the number of threads.
//
// Called on the world's thread (the world step's phase 3); `look` runs on any thread while the
// world is not written.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "ks/game/grid/grid.hpp"

namespace ks::game {

class World;
class SimPool;
struct FigureRecord;

namespace sight {

// Bits of `FigureRecord::sight_marks`.
inline constexpr std::uint8_t kAlarmed = 0x01;
inline constexpr std::uint8_t kInContact = 0x20;
inline constexpr std::uint8_t kObserver = 0x40;

// The spell lines that hide a figure from every viewer.
inline constexpr std::uint16_t kLineInvisibility = 86;
inline constexpr std::uint16_t kLineFeignDeath = 93;

// From this many due figures on, looking is spread over the simulation pool.
inline constexpr std::size_t kPoolFrom = 512;

struct SeenHostile {
    std::uint16_t figure = 0;
    std::uint32_t distance = 0;
    friend bool operator==(const SeenHostile&, const SeenHostile&) = default;
};

// What one figure saw. Lists are in ascending figure id.
struct SightResult {
    std::vector<SeenHostile> hostile;
    std::vector<std::uint16_t> friendly;
    std::vector<std::uint16_t> owned_hostile;  // only for observers and figures of activity 4
    std::uint32_t range = 0;
    std::uint32_t aggro_range = 0;  // within it a hostile figure provokes
    std::uint32_t hear_range = 0;   // within it no sight line is needed
    bool observer = false;
    bool fixed = false;  // the viewer is in a building
    friend bool operator==(const SightResult&, const SightResult&) = default;
};

// The figures of a world by blocks of 16 x 16 cells (figures standing outside the map in a list
// of their own), each block's ids ascending: a look takes its candidates from the blocks its
// range touches instead of walking the whole table. Built once per tick before the looks; it
// holds ids only, so it stays valid while records change but no figure moves or is added.
class SightIndex {
  public:
    explicit SightIndex(const World& world);
    // The ids of the unremoved figures that may lie within octagonal distance `range` of the
    // cell (a superset), ascending.
    void around(Cell centre, std::uint32_t range, std::vector<std::uint16_t>& out) const;

  private:
    std::uint32_t side_ = 0;
    std::uint32_t blocks_ = 0;           // per side
    std::vector<std::uint32_t> starts_;  // blocks_ * blocks_ + 1 offsets into ids_
    std::vector<std::uint16_t> ids_;
    std::vector<std::uint16_t> outside_;
};

// How the looks of a tick are run.
enum class SightThreads : std::uint8_t {
    Serial,  // on the calling thread
    Pool,    // on the given pool from kPoolFrom due figures on
};

// One figure's look: none when the world has no battle rules, the figure is removed, hidden,
// dead, blinded or left alone, has no race row (outside a building) or a range of 0. `light` is
// the tick's daylight 0..256; `hidden` the figures under Invisibility or Feign Death.
std::optional<SightResult> look(const World& world, std::uint16_t id, const FigureRecord& viewer,
                                std::uint32_t light, const std::set<std::uint16_t>& hidden);
// The same with the tick's index of figures (the same answer, found faster).
std::optional<SightResult> look(const World& world, std::uint16_t id, const FigureRecord& viewer,
                                std::uint32_t light, const std::set<std::uint16_t>& hidden,
                                const SightIndex* index);

// The ids of the figures carrying an active Invisibility (line 86) or Feign Death (line 93).
std::set<std::uint16_t> hidden_figures(const World& world);

// The pass of one tick. Without arguments: on the calling thread when the environment switch
// HALVENDOR_SIGHT_SERIAL is set, else on the process's simulation pool.
void update(World& world);
void update(World& world, SightThreads threads, SimPool* pool);

}  // namespace sight
}  // namespace ks::game
