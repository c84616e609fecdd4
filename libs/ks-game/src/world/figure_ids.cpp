// Figure id filters: one in-place pass each (std::erase_if keeps the order and allocates
// nothing).
#include "ks/game/world/figure_ids.hpp"

#include "ks/game/world/world.hpp"

namespace ks::game {

bool clans_hostile(const World& world, const FigureRecord& a, const FigureRecord& b) {
    if (a.owner == 0 || b.owner == 0 || a.owner == b.owner) return false;
    return world.team_of(a.owner) != world.team_of(b.owner);
}

namespace figure_ids {

namespace {

template <class Keep>
std::vector<std::uint16_t> keep_if(std::vector<std::uint16_t> ids, Keep keep) {
    std::erase_if(ids, [&](std::uint16_t id) { return !keep(id); });
    return ids;
}

}  // namespace

std::vector<std::uint16_t> of_clan(std::vector<std::uint16_t> ids, const World& world, std::uint16_t clan) {
    return keep_if(std::move(ids), [&](std::uint16_t id) {
        const FigureRecord* f = world.figure(id);
        return f != nullptr && !f->removed() && (f->state_flags & 0x2000Au) == 0 && f->owner == clan;
    });
}

std::vector<std::uint16_t> hostile_to(std::vector<std::uint16_t> ids, const World& world,
                                      const FigureRecord& self, std::uint16_t self_id) {
    return keep_if(std::move(ids), [&](std::uint16_t id) {
        if (id == self_id) return false;
        const FigureRecord* f = world.figure(id);
        return f != nullptr && !f->removed() && (f->state_flags & 0xAu) == 0 &&
               clans_hostile(world, self, *f);
    });
}

std::vector<std::uint16_t> with_master(std::vector<std::uint16_t> ids, const World& world,
                                       std::uint16_t master) {
    return keep_if(std::move(ids), [&](std::uint16_t id) {
        const FigureRecord* f = world.figure(id);
        return f != nullptr && !f->removed() && (f->state_flags & 0x2000000Au) == 0x20000000u &&
               f->master == master;
    });
}

std::vector<std::uint16_t> without_kind_12(std::vector<std::uint16_t> ids, const World& world) {
    return keep_if(std::move(ids), [&](std::uint16_t id) {
        const FigureRecord* f = world.figure(id);
        return f == nullptr || (f->kind != 12 && (f->state_flags & 0x20008u) != 0x20000u);
    });
}

}  // namespace figure_ids
}  // namespace ks::game
