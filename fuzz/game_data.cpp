// Fuzzes the game-data reader: parse with the retail registry and with a schema set that gives
// the text table a short layout of two sizes, then read every row through its columns and the
// text look-ups.
#include <cstddef>
#include <cstdint>

#include "ks/game/data/game_data.hpp"
#include "ks/testsupport/game_data.hpp"
#include "seeds.hpp"

using namespace ks::testsupport;

namespace {

const ks::game::GameSchemaSet& text_schemas() {
    static const ks::game::GameSchemaSet set = [] {
        using K = ks::game::GameColumnKind;
        ks::game::GameTableSchema s;
        s.id = 2016;
        s.name = "text";
        s.row_size = 11;
        s.alt_row_size = 7;
        s.columns =
            ks::game::packed({{"TextID", K::U16}, {"LanguageID", K::U8}, {"Content", K::Text, {}, 8}});
        s.alt_columns = ks::game::packed({{"TextID", K::U16}, {"Content", K::Text, {}, 5}});
        std::vector<ks::game::GameTableSchema> all = ks::game::GameSchemaSet::retail().schemas();
        std::erase_if(all, [](const auto& t) { return t.id == 2016; });
        all.push_back(s);
        return ks::game::GameSchemaSet(std::move(all));
    }();
    return set;
}

void walk(const ks::game::GameData& data) {
    for (const auto& t : data.tables)
        for (const auto& row : t.rows) {
            if (!row.columns) continue;
            for (const auto& c : row.columns->columns()) {
                (void)row.get_u32(c.name);
                (void)row.get_text(c.name);
                (void)row.get_decoded_text(c.name);
            }
            (void)row.get_coords();
        }
    (void)data.texts(1);
    (void)data.text_row(1, 4);
    (void)data.report().lines();
}

}  // namespace

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    return {
        write_game_data({{.id = 2029, .payload = building_row({.building = 3, .life_points = 100})},
                         {.id = 2031, .payload = building_requirement_row(3, 1, 20)},
                         {.id = 2030, .payload = polygon_record(3, 1, 0, {{1, 2}, {3, 4}})}}),
        write_game_data(
            {{.id = 2016, .payload = join_rows({text_row(1, 1, "one", 8), text_row(1, 0, "eins", 8)})},
             {.id = 2007, .payload = {1, 2, 3}, .zlib = true}},
            3),
        write_game_data({{.id = 2016, .payload = game_text_row(5, 1, 0, "tag", "text")},
                         {.id = 2042, .payload = merchant_stock_row(4, 3001, 2)},
                         {.id = 2041, .payload = merchant_row(4, 700)},
                         {.id = 2039, .payload = ability_string_row(1, 2, 3)},
                         {.id = 2057, .payload = polygon_record(9, 3, 1, {{1, 2}, {3, 4}, {5, 6}})},
                         {.id = 2002, .payload = spell_row({.line = 7, .faction = 1})}}),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ks::Bytes bytes(data, size);
    if (auto parsed = ks::game::GameData::parse(bytes)) walk(*parsed);
    if (auto parsed = ks::game::GameData::parse(bytes, text_schemas())) walk(*parsed);
    return 0;
}
