#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ks/game/data/figure_tables.hpp"
#include "ks/game/save/figure_chunk.hpp"
#include "ks/game/world/world.hpp"
#include "ks/testsupport/figure_chunk.hpp"

namespace ks::game {
namespace {

namespace figure_fixture = testsupport::figure_chunk;
using testsupport::ByteVec;

std::string figure_message(const KsError& e) { return e.parts().empty() ? std::string{} : e.parts().back(); }

void set16(ByteVec& image, std::size_t at, std::uint16_t v) {
    image[at] = static_cast<std::uint8_t>(v);
    image[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A patterned image whose direction bytes are already direction codes, so that reading and
// writing it back changes nothing.
ByteVec figure_image_of(std::uint8_t seed, std::uint16_t owner, std::uint8_t kind) {
    ByteVec image = figure_fixture::patterned_image(seed);
    image[422] = 3;
    image[423] = 5;
    image[424] = 6;
    set16(image, 26, owner);
    image[523] = kind;
    return image;
}

// True when byte i of the image lies in the schema's byte ranges or task slot pieces.
std::vector<bool> chunk_bytes() {
    std::vector<bool> in(kFigureImageSize, false);
    for (const SchemaEntry& e : figure_table::schema()) {
        if (e.kind == 0)
            for (std::size_t i = 0; i < e.length; ++i) in[e.offset + i] = true;
        if (e.kind == 2) {
            for (const auto& [at, length] : figure_table::kTaskSlotPieces)
                for (std::size_t i = 0; i < length; ++i) in[std::size_t{e.offset} + at + i] = true;
            in[std::size_t{e.offset} + 48] = true;
        }
    }
    return in;
}

StoredFigureTable sample_table() {
    StoredFigureTable t;
    t.max_used = 40;
    StoredFigure a;
    a.image = figure_image_of(1, 1, 10);
    a.numbers = {7, 8, 9};
    a.extra_numbers = {0xFFFFFFFF};
    a.waypoints[1] = {1, 2};
    a.waypoints[2] = {3};
    t.figures[3] = a;
    StoredFigure b;
    b.image = figure_image_of(90, 2, 11);
    t.figures[7] = b;
    return t;
}

// The schema's own list counts 105 entries (1 + 20 + 1 + 45 + 30 + 1 + 1 + 1 + 3 + 1 + 1).
TEST(FigureChunk, SchemaListsItsEntriesInOrder) {
    const auto& s = figure_table::schema();
    ASSERT_EQ(s.size(), 105u);
    EXPECT_EQ(s.front(), (SchemaEntry{0, 0, 40}));
    EXPECT_EQ(s[5], (SchemaEntry{0, 64, 5}));
    EXPECT_EQ(s[6], (SchemaEntry{0, 70, 2}));
    EXPECT_EQ(s[21], (SchemaEntry{0, 148, 34}));
    EXPECT_EQ(s[23], (SchemaEntry{0, 190, 4}));
    EXPECT_EQ(s[67], (SchemaEntry{0, 362, 1}));
    EXPECT_EQ(s[68], (SchemaEntry{0, 364, 1}));
    EXPECT_EQ(s[98], (SchemaEntry{1, 0, 0}));
    EXPECT_EQ(s[102], (SchemaEntry{2, 625, 0}));
    EXPECT_EQ(s.back(), (SchemaEntry{0, 689, 2}));
}

TEST(FigureChunk, ReadsWhatTheWriterWroteAndOnlyTheSchemaBytes) {
    const StoredFigureTable source = sample_table();
    const ByteVec bytes = figure_fixture::write(source);
    auto t = figure_table::read_chunk(bytes);
    ASSERT_TRUE(t) << figure_message(t.error());
    EXPECT_EQ(t->max_used, 40);
    ASSERT_EQ(t->figures.size(), 2u);
    const StoredFigure& a = t->figures.at(3);
    EXPECT_EQ(a.numbers, source.figures.at(3).numbers);
    EXPECT_EQ(a.extra_numbers, source.figures.at(3).extra_numbers);
    EXPECT_EQ(a.waypoints, source.figures.at(3).waypoints);
    const auto in = chunk_bytes();
    for (std::size_t i = 0; i < kFigureImageSize; ++i)
        EXPECT_EQ(a.image[i], in[i] ? source.figures.at(3).image[i] : 0) << i;
    EXPECT_EQ(figure_fixture::write(*t), bytes);

    auto empty = figure_table::read_chunk(figure_fixture::write(StoredFigureTable{}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->figures.empty());
}

TEST(FigureChunk, BadChunksFailWithTheirMessage) {
    const ByteVec one = figure_fixture::write(sample_table());
    StoredFigureTable single;
    single.figures[7] = sample_table().figures.at(7);
    const ByteVec once = figure_fixture::write(single);
    ByteVec repeated = once;
    repeated.insert(repeated.end(), once.begin() + 6, once.end());
    repeated[2] = 2;
    ByteVec trailing = one;
    trailing.push_back(0);
    const ByteVec cut(one.begin(), one.begin() + 50);
    ByteVec huge = figure_fixture::write(StoredFigureTable{});
    huge[2] = 1;
    huge.insert(huge.end(), {5, 0});
    huge.insert(huge.end(), 414, 0);  // the image bytes up to the numbers list
    huge.insert(huge.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0});

    EXPECT_EQ(figure_message(figure_table::read_chunk(repeated).error()), "handle 7 appears twice");
    EXPECT_EQ(figure_message(figure_table::read_chunk(trailing).error()), "1 bytes follow the last record");
    EXPECT_EQ(figure_message(figure_table::read_chunk(cut).error()),
              "record 0 (handle 3): payload ends at 50 but 5 more bytes are needed at 48");
    EXPECT_EQ(figure_message(figure_table::read_chunk(huge).error()),
              "record 0 (handle 5): payload ends at 430 but 8589934588 more bytes are needed at 426");
    EXPECT_EQ(figure_message(figure_table::read_chunk(ByteVec{1}).error()),
              "payload ends at 1 but 2 more bytes are needed at 0");
}

TEST(FigureImage, OnlyExact691ByteImagesConvert) {
    FigureRecord f;
    f.cell = {4, 5};
    for (std::size_t n : {690u, 692u}) {
        ByteVec image(n, 0x33);
        EXPECT_FALSE(figure_image::to_figure(image)) << n;
        EXPECT_FALSE(figure_image::from_figure(f, image)) << n;
        EXPECT_EQ(image, ByteVec(n, 0x33));
    }
}

TEST(FigureImage, WritesTheMappedFieldsAndKeepsTheRest) {
    ByteVec source = figure_fixture::patterned_image(3);
    source[422] = 0xFF;
    source[423] = 0x0A;
    source[424] = 0xF9;
    source[425] = 0xF9;
    set16(source, 350, 10002);
    auto f = figure_image::to_figure(source);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->facing, 7);
    EXPECT_EQ(f->previous_facing, 2);
    EXPECT_EQ(f->step_word, 0xF901);
    EXPECT_EQ(f->ranged_weapon, 1);
    EXPECT_EQ(f->thrown_weapon, 0);
    EXPECT_EQ(f->cell, (Cell{static_cast<std::uint16_t>(source[0] | source[1] << 8),
                             static_cast<std::uint16_t>(source[2] | source[3] << 8)}));
    EXPECT_EQ(f->stat(StatKind::Life).spent, source[70] | source[71] << 8);
    EXPECT_EQ(f->stat(StatKind::AC).spent, 0);
    EXPECT_EQ(f->kind, source[523]);
    EXPECT_EQ(f->order.walk_to.x, source[573 + 30] | source[573 + 31] << 8);

    const ByteVec target = figure_fixture::patterned_image(200);
    ByteVec image = target;
    ASSERT_TRUE(figure_image::from_figure(*f, image));
    auto back = figure_image::to_figure(image);
    ASSERT_TRUE(back);
    back->ranged_weapon = f->ranged_weapon;  // derived from the entries, which stay the target's
    EXPECT_EQ(*back, *f);
    // Bytes that no record field owns keep the target's values.
    const std::vector<std::pair<std::size_t, std::size_t>> kept = {
        {34, 38}, {45, 46}, {69, 70}, {180, 392}, {426, 445}, {505, 507}, {511, 517}, {518, 521},
        {524, 525}, {539, 549}, {550, 551}, {555, 573}, {576, 577}, {591, 601}, {677, 691}};
    for (const auto& [from, to] : kept)
        for (std::size_t i = from; i < to; ++i) EXPECT_EQ(image[i], target[i]) << i;
}

TEST(FigureTableWorld, ApplyThenRefreshKeepsTheImages) {
    StoredFigureTable read = sample_table();
    set16(read.figures.at(3).image, 180, 0x1234);
    World w = World::create(MapGrid::new_square(64), JobTable{});
    w.figures[7].owner = 9;  // replaced by the stored figure
    ASSERT_TRUE(figure_table::apply(w, read));
    ASSERT_NE(w.figure(3), nullptr);
    EXPECT_EQ(w.figure(7)->owner, 2);
    EXPECT_EQ(w.figure_lists.at(3), (std::vector<std::uint32_t>{7, 8, 9}));
    EXPECT_FALSE(w.figure_lists.contains(7));
    EXPECT_EQ(w.fog_mark, 0x1234);

    const StoredFigureTable same = figure_table::refresh_all(w, read);
    EXPECT_EQ(same, read);

    // A new figure gets a blank image with its fields; a removed one is dropped; a figure of
    // kind 0 whose stored kind byte was 0 gets 10 (no unit, race 0), 17 (a merchant unit) or 11.
    w.figures[20].owner = 4;
    w.figures[21].owner = 4;
    w.figures[21].unit = 600;
    w.figures[22].owner = 4;
    w.figures[22].unit = 601;
    w.figures[7].owner = kRemovedOwner;
    auto tables = std::make_shared<FigureTables>();
    tables->merchant_units = {600};
    w.figure_tables = tables;
    w.fog_mark = 0;
    const StoredFigureTable next = figure_table::refresh(w, read, 3, true);
    EXPECT_FALSE(next.figures.contains(3));
    EXPECT_FALSE(next.figures.contains(7));
    EXPECT_EQ(next.max_used, 40);
    EXPECT_EQ(next.figures.at(20).image[26], 4);
    EXPECT_EQ(next.figures.at(20).image[523], 10);
    EXPECT_EQ(next.figures.at(21).image[523], 17);
    EXPECT_EQ(next.figures.at(22).image[523], 11);

    const StoredFigureTable with_avatar = figure_table::refresh_all(w, read);
    EXPECT_EQ(with_avatar.figures.at(3).image[180], 0x34);  // the stored word when the world has none
    w.fog_mark = 0x5678;
    w.figures[50].owner = 4;
    const StoredFigureTable later = figure_table::refresh_all(w, read);
    EXPECT_EQ(later.figures.at(3).image[181], 0x56);
    EXPECT_EQ(later.max_used, 50);
}

TEST(FigureTableWorld, ApplyStopsAtAnImageOfTheWrongLength) {
    StoredFigureTable t = sample_table();
    t.figures[9].image.resize(690);
    World w = World::create(MapGrid::new_square(64), JobTable{});
    auto r = figure_table::apply(w, t);
    ASSERT_FALSE(r);
    EXPECT_EQ(figure_message(r.error()), "record 9 is not a figure record");
    EXPECT_EQ(w.figure(3), nullptr);  // a refused table places nothing
    EXPECT_TRUE(w.figure_lists.empty());

    StoredFigureTable outside = sample_table();
    outside.figures[0] = outside.figures.at(7);
    outside.figures[9000] = outside.figures.at(7);
    for (std::uint16_t id : {0, 9000}) {
        StoredFigureTable one;
        one.figures[id] = outside.figures.at(id);
        auto bad = figure_table::apply(w, one);
        ASSERT_FALSE(bad);
        EXPECT_EQ(figure_message(bad.error()), fmt::format("record {} is outside the figure ids 1 to 8191", id));
    }
    EXPECT_TRUE(w.figures.empty());
}

}  // namespace
}  // namespace ks::game
