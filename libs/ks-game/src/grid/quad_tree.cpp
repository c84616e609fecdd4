// Quad tree construction, refresh (split and merge), region lookup and the region search.
//
// Splits take freed slots whose waiting time is over before appending new nodes, and rewire
// the neighbour lists locally: the split leaf's former neighbours drop it and take the children
// that touch them. Merges fold a subtree into its root and give the root the union of the
// children's outside neighbours. The refresh re-tests only the leaves over the changed
// rectangle (through the block cache) and the nodes its own splits create.
#include "ks/game/grid/quad_tree.hpp"

#include <algorithm>
#include <deque>

namespace ks::game {

// ---- NeighbourList

void NeighbourList::push_back(std::uint32_t v) {
    if (count_ < inline_.size() && more_.empty())
        inline_[count_++] = v;
    else
        more_.push_back(v);
}

void NeighbourList::remove(std::uint32_t v) {
    std::vector<std::uint32_t> all = to_vector();
    auto it = std::find(all.begin(), all.end(), v);
    if (it == all.end()) return;
    all.erase(it);
    clear();
    for (std::uint32_t x : all) push_back(x);
}

bool NeighbourList::contains(std::uint32_t v) const {
    for (std::size_t i = 0; i < size(); ++i)
        if ((*this)[i] == v) return true;
    return false;
}

std::vector<std::uint32_t> NeighbourList::to_vector() const {
    std::vector<std::uint32_t> out(inline_.begin(), inline_.begin() + count_);
    out.insert(out.end(), more_.begin(), more_.end());
    return out;
}

// ---- geometry

namespace {

struct Span {
    std::int32_t lo, hi;
};

// The block widened by one cell on the high side.
Span widened_x(const QuadNode& n) {
    const std::int32_t h = n.size / 2;
    return n.size == 1 ? Span{n.cx, n.cx + 1} : Span{n.cx - h, n.cx + h};
}
Span widened_y(const QuadNode& n) {
    const std::int32_t h = n.size / 2;
    return n.size == 1 ? Span{n.cy, n.cy + 1} : Span{n.cy - h, n.cy + h};
}
bool meets(Span a, Span b) {
    return a.lo <= b.hi && b.lo <= a.hi;
}

bool touch(const QuadNode& a, const QuadNode& b) {
    return meets(widened_x(a), widened_x(b)) && meets(widened_y(a), widened_y(b));
}

bool contains(const QuadNode& n, std::uint16_t x, std::uint16_t y) {
    if (n.size == 0) return false;
    if (n.size == 1) return x == n.cx && y == n.cy;
    const std::int32_t h = n.size / 2;
    return x >= n.cx - h && x <= n.cx + h - 1 && y >= n.cy - h && y <= n.cy + h - 1;
}

std::uint16_t clamp_centre(std::int32_t v) {
    return static_cast<std::uint16_t>(std::clamp(v, 0, 0xFFFF));
}

QuadBlock block_of(const QuadNode& n) {
    return {n.size, n.cx, n.cy};
}

std::uint16_t estimate(const QuadNode& n, std::uint16_t tx, std::uint16_t ty) {
    const std::uint32_t dx = n.cx > tx ? n.cx - tx : tx - n.cx;
    const std::uint32_t dy = n.cy > ty ? n.cy - ty : ty - n.cy;
    return static_cast<std::uint16_t>(std::max(dx, dy) + 13 * std::min(dx, dy) / 32);
}

}  // namespace

std::size_t QuadTree::leaf_count() const {
    std::size_t n = 0;
    for (const QuadNode& q : nodes)
        if (q.size != 0 && !q.has_children()) ++n;
    return n;
}

// ---- build, split, merge

QuadTree QuadTree::build(const MapGrid& grid, QuadBlockCache& cache, std::optional<std::size_t> hint) {
    QuadTree t;
    const std::uint16_t w = grid.width();
    const std::size_t wanted =
        hint ? *hint + *hint / 8 + 64 : std::max<std::size_t>(std::size_t{w} * w / 2, 1);
    t.nodes.reserve(std::min<std::size_t>(wanted, 1u << 16));  // a sizing hint only
    QuadNode root;
    root.size = w;
    root.cx = root.cy = static_cast<std::uint16_t>(w / 2);
    root.sector = 1;
    t.nodes.push_back(root);
    if (w >= 64) {
        std::uint16_t g = static_cast<std::uint16_t>(w / 2);
        std::size_t count = 1, i = 0;
        for (;;) {
            for (std::size_t j = 0; j < count; ++j, ++i) t.split(static_cast<std::uint32_t>(i), g, 0);
            if (g < 64) break;
            count *= 4;
            g = static_cast<std::uint16_t>(g / 2);
        }
    }
    for (std::size_t i = 0; i < t.nodes.size(); ++i) {
        const QuadNode& n = t.nodes[i];
        if (n.has_children() || n.sector == 0) continue;
        const BlockAnswer a = cache.test(grid, block_of(n));
        t.nodes[i].sector = a.sector;
        if (a.sector == 0 && a.covered && t.nodes[i].size >= 2)
            t.split(static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(t.nodes[i].size / 2), 0);
    }
    return t;
}

QuadTree QuadTree::for_grid(const MapGrid& grid) {
    QuadBlockCache cache;
    return build(grid, cache);
}

void QuadTree::split(std::uint32_t a, std::uint16_t b, std::uint32_t c) {
    if (!valid(a)) return;
    const std::vector<std::uint32_t> former = nodes[a].neighbours.to_vector();
    const std::int32_t cx = nodes[a].cx, cy = nodes[a].cy;

    std::array<std::uint32_t, 4> idx{};
    std::size_t k = 0;
    for (auto it = free.begin(); it != free.end() && k < 4;) {
        if (it->stamp < c) {
            idx[k++] = it->index;
            it = free.erase(it);
        } else {
            ++it;
        }
    }
    auto next = static_cast<std::uint32_t>(nodes.size());
    while (k < 4) idx[k++] = next++;

    const std::int32_t d = b / 2, e = b == 1 ? -1 : -d;
    const std::array<std::pair<std::int32_t, std::int32_t>, 4> offsets = {{{e, d}, {d, d}, {e, e}, {d, e}}};
    for (std::size_t s = 0; s < 4; ++s) {
        QuadNode child;
        for (std::size_t o = 0; o < 4; ++o)
            if (o != s) child.neighbours.push_back(idx[o]);
        child.parent = a;
        child.size = b;
        child.cx = clamp_centre(cx + offsets[s].first);
        child.cy = clamp_centre(cy + offsets[s].second);
        child.sector = 1;
        if (idx[s] < nodes.size())
            nodes[idx[s]] = std::move(child);
        else
            nodes.push_back(std::move(child));
    }
    nodes[a].children = idx;
    nodes[a].neighbours.clear();
    for (std::uint32_t l : former) {
        if (!valid(l)) continue;
        nodes[l].neighbours.remove(a);
        for (std::uint32_t ch : idx) {
            if (touch(nodes[ch], nodes[l])) {
                nodes[l].neighbours.push_back(ch);
                nodes[ch].neighbours.push_back(l);
            }
        }
    }
}

void QuadTree::merge(std::uint32_t r, std::uint16_t sector, std::uint32_t c) {
    if (!valid(r) || !nodes[r].has_children()) return;
    const std::array<std::uint32_t, 4> ch = nodes[r].children;
    for (std::uint32_t k : ch)
        if (valid(k) && nodes[k].has_children()) merge(k, sector, c);
    auto is_child = [&](std::uint32_t v) { return std::find(ch.begin(), ch.end(), v) != ch.end(); };
    NeighbourList merged;
    for (std::uint32_t k : ch) {
        if (!valid(k)) continue;
        for (std::uint32_t v : nodes[k].neighbours.to_vector()) {
            if (is_child(v) || merged.contains(v) || !valid(v)) continue;
            merged.push_back(v);
            for (std::uint32_t x : ch) nodes[v].neighbours.remove(x);
            nodes[v].neighbours.push_back(r);
        }
    }
    const std::uint64_t wait = std::uint64_t{c} + 600;
    const std::uint32_t stamp = wait > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(wait);
    for (std::uint32_t k : ch) {
        if (!valid(k)) continue;
        nodes[k] = QuadNode{};
        free.push_back({k, stamp});
    }
    nodes[r].children = {};
    nodes[r].sector = sector;
    nodes[r].neighbours = std::move(merged);
}

void QuadTree::refresh(const MapGrid& grid, const Area& rect, QuadBlockCache& cache,
                       std::uint32_t generation) {
    cache.invalidate(grid.width(), rect);
    if (nodes.empty()) return;
    const Span rx{rect.min.x, std::int32_t{rect.max.x} + 1}, ry{rect.min.y, std::int32_t{rect.max.y} + 1};
    std::vector<std::uint32_t> leaves, stack{0};
    while (!stack.empty()) {
        const std::uint32_t i = stack.back();
        stack.pop_back();
        if (!valid(i) || nodes[i].size == 0) continue;
        const QuadNode& n = nodes[i];
        if (!meets(widened_x(n), rx) || !meets(widened_y(n), ry)) continue;
        if (n.has_children()) {
            for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
                if (*it != 0) stack.push_back(*it);
        } else {
            leaves.push_back(i);
        }
    }
    std::sort(leaves.begin(), leaves.end());
    const std::size_t begin_count = nodes.size();
    std::deque<std::uint32_t> queue(leaves.begin(), leaves.end());

    auto handle = [&](std::uint32_t m) {
        if (!valid(m) || nodes[m].size == 0 || nodes[m].has_children()) return;
        const BlockAnswer a = cache.test(grid, block_of(nodes[m]));
        const bool mixed = a.sector == 0 && a.covered;
        std::optional<std::pair<std::uint32_t, std::uint16_t>> highest;
        for (std::uint32_t cur = m; cur != 0;) {
            const std::uint32_t p = nodes[cur].parent;
            if (!valid(p) || nodes[p].size < 1 || nodes[p].size > 32) break;
            const BlockAnswer pa = cache.test(grid, block_of(nodes[p]));
            if (!(pa.sector == 0 && pa.covered)) highest = {p, pa.sector};
            cur = p;
        }
        if (highest) {
            merge(highest->first, highest->second, generation);
            return;
        }
        nodes[m].sector = a.sector;
        if (mixed && nodes[m].size != 1) {
            split(m, static_cast<std::uint16_t>(nodes[m].size / 2), generation);
            for (std::uint32_t c : nodes[m].children) queue.push_back(c);
        }
    };
    auto drain = [&] {
        while (!queue.empty()) {
            const std::uint32_t m = queue.front();
            queue.pop_front();
            handle(m);
        }
    };
    drain();
    for (std::size_t i = begin_count; i < nodes.size(); ++i) {
        handle(static_cast<std::uint32_t>(i));
        drain();
    }
}

// ---- lookup and search

std::optional<std::uint32_t> QuadTree::region_at(std::uint16_t x, std::uint16_t y) const {
    if (nodes.empty() || !contains(nodes[0], x, y)) return std::nullopt;
    std::uint32_t i = 0;
    for (std::size_t depth = 0; depth <= nodes.size(); ++depth) {
        const QuadNode& n = nodes[i];
        if (!n.has_children()) return i;
        bool found = false;
        for (std::uint32_t c : n.children) {
            if (c != 0 && valid(c) && contains(nodes[c], x, y)) {
                i = c;
                found = true;
                break;
            }
        }
        if (!found) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint32_t>> QuadTree::region_route(std::uint16_t fx, std::uint16_t fy,
                                                                 std::uint16_t tx, std::uint16_t ty) const {
    auto a = region_at(fx, fy), b = region_at(tx, ty);
    if (!a || !b || *a == *b || !valid(*a) || !valid(*b)) return std::nullopt;
    if (nodes[*a].sector != nodes[*b].sector) return std::nullopt;
    return route_with_scratch(tx, ty, *a, *b);
}

namespace {

void sift_up(std::vector<RegionEntry>& heap, std::size_t i) {
    while (i > 0) {
        const std::size_t p = (i - 1) / 2;
        if (heap[i].f < heap[p].f) {
            std::swap(heap[i], heap[p]);
            i = p;
        } else {
            break;
        }
    }
}

void heap_push(std::vector<RegionEntry>& heap, const RegionEntry& e) {
    heap.push_back(e);
    sift_up(heap, heap.size() - 1);
}

// Takes the root, moves the hole to the bottom along the smaller children (the right one on a
// tie), fills it with the last entry and lets that rise.
RegionEntry heap_pop(std::vector<RegionEntry>& heap) {
    const RegionEntry top = heap[0];
    const RegionEntry last = heap.back();
    heap.pop_back();
    if (heap.empty()) return top;
    const std::size_t n = heap.size();
    std::size_t hole = 0;
    for (;;) {
        const std::size_t l = 2 * hole + 1, r = l + 1;
        if (l >= n) break;
        const std::size_t child = (r < n && heap[r].f <= heap[l].f) ? r : l;
        heap[hole] = heap[child];
        hole = child;
    }
    heap[hole] = last;
    sift_up(heap, hole);
    return top;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> QuadTree::region_search(std::uint16_t tx, std::uint16_t ty,
                                                                  std::uint32_t start, std::uint32_t goal,
                                                                  std::vector<RegionVisit>& visits,
                                                                  std::uint32_t gen,
                                                                  std::vector<RegionEntry>& heap) const {
    if (!valid(start) || visits.size() < nodes.size()) return std::nullopt;
    heap.clear();
    const std::uint32_t g0 = nodes[start].size;
    visits[start] = {gen, 0, g0};
    heap_push(heap, {start, 0, g0, g0 + estimate(nodes[start], tx, ty)});
    while (!heap.empty()) {
        const RegionEntry e = heap_pop(heap);
        const QuadNode& u = nodes[e.node];
        for (std::size_t i = 0; i < u.neighbours.size(); ++i) {
            const std::uint32_t v = u.neighbours[i];
            if (!valid(v)) return std::nullopt;
            const QuadNode& nv = nodes[v];
            if (nv.sector != u.sector) continue;
            std::uint32_t g2 = e.g + 10u * nv.size;
            const std::int32_t half = std::max(nv.size / 2, u.size / 2);
            if (half < std::abs(std::int32_t{u.cx} - nv.cx) && half < std::abs(std::int32_t{u.cy} - nv.cy))
                g2 += 130u * nv.size / 32;
            const std::uint32_t f2 = g2 + estimate(nv, tx, ty);
            RegionVisit& rec = visits[v];
            bool changed = false;
            if (rec.stamp != gen) {
                heap_push(heap, {v, e.node, g2, f2});
                rec = {gen, e.node, g2};
                changed = true;
            } else if (rec.cost > g2) {
                for (std::size_t h = 0; h < heap.size(); ++h) {
                    if (heap[h].node == v) {
                        heap[h] = {v, e.node, g2, f2};
                        sift_up(heap, h);
                        break;
                    }
                }
                rec = {gen, e.node, g2};
                changed = true;
            }
            if (changed && v == goal) {
                std::vector<std::uint32_t> chain{goal};
                for (std::uint32_t node = goal; node != start;) {
                    const RegionVisit& r = visits[node];
                    if (r.stamp != gen || !valid(r.parent)) return std::nullopt;
                    node = r.parent;
                    chain.push_back(node);
                    if (chain.size() > nodes.size()) return std::nullopt;
                }
                std::reverse(chain.begin(), chain.end());
                return chain;
            }
        }
    }
    return std::nullopt;
}

// ---- per-thread region scratch

namespace {

struct RegionScratch {
    bool has_records = false;
    std::vector<RegionVisit> visits;
    std::uint32_t generation = 0;
    std::optional<std::vector<RegionEntry>> idle;
    bool borrowed = false;
};
thread_local RegionScratch t_region;

}  // namespace

RegionScratchHold::RegionScratchHold() : held_(!t_region.borrowed) {
    t_region.borrowed = true;
}
RegionScratchHold::~RegionScratchHold() {
    if (held_) t_region.borrowed = false;
}

std::uint32_t region_scratch_generation(std::optional<std::uint32_t> set) {
    if (set) t_region.generation = *set;
    return t_region.generation;
}

std::optional<std::vector<std::uint32_t>> QuadTree::route_with_scratch(std::uint16_t x, std::uint16_t y,
                                                                       std::uint32_t start,
                                                                       std::uint32_t goal) const {
    RegionScratch& s = t_region;
    if (s.borrowed) {
        // A region search nested inside another on this thread: the outer one holds the
        // scratch, so this one gets records and a heap of its own instead of corrupting them.
        std::vector<RegionVisit> visits(nodes.size());
        std::vector<RegionEntry> heap;
        return region_search(x, y, start, goal, visits, 1, heap);
    }
    s.borrowed = true;
    struct Release {
        RegionScratch& s;
        ~Release() { s.borrowed = false; }
    } release{s};

    bool advance = true;
    if (!s.has_records) {
        s.visits.assign(nodes.size(), RegionVisit{});
        s.generation = 0;
        s.has_records = true;
    } else if (s.visits.size() != nodes.size()) {
        s.visits.assign(nodes.size(), RegionVisit{});
        s.generation = 1;
        advance = false;
    }
    if (advance) {
        ++s.generation;
        if (s.generation == 0) {
            for (RegionVisit& v : s.visits) v.stamp = 0;
            s.generation = 1;
        }
    }
    std::vector<RegionEntry> heap;
    if (s.idle) heap = std::move(*s.idle);
    s.idle.reset();
    auto result = region_search(x, y, start, goal, s.visits, s.generation, heap);
    s.idle = std::move(heap);
    return result;
}

// ---- checking a saved tree

std::optional<QuadTree> QuadTree::from_parts(std::vector<QuadNode> nodes_in, std::vector<FreeSlot> free_in,
                                             std::uint16_t width) {
    if (nodes_in.empty() || nodes_in[0].size != width) return std::nullopt;
    const std::size_t n = nodes_in.size();
    for (const QuadNode& q : nodes_in) {
        if (q.parent >= n) return std::nullopt;
        for (std::size_t i = 0; i < q.neighbours.size(); ++i)
            if (q.neighbours[i] >= n) return std::nullopt;
        for (std::uint32_t c : q.children) {
            if (c == 0) continue;
            if (c >= n || nodes_in[c].size == 0 || nodes_in[c].size != q.size / 2) return std::nullopt;
        }
    }
    std::vector<std::uint8_t> seen(n, 0);
    for (const FreeSlot& f : free_in) {
        if (f.index >= n || nodes_in[f.index].size != 0 || seen[f.index]) return std::nullopt;
        seen[f.index] = 1;
    }
    QuadTree t;
    t.nodes = std::move(nodes_in);
    t.free = std::move(free_in);
    return t;
}

}  // namespace ks::game
