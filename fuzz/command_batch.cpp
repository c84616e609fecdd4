// Fuzzes the command applier: batches of commands of any kind, operands and issuer, decoded
// from the bytes, are applied to two equal populated worlds and stepped; neither may crash or
// hang, and both must end with equal digests.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ks/game/orders/commands.hpp"
#include "ks/game/world/world.hpp"
#include "ks/game/world/world_engines.hpp"
#include "ks/testsupport/grids.hpp"
#include "seeds.hpp"

namespace {

using namespace ks::game;

struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t u8() { return at < size ? data[at++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | u8() << 8); }
    std::uint64_t u64() { return std::uint64_t{u16()} | std::uint64_t{u16()} << 16 | std::uint64_t{u16()} << 32 | std::uint64_t{u16()} << 48; }
    bool done() const { return at >= size; }
};

// Small figure ids and parties most of the time, so commands meet the world's figures.
std::uint16_t small16(Bytes& b) {
    const std::uint16_t v = b.u16();
    return (v & 0x8000) != 0 ? v : static_cast<std::uint16_t>(v % 12);
}

FigureList list_of(Bytes& b) {
    FigureList out(b.u8() % 65);
    for (std::uint16_t& id : out) id = small16(b);
    return out;
}

#define KS_FILL16(name) \
    if constexpr (requires { c.name = std::uint16_t{}; }) c.name = small16(b);
#define KS_FILL8(name) \
    if constexpr (requires { c.name = std::uint8_t{}; }) c.name = static_cast<decltype(c.name)>(b.u8());

template <class C>
void fill(C& c, Bytes& b) {
    KS_FILL16(figure) KS_FILL16(caster) KS_FILL16(worker) KS_FILL16(party) KS_FILL16(target) KS_FILL16(master)
    KS_FILL16(spell) KS_FILL16(amount) KS_FILL16(item) KS_FILL16(entry) KS_FILL16(monument) KS_FILL16(object)
    KS_FILL16(building) KS_FILL16(site) KS_FILL16(rune) KS_FILL16(merchant) KS_FILL16(value) KS_FILL16(check)
    KS_FILL8(slot) KS_FILL8(place) KS_FILL8(first) KS_FILL8(second) KS_FILL8(mode) KS_FILL8(extra)
    KS_FILL8(attribute) KS_FILL8(shape) KS_FILL8(hero) KS_FILL8(flag) KS_FILL8(role) KS_FILL8(count)
    if constexpr (requires { c.queued; }) c.queued = (b.u8() & 1) != 0;
    if constexpr (requires { c.run; }) c.run = (b.u8() & 1) != 0;
    if constexpr (requires { c.on; }) c.on = (b.u8() & 1) != 0;
    if constexpr (requires { c.hold; }) c.hold = (b.u8() & 1) != 0;
    if constexpr (requires { c.mark; }) c.mark = (b.u8() & 1) != 0;
    if constexpr (requires { c.to; }) c.to = Cell{static_cast<std::uint16_t>(b.u8() % 40), static_cast<std::uint16_t>(b.u8() % 40)};
    if constexpr (requires { c.at; }) c.at = Cell{b.u16(), b.u16()};
    if constexpr (requires { c.order; }) c.order = b.u64();
    if constexpr (requires { c.portal; }) c.portal = b.u64();
    if constexpr (requires { c.figures; }) c.figures = list_of(b);
    if constexpr (requires { c.workers; }) c.workers = list_of(b);
    if constexpr (requires { c.builders; }) c.builders = list_of(b);
    if constexpr (requires { c.entries; }) {
        c.entries.resize(b.u8() % 65);
        for (auto& e : c.entries) e = {b.u16(), b.u16()};
    }
    if constexpr (requires { c.target.tag; }) c.target = CastTarget{b.u8(), small16(b), b.u16()};
}

template <std::size_t... I>
CommandBody make_body(std::size_t kind, Bytes& b, std::index_sequence<I...>) {
    CommandBody body;
    ((kind == I ? (body.template emplace<I>(), fill(std::get<I>(body), b), 0) : 0), ...);
    return body;
}

World populated() {
    World w = World::create(ks::testsupport::open_grid(40), JobTable{});
    for (std::uint16_t id = 1; id <= 10; ++id) {
        FigureRecord f;
        f.owner = static_cast<std::uint16_t>(1 + id % 3);
        f.cell = Cell{static_cast<std::uint16_t>(3 * id), static_cast<std::uint16_t>(id + 4)};
        f.job = 42;
        f.kind = id == 1 ? 10 : 0;
        f.stat(StatKind::Life).base = 80;
        f.stat(StatKind::Mana).base = 60;
        f.melee_reach = Span16{1, 1};
        w.figures.insert(id, f);
    }
    for (std::uint16_t s = 1; s <= 4; ++s) {
        SpellRecord r;
        r.spell_id = s;
        r.line = static_cast<std::uint16_t>(s * 3);
        r.faction = static_cast<std::uint8_t>(s % 3);
        r.range_max = 8;
        r.cast_time = 500;
        w.spell_tables.spells[s] = r;
        w.spell_tables.item_spells[static_cast<std::uint16_t>(500 + s)] = s;
    }
    w.inventories[2] = Inventory{{0, 501, 1, 9}, {1, 502, 1, 9}, {2, 4100, 2, 8}};
    w.skills[2] = {{1, 0, 4}};
    return w;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    return {std::vector<std::uint8_t>(64, 1), std::vector<std::uint8_t>(200, 7), {0, 1, 2, 0, 2, 1, 5, 5, 10, 0}};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World a = populated();
    World b = populated();
    RoutePlanner planner;
    Bytes in{data, size};
    for (int batch = 0; batch < 8 && !in.done(); ++batch) {
        std::vector<std::pair<PlayerCommand, std::uint64_t>> cmds;
        const std::size_t n = in.u8() % 16;
        for (std::size_t i = 0; i < n && !in.done(); ++i) {
            const std::uint8_t issuer = in.u8();
            PlayerCommand c;
            c.issuer = (issuer & 0x80) != 0 ? CommandIssuer::of_script() : CommandIssuer::of_party(issuer % 5);
            c.body = make_body(in.u8() % std::variant_size_v<CommandBody>, in,
                               std::make_index_sequence<std::variant_size_v<CommandBody>>{});
            cmds.emplace_back(std::move(c), i);
        }
        a.command_batch = cmds;
        b.command_batch = std::move(cmds);
        a.step(planner);
        b.step(planner);
        if (a.command_outcomes != b.command_outcomes) __builtin_trap();
    }
    if (a.digest() != b.digest()) __builtin_trap();
    return 0;
}
