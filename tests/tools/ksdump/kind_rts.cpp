// ksdump rts FILE [--entities ID] [--specials ID] [--timer N]: builds a map's RTS state as a new
// world would (the placement lists from the given chunk ids, the marker list from the portal
// chunk) and prints its objects, monuments and the RTS digest.
#include <charconv>

#include "ks/game/world/digest.hpp"
#include "ks/game/world/map_file.hpp"
#include "ks/game/world/world.hpp"
#include "ksdump.hpp"

namespace {

ks::Result<std::uint16_t> u16_option(ksdump::Args args, std::string_view name, std::uint16_t fallback) {
    const std::string* v = ksdump::option(args, name);
    if (v == nullptr) return fallback;
    std::uint16_t out = 0;
    const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
    if (ec != std::errc{} || end != v->data() + v->size())
        return ks::fail(ks::ErrorKind::Parse, "option {}: '{}' is not a number from 0 to 65535", name, *v);
    return out;
}

ks::Result<int> run(const std::string& file, ksdump::Args args) {
    ks::game::MapPlacementChunks chunks;
    for (auto [name, slot] : {std::pair{"--entities", &chunks.entities}, {"--specials", &chunks.specials}}) {
        if (ksdump::option(args, name) == nullptr) continue;
        auto id = u16_option(args, name, 0);
        if (!id) return tl::unexpected(id.error());
        *slot = *id;
    }
    auto timer = u16_option(args, "--timer", 0);
    if (!timer) return tl::unexpected(timer.error());
    auto map = ks::game::MapFile::open(file);
    if (!map) return tl::unexpected(map.error());
    const auto rts = ks::game::RtsState::from_map(*map, nullptr, nullptr, *timer, chunks);
    const auto& o = rts.resources;
    std::size_t regrowing = 0;
    for (const auto& [id, r] : o.resources) regrowing += r.regrowth ? 1 : 0;
    nlohmann::ordered_json monuments = nlohmann::ordered_json::array();
    for (const auto& [id, m] : rts.monuments)
        monuments.push_back(
            {{"object", id}, {"kind", m.kind}, {"x", m.cell.x}, {"y", m.cell.y}, {"capacity", m.capacity}});
    ks::game::DigestHasher h;
    rts.digest(h);
    nlohmann::ordered_json j;
    j["file"] = file;
    j["ids"] = o.used.size();
    j["last_id"] = o.last_id;
    j["resources"] = o.resources.size();
    j["regrowing"] = regrowing;
    j["monuments"] = std::move(monuments);
    j["digest"] = fmt::format("{:016x}", h.finish());
    ksdump::print_json(j);
    return 0;
}

const ksdump::Kind kind("rts", "FILE [--entities ID] [--specials ID] [--timer N]", run);

}  // namespace
