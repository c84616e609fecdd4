// The world's quad tree of walkable regions: the coarse layer of route finding.
//
// The map is divided into square blocks, each one sector's walkable ground or ground without a
// sector; every leaf lists the leaves that touch it (edges and corners). Long moves first ask
// for the chain of leaves between two cells (`region_route`, an A* over leaves) and then walk
// from leaf to leaf with the cell-level path search. When cells change, `refresh` splits blocks
// that became mixed and merges blocks that became uniform (up to side 32); freed node slots wait
// 600 generations before reuse, so region ids held by routes in progress stay meaningful.
//
// Owned by the world; used on the simulation thread only. Region searches use per-thread
// scratch (visit records with a generation stamp, a reusable heap); a search nested inside
// another on the same thread works on a scratch of its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ks/game/grid/grid.hpp"
#include "ks/game/grid/quad_block.hpp"

namespace ks::game {

// A neighbour list holding its first 8 entries in place.
class NeighbourList {
  public:
    std::size_t size() const { return count_ + more_.size(); }
    bool empty() const { return size() == 0; }
    std::uint32_t operator[](std::size_t i) const { return i < count_ ? inline_[i] : more_[i - count_]; }
    void push_back(std::uint32_t v);
    // Removes the first occurrence, keeping the order of the rest.
    void remove(std::uint32_t v);
    bool contains(std::uint32_t v) const;
    void clear() {
        count_ = 0;
        more_.clear();
    }
    std::vector<std::uint32_t> to_vector() const;
    friend bool operator==(const NeighbourList& a, const NeighbourList& b) {
        return a.to_vector() == b.to_vector();
    }

  private:
    std::array<std::uint32_t, 8> inline_{};
    std::uint8_t count_ = 0;
    std::vector<std::uint32_t> more_;
};

struct QuadNode {
    NeighbourList neighbours;
    std::array<std::uint32_t, 4> children{};
    std::uint32_t parent = 0;
    std::uint16_t size = 0;  // 0 marks a freed slot
    std::uint16_t cx = 0;
    std::uint16_t cy = 0;
    std::uint16_t sector = 0;

    bool has_children() const { return children[0] != 0; }
    friend bool operator==(const QuadNode&, const QuadNode&) = default;
};

struct FreeSlot {
    std::uint32_t index = 0;
    std::uint32_t stamp = 0;
    friend bool operator==(const FreeSlot&, const FreeSlot&) = default;
};

// One visit record of the region search.
struct RegionVisit {
    std::uint32_t stamp = 0;
    std::uint32_t parent = 0;
    std::uint32_t cost = 0;
};

// One entry of the region search's heap (16 bytes).
struct RegionEntry {
    std::uint32_t node = 0;
    std::uint32_t parent = 0;
    std::uint32_t g = 0;
    std::uint32_t f = 0;
};

class QuadTree {
  public:
    std::vector<QuadNode> nodes;
    std::vector<FreeSlot> free;

    static QuadTree build(const MapGrid& grid, QuadBlockCache& cache,
                          std::optional<std::size_t> capacity_hint = {});
    static QuadTree for_grid(const MapGrid& grid);
    // Checks a tree read back from a saved state; none when it is not sound.
    static std::optional<QuadTree> from_parts(std::vector<QuadNode> nodes, std::vector<FreeSlot> free,
                                              std::uint16_t width);

    void split(std::uint32_t node, std::uint16_t child_size, std::uint32_t generation);
    void merge(std::uint32_t node, std::uint16_t sector, std::uint32_t generation);
    void refresh(const MapGrid& grid, const Area& rect, QuadBlockCache& cache, std::uint32_t generation);

    std::optional<std::uint32_t> region_at(std::uint16_t x, std::uint16_t y) const;
    std::optional<std::vector<std::uint32_t>> region_route(std::uint16_t fx, std::uint16_t fy,
                                                           std::uint16_t tx, std::uint16_t ty) const;
    // The search with this thread's scratch.
    std::optional<std::vector<std::uint32_t>> route_with_scratch(std::uint16_t x, std::uint16_t y,
                                                                 std::uint32_t start,
                                                                 std::uint32_t goal) const;
    // The A* over leaves towards (tx, ty) with caller-supplied visit records and heap buffer.
    std::optional<std::vector<std::uint32_t>> region_search(std::uint16_t tx, std::uint16_t ty,
                                                            std::uint32_t start, std::uint32_t goal,
                                                            std::vector<RegionVisit>& visits,
                                                            std::uint32_t generation,
                                                            std::vector<RegionEntry>& heap) const;

    bool valid(std::uint32_t i) const { return i < nodes.size(); }
    std::size_t leaf_count() const;
};

// This thread's region scratch generation (for tests of the wrap); sets it when given.
std::uint32_t region_scratch_generation(std::optional<std::uint32_t> set = {});

// Holds this thread's region scratch for its lifetime, as a running region search does; a
// region search started meanwhile on this thread works on a scratch of its own.
class RegionScratchHold {
  public:
    RegionScratchHold();
    ~RegionScratchHold();
    RegionScratchHold(const RegionScratchHold&) = delete;
    RegionScratchHold& operator=(const RegionScratchHold&) = delete;

  private:
    bool held_ = false;
};

}  // namespace ks::game
