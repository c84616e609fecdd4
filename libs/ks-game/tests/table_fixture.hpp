// Game data for the world-side table tests: each table is given with a layout of the test's
// own (the retail layouts of most tables are not known), its rows as column values; the file
// is written by the test-support game-data writer and read back through the schema seam.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "ks/game/data/game_data.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/game_data.hpp"

namespace ks::game::fixture {

// A column value: a number, or the bytes of a text field (zero-padded to the width).
struct Value {
    template <std::integral T>
    Value(T n) : number(static_cast<std::int64_t>(n)) {}  // NOLINT: implicit, rows read as tables
    Value(const char* s) : text(s) {}                     // NOLINT
    Value(std::string s) : text(std::move(s)) {}
    std::int64_t number = 0;
    std::string text;
};

struct Table {
    std::uint16_t id = 0;
    std::vector<ColumnDef> columns;
    std::vector<std::vector<Value>> rows;
};

inline testsupport::ByteVec row_bytes(const std::vector<ColumnDef>& columns,
                                      const std::vector<Value>& values) {
    testsupport::ByteWriter w;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Value v = i < values.size() ? values[i] : Value(std::int64_t{0});
        const auto n = static_cast<std::uint64_t>(v.number);
        switch (columns[i].kind) {
            case GameColumnKind::U8:
            case GameColumnKind::I8:
                w.u8(static_cast<std::uint8_t>(n));
                break;
            case GameColumnKind::U16:
            case GameColumnKind::I16:
                w.u16(static_cast<std::uint16_t>(n));
                break;
            case GameColumnKind::Text:
            case GameColumnKind::Raw: {
                std::string field = v.text;
                field.resize(columns[i].width, '\0');
                w.text(field);
                break;
            }
            default:
                w.u32(static_cast<std::uint32_t>(n));
                break;
        }
    }
    return w.take();
}

// Writes the tables as one game-data file and parses it with their layouts.
inline GameData parse_tables(const std::vector<Table>& tables) {
    std::vector<GameTableSchema> schemas;
    std::vector<testsupport::GameChunk> chunks;
    for (const auto& t : tables) {
        GameTableSchema s;
        s.id = t.id;
        s.name = "table" + std::to_string(t.id);
        s.columns = packed(t.columns);
        std::uint32_t size = 0;
        for (const auto& c : s.columns) size += c.size();
        s.row_size = static_cast<std::uint16_t>(size);
        schemas.push_back(std::move(s));
        testsupport::GameChunk chunk;
        chunk.id = t.id;
        for (const auto& r : t.rows) {
            const auto bytes = row_bytes(t.columns, r);
            chunk.payload.insert(chunk.payload.end(), bytes.begin(), bytes.end());
        }
        chunks.push_back(std::move(chunk));
    }
    auto data = GameData::parse(testsupport::write_game_data(chunks), GameSchemaSet(std::move(schemas)));
    EXPECT_TRUE(data.has_value());
    return data ? std::move(*data) : GameData{};
}

}  // namespace ks::game::fixture
