// ksdump gamedata FILE [--table ID [--row-size N]]: the tables of a game-data file (id, name,
// rows, row size, layout, trailing bytes) and its raw chunks as JSON; with --table the rows of
// the first table of that id, each as an object of every column by name, then every byte no
// placed column covers as hex under "Bytes" and its offset, so each byte of a row shows once.
// --row-size splits that table's chunk into rows of N bytes with the registry's columns, also
// when the registry keeps it raw (its record length not being known): a way to try a length
// on real data.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "file_input.hpp"
#include "ks/game/data/game_data.hpp"
#include "ksdump.hpp"

namespace {

using ks::game::GameColumnKind;

std::string hex_of(const ks::game::GameRow& row, std::uint64_t from, std::uint64_t to) {
    std::string hex;
    for (std::uint64_t i = from; i < to; ++i) hex += fmt::format("{:02x}", row.bytes[i]);
    return hex;
}

nlohmann::ordered_json column_json(const ks::game::GameRow& row, const ks::game::GameColumn& c,
                                   std::uint8_t language) {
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
            if (auto x = row.get_u32(c.name)) v = *x;
            break;
        case GameColumnKind::F32:
            if (auto x = row.get_u32(c.name)) {
                float f = 0;
                std::memcpy(&f, &*x, sizeof f);
                v = f;
            }
            break;
        case GameColumnKind::I32:
            if (auto x = row.get_u32(c.name)) v = static_cast<std::int32_t>(*x);
            break;
        case GameColumnKind::Text:
            if (auto x = row.get_text_decoded(c.name, language)) {
                x->erase(x->find_last_not_of('\0') + 1);
                v = *x;
            }
            break;
        case GameColumnKind::Raw:
            if (c.name == "Coords2D") {
                v = nlohmann::ordered_json::array();
                for (const auto& p : row.get_coords()) v.push_back({p.x, p.y});
            } else if (c.placed() && c.offset <= row.bytes.size() &&
                       c.size() <= row.bytes.size() - c.offset) {
                v = hex_of(row, c.offset, c.offset + c.size());
            }
            break;
    }
    return v;
}

nlohmann::ordered_json row_json(const ks::game::GameRow& row) {
    nlohmann::ordered_json out;
    out["index"] = row.index;
    std::vector<bool> covered(row.bytes.size(), false);
    if (row.columns) {
        // Texts decode with the code page of the row's own language, as the text look-ups do.
        const std::uint8_t language = row.get_u8("LanguageID").value_or(1);
        for (const auto& c : row.columns->columns()) {
            out[c.name] = column_json(row, c, language);
            // A field cut by the row's end reads as absent; its bytes then show raw below.
            if (!c.placed() || c.offset > covered.size() || c.size() > covered.size() - c.offset) continue;
            std::fill(covered.begin() + static_cast<std::ptrdiff_t>(c.offset),
                      covered.begin() + static_cast<std::ptrdiff_t>(c.offset + c.size()), true);
        }
    }
    for (std::size_t i = 0; i < covered.size();) {
        if (covered[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < covered.size() && !covered[end]) ++end;
        out[ks::game::unnamed_bytes_column(i)] = hex_of(row, i, end);
        i = end;
    }
    return out;
}

ks::Result<std::uint64_t> number_option(const std::string& text, std::string_view option, std::uint64_t max) {
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n > max)
        return ks::fail(ks::ErrorKind::Parse, "{} wants a number up to {}, not '{}'", option, max, text);
    return n;
}

// The retail registry with the table's row size replaced (a schema of no columns for an id the
// registry does not know).
ks::game::GameSchemaSet with_row_size(std::uint16_t id, std::uint16_t size) {
    std::vector<ks::game::GameTableSchema> all = ks::game::GameSchemaSet::retail().schemas();
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.id == id; });
    if (it == all.end()) {
        ks::game::GameTableSchema s;
        s.id = id;
        all.push_back(std::move(s));
        it = all.end() - 1;
    }
    it->row_size = size;
    it->alt_row_size = 0;
    it->alt_columns.clear();
    it->variable = 0;
    return ks::game::GameSchemaSet(std::move(all));
}

ks::Result<int> run(const std::string& file, ksdump::Args args) {
    auto input = ksdump::read_input(file);
    if (!input) return tl::unexpected(input.error());
    const std::string* id_text = ksdump::option(args, "--table");
    const std::string* size_text = ksdump::option(args, "--row-size");
    if (size_text && !id_text) return ks::fail(ks::ErrorKind::Parse, "--row-size needs --table");
    std::uint16_t id = 0;
    if (id_text) {
        auto n = number_option(*id_text, "--table", 0xFFFF);
        if (!n) return tl::unexpected(n.error());
        id = static_cast<std::uint16_t>(*n);
    }
    std::uint16_t row_size = 0;
    if (size_text) {
        auto n = number_option(*size_text, "--row-size", 0xFFFF);
        if (!n) return tl::unexpected(n.error());
        if (*n == 0) return ks::fail(ks::ErrorKind::Parse, "--row-size wants a size above 0");
        row_size = static_cast<std::uint16_t>(*n);
    }
    auto data = row_size != 0 ? ks::game::GameData::parse(*input, with_row_size(id, row_size))
                              : ks::game::GameData::parse(*input);
    if (!data) return tl::unexpected(data.error());
    if (id_text) {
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

const ksdump::Kind kind("gamedata", "FILE [--table ID [--row-size N]]", run);

}  // namespace
