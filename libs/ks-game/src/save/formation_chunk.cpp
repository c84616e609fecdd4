// The formation chunk of a save, at version 4 (pace byte first) or 3.
#include <fmt/format.h>

#include "ks/game/save/payload.hpp"
#include "ks/game/world/world.hpp"

namespace ks::game {

namespace {

KsError formation_error(std::string text) { return KsError(ErrorKind::Parse, std::move(text)); }

bool known_version(std::uint16_t version) { return version == 3 || version == 4; }

// One record in layout order; the route length is checked against the bytes left first.
Result<Formation> read_formation(PayloadReader& r) {
    Formation f;
    std::uint16_t* words[] = {&f.id, &f.leader.first, &f.leader.second, &f.target.first, &f.target.second,
                              &f.countdown, &f.fraction};
    for (std::uint16_t* w : words) {
        auto v = r.u16();
        if (!v) return tl::unexpected(v.error());
        *w = *v;
    }
    auto path = r.u32();
    if (!path) return tl::unexpected(path.error());
    f.path.value = *path;
    std::uint8_t* bytes[] = {&f.last_step, &f.heading, &f.flags, &f.kind};
    for (std::uint8_t* b : bytes) {
        auto v = r.u8();
        if (!v) return tl::unexpected(v.error());
        *b = *v;
    }
    auto field_2a = r.u16();
    if (!field_2a) return tl::unexpected(field_2a.error());
    f.field_2a = *field_2a;
    auto mode = r.u8();
    if (!mode) return tl::unexpected(mode.error());
    f.mode = *mode;
    auto members = r.u8();
    if (!members) return tl::unexpected(members.error());
    for (std::uint8_t i = 0; i < *members; ++i) {
        auto id = r.u16();
        if (!id) return tl::unexpected(id.error());
        FormationMember m;
        std::int32_t* parts[] = {&m.offset.first, &m.offset.second, &m.slot.first, &m.slot.second};
        for (std::int32_t* p : parts) {
            auto v = r.i32();
            if (!v) return tl::unexpected(v.error());
            *p = *v;
        }
        auto refresh = r.u8();
        if (!refresh) return tl::unexpected(refresh.error());
        m.refresh = *refresh != 0;
        f.members.insert_or_assign(*id, m);
    }
    auto history = r.u8();
    if (!history) return tl::unexpected(history.error());
    auto steps = r.take(*history);
    if (!steps) return tl::unexpected(steps.error());
    f.history.assign(steps->begin(), steps->end());
    auto route = r.u32();
    if (!route) return tl::unexpected(route.error());
    if (r.remaining() / 4 < *route)
        return tl::unexpected(
            formation_error(fmt::format("{} route nodes do not fit the {} bytes left", *route, r.remaining())));
    f.route.reserve(*route);
    for (std::uint32_t i = 0; i < *route; ++i) f.route.push_back(*r.u32());
    return f;
}

}  // namespace

FormationTable Formations::table_from_world(const Formations& formations) {
    FormationTable t;
    for (const auto& [id, f] : formations.map) t.records.push_back(f);
    t.last_id = formations.last_id;
    t.pace = formations.pace;
    return t;
}

Result<std::vector<std::uint8_t>> Formations::write_chunk(const FormationTable& table, std::uint16_t version) {
    if (!known_version(version))
        return tl::unexpected(formation_error(
            fmt::format("the formation chunk is written at version 4 (or 3); {} was asked for", version)));
    if (table.records.size() > 255) return tl::unexpected(formation_error("more than 255 formations"));
    PayloadWriter w;
    if (version == 4) w.u8(table.pace);
    w.u16(table.last_id);
    w.u8(static_cast<std::uint8_t>(table.records.size()));
    for (const Formation& f : table.records) {
        if (f.members.size() > 255) return tl::unexpected(formation_error("more than 255 members"));
        if (f.history.size() > 255) return tl::unexpected(formation_error("more than 255 history steps"));
        if (f.route.size() > 0xFFFFFFFFull) return tl::unexpected(formation_error("the route is too long"));
        for (std::uint16_t v : {f.id, f.leader.first, f.leader.second, f.target.first, f.target.second, f.countdown,
                                f.fraction})
            w.u16(v);
        w.u32(f.path.value);
        for (std::uint8_t v : {f.last_step, f.heading, f.flags, f.kind}) w.u8(v);
        w.u16(f.field_2a);
        w.u8(f.mode);
        w.u8(static_cast<std::uint8_t>(f.members.size()));
        for (const auto& [id, m] : f.members) {
            w.u16(id);
            w.i32(m.offset.first);
            w.i32(m.offset.second);
            w.i32(m.slot.first);
            w.i32(m.slot.second);
            w.u8(m.refresh ? 1 : 0);
        }
        w.u8(static_cast<std::uint8_t>(f.history.size()));
        for (std::uint8_t s : f.history) w.u8(s);
        w.u32(static_cast<std::uint32_t>(f.route.size()));
        for (std::uint32_t n : f.route) w.u32(n);
    }
    return std::move(w.out);
}

Result<FormationTable> Formations::read_chunk(std::span<const std::uint8_t> bytes, std::uint16_t version) {
    if (!known_version(version))
        return tl::unexpected(
            formation_error(fmt::format("the formation chunk is version {}; versions 4 and 3 are read", version)));
    PayloadReader r(bytes);
    FormationTable t;
    if (version == 4) {
        auto pace = r.u8();
        if (!pace) return tl::unexpected(pace.error());
        t.pace = *pace;
    }
    auto last_id = r.u16();
    if (!last_id) return tl::unexpected(last_id.error());
    t.last_id = *last_id;
    auto count = r.u8();
    if (!count) return tl::unexpected(count.error());
    for (std::uint8_t k = 0; k < *count; ++k) {
        auto f = read_formation(r);
        if (!f) {
            const std::string cause = f.error().parts().empty() ? std::string{} : f.error().parts().back();
            return tl::unexpected(formation_error(fmt::format("formation {}: {}", k, cause)));
        }
        t.records.push_back(std::move(*f));
    }
    if (!r.at_end())
        return tl::unexpected(formation_error(fmt::format("{} bytes follow the last formation", r.remaining())));
    return t;
}

void Formations::install(const FormationTable& table, World& world) {
    if (!world.figures.empty()) {
        for (const Formation& f : table.records) {
            for (const auto& [member, m] : f.members) {
                if (FigureRecord* fig = world.figure(member)) fig->formation = f.id;
            }
        }
    }
    const std::uint32_t word = std::uint32_t{table.last_id} | std::uint32_t{table.pace} << 16 | std::uint32_t{6} << 24;
    world.formations = from_saved(table.records, word);
}

}  // namespace ks::game
