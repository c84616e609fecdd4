// The ambient one-shots of a map. Construction groups the ground shares by texture and keeps the
// textures whose collection has rows that are no loops, each with its percentage of the sampled
// ground. A tick runs one pass per 0.1 s accumulated; in a pass every collection draws a row (the
// row generator), tests the chance (the chance generator) and, for rows that play, draws the
// volume and then the pan (the shape generator) as the row's flags ask. The order of the draws is
// fixed, so the shots repeat for equal seeds.
#include <cmath>
#include <map>

#include "ks/sound/ambience/ambience.hpp"
#include "text_scan.hpp"

namespace ks::sound {
namespace {

std::uint32_t lcg_advance(std::uint32_t& state) {
    state = state * 1103515245u + 12345678u;
    return (state >> 16) & 0x7FFF;
}

bool same_ascii_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && text_scan::ascii_lower(a) == text_scan::ascii_lower(b);
}

constexpr float kDrawScale = 1.0f / 32768.0f;  // 2^-15

}  // namespace

AmbienceState::AmbienceState(const std::vector<GroundShare>& shares, const std::vector<AmbienceRow>& rows,
                             std::uint64_t seed) {
    std::uint64_t total = 0;
    struct Group {
        std::string collection;
        std::uint64_t weight = 0;
    };
    std::map<std::uint16_t, Group> groups;
    for (const GroundShare& share : shares) {
        total += share.weight;
        auto [it, fresh] = groups.try_emplace(share.texture, Group{share.collection, 0});
        it->second.weight += share.weight;
    }
    for (const auto& [texture, group] : groups) {
        ActiveCollection active;
        active.name = group.collection;
        active.texture = texture;
        for (const AmbienceRow& row : rows)
            if (same_ascii_ignoring_case(row.collection, group.collection) &&
                row.sound.find("_loop_") == std::string::npos)
                active.rows.push_back(row);
        active.weight =
            total == 0 ? 0.0f : static_cast<float>(group.weight) * 100.0f / static_cast<float>(total);
        if (active.weight > 0.0f && !active.rows.empty()) collections_.push_back(std::move(active));
    }
    pick_ = static_cast<std::uint32_t>(seed);
    gate_ = static_cast<std::uint32_t>(seed >> 32);
    shape_ = static_cast<std::uint32_t>(seed) ^ 0xBC614Eu;
}

std::vector<AmbienceShot> AmbienceState::tick(float dt, bool night) {
    std::vector<AmbienceShot> shots;
    if (!std::isfinite(dt) || !(dt > 0.0f)) return shots;
    accumulated_ += dt;
    while (accumulated_ >= kStep) {
        accumulated_ -= kStep;
        for (const ActiveCollection& c : collections_) {
            if (c.rows.empty() || !(c.weight > 0.0f)) continue;
            const AmbienceRow& row = c.rows[lcg_advance(pick_) % c.rows.size()];
            const float gate = static_cast<float>(lcg_advance(gate_)) / 32767.0f * 100.0f;
            if (!(row.chance * c.weight > gate)) continue;
            if (!night && (row.flags & AmbienceRow::kNightOnly)) continue;
            float factor = 2.0f;
            if (row.flags & AmbienceRow::kRandomVolume)
                factor = static_cast<float>(lcg_advance(shape_)) * kDrawScale * 2.0f;
            float pan = 0.0f;
            if (row.flags & AmbienceRow::kRandomPan)
                pan = static_cast<float>(lcg_advance(shape_)) * kDrawScale * 2.0f - 1.0f;
            shots.push_back(AmbienceShot{row.sound, c.weight / 70.0f * (factor * row.volume), pan});
        }
    }
    return shots;
}

std::uint64_t AmbienceState::source_count() const {
    std::uint64_t n = 0;
    for (const ActiveCollection& c : collections_) n += c.rows.size();
    return n;
}

float AmbienceState::share(std::string_view name) const {
    const std::string_view wanted = text_scan::trim(name);
    float sum = -0.0f;
    for (const ActiveCollection& c : collections_)
        if (same_ascii_ignoring_case(c.name, wanted)) sum += c.weight;
    return sum;
}

}  // namespace ks::sound
