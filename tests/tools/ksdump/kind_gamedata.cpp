// ksdump gamedata FILE [--table ID]: the tables of a game-data file (id, name, rows, row size,
// layout, trailing bytes) and its raw chunks as JSON; with --table the rows of the first table
// of that id, each as an object of its columns by name.
#include <charconv>

#include <fmt/format.h>

#include "file_input.hpp"
#include "ks/game/data/game_data.hpp"
#include "ksdump.hpp"

namespace {

using ks::game::GameColumnKind;

nlohmann::ordered_json row_json(const ks::game::GameRow& row) {
    nlohmann::ordered_json out;
    out["index"] = row.index;
    if (!row.columns) return out;
    for (const auto& c : row.columns->columns()) {
        nlohmann::ordered_json v;
        switch (c.kind) {
            case GameColumnKind::U8:
                if (auto x = row.get_u8(c.name)) v = *x;
                break;
            case GameColumnKind::I8:
                if (auto x = row.get_u8(c.name)) v = static_cast<std::int8_t>(*x);
                break;
            case GameColumnKind::U16:
                if (auto x = row.get_u16(c.name)) v = *x;
                break;
            case GameColumnKind::I16:
                if (auto x = row.get_i16(c.name)) v = *x;
                break;
            case GameColumnKind::U32:
            case GameColumnKind::F32:
                if (auto x = row.get_u32(c.name)) v = *x;
                break;
            case GameColumnKind::I32:
                if (auto x = row.get_u32(c.name)) v = static_cast<std::int32_t>(*x);
                break;
            case GameColumnKind::Text:
                if (auto x = row.get_decoded_text(c.name)) {
                    x->erase(x->find_last_not_of('\0') + 1);
                    v = *x;
                }
                break;
            case GameColumnKind::Raw:
                if (c.name == "Coords2D") {
                    v = nlohmann::ordered_json::array();
                    for (const auto& p : row.get_coords()) v.push_back({p.x, p.y});
                } else if (c.placed() && c.offset + c.size() <= row.bytes.size()) {
                    std::string hex;
                    for (std::uint32_t i = 0; i < c.size(); ++i)
                        hex += fmt::format("{:02x}", row.bytes[c.offset + i]);
                    v = hex;
                }
                break;
        }
        out[c.name] = v;
    }
    return out;
}

ks::Result<int> run(const std::string& file, ksdump::Args args) {
    auto input = ksdump::read_input(file);
    if (!input) return tl::unexpected(input.error());
    auto data = ks::game::GameData::parse(*input);
    if (!data) return tl::unexpected(data.error());
    if (const std::string* id_text = ksdump::option(args, "--table")) {
        std::uint16_t id = 0;
        const auto [end, ec] = std::from_chars(id_text->data(), id_text->data() + id_text->size(), id);
        if (ec != std::errc() || end != id_text->data() + id_text->size())
            return ks::fail(ks::ErrorKind::Parse, "--table wants a table id, not '{}'", *id_text);
        const ks::game::GameTable* t = data->table(id);
        if (!t) return ks::fail(ks::ErrorKind::Schema, "the game data has no table {} with a field map", id);
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (const auto& r : t->rows) rows.push_back(row_json(r));
        ksdump::print_json({{"file", file}, {"id", t->id}, {"name", t->name}, {"rows", std::move(rows)}});
        return 0;
    }
    nlohmann::ordered_json tables = nlohmann::ordered_json::array();
    for (const auto& t : data->tables)
        tables.push_back({{"id", t.id},
                          {"name", t.name},
                          {"rows", t.rows.size()},
                          {"row_size", t.row_size},
                          {"layout", t.layout},
                          {"trailing", t.trailing.size()},
                          {"slot", t.slot},
                          {"version", t.chunk_version}});
    nlohmann::ordered_json raw = nlohmann::ordered_json::array();
    for (const auto& c : data->raw_chunks) {
        const auto* schema = ks::game::GameTableSchema::by_id(c.id);
        raw.push_back({{"id", c.id},
                       {"name", schema ? nlohmann::ordered_json(schema->name) : nlohmann::ordered_json()},
                       {"bytes", c.bytes.size()}});
    }
    ksdump::print_json({{"file", file},
                        {"tables", std::move(tables)},
                        {"raw_chunks", std::move(raw)},
                        {"records", data->row_total()}});
    return 0;
}

const ksdump::Kind kind("gamedata", "FILE [--table ID]", run);

}  // namespace
