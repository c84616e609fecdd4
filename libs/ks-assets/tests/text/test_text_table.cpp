#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <thread>

#include "ks/assets/text/language.hpp"
#include "ks/assets/text/text_table.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks {
namespace {

using testsupport::ByteVec;

struct Column {
    std::string name;
    std::vector<std::string> aliases;
    TextColumn column;
};

// A text table in memory: rows of bytes and a column index, found as the game data finds them.
class FakeTextTable : public TextTableView {
  public:
    std::vector<Column> columns;
    std::vector<ByteVec> rows;
    std::shared_ptr<std::atomic<int>> finds = std::make_shared<std::atomic<int>>(0);

    std::size_t row_count() const override { return rows.size(); }
    Bytes row(std::size_t i) const override { return rows.at(i); }
    std::optional<TextColumn> find_column(std::string_view name) const override {
        ++*finds;
        auto same = [&](std::string_view a) {
            return std::equal(a.begin(), a.end(), name.begin(), name.end(), [](char x, char y) {
                return std::tolower(static_cast<unsigned char>(x)) ==
                       std::tolower(static_cast<unsigned char>(y));
            });
        };
        for (const auto& c : columns)
            if (same(c.name)) return c.column;
        for (const auto& c : columns)
            for (const auto& a : c.aliases)
                if (same(a)) return c.column;
        return std::nullopt;
    }
};

// Rows of: TextID u16 at 0, LanguageID u8 at 2, Content fixed text of 8 bytes at 3.
FakeTextTable standard_table() {
    FakeTextTable t;
    t.columns = {{"TextID", {}, {1, 0, 0}}, {"languageid", {}, {0, 0, 2}}, {"Content", {}, {7, 8, 3}}};
    return t;
}

ByteVec row(std::uint16_t id, std::uint8_t lang, std::string content) {
    ByteVec r = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), lang};
    content.resize(8, '\0');
    r.insert(r.end(), content.begin(), content.end());
    return r;
}

class TextTable : public ::testing::Test {
  protected:
    void TearDown() override {
        language::set_install_language(1);
        language::set_text_language(1);
    }
};

TEST_F(TextTable, NoTableAnswersNothing) {
    TextIndex index;
    EXPECT_TRUE(text::text_rows(nullptr, index, 1).empty());
    EXPECT_EQ(text::text_content(nullptr, index, 1, 1), std::nullopt);
    EXPECT_EQ(text::text_language_mask(nullptr), 0u);
    EXPECT_TRUE(text::texts(nullptr, 1).empty());
    FakeTextTable empty = standard_table();
    EXPECT_EQ(text::text_language_mask(&empty), 0u);
}

TEST_F(TextTable, RowsAndContentByLanguage) {
    auto t = standard_table();
    t.rows = {row(7, 0, "Hallo"),        row(8, 1, "Other"), row(7, 1, "Hello"), row(7, 1, "Second"),
              row(7, 5, "\xCF\xF0\xE8"), row(9, 0, "Nur"),   row(9, 2, "Seul"),  ByteVec{0x07}};
    TextIndex index;
    EXPECT_EQ(text::text_rows(&t, index, 7), (std::vector<std::uint32_t>{0, 2, 3, 4}));
    EXPECT_TRUE(text::text_rows(&t, index, 99).empty());
    EXPECT_EQ(text::text_content(&t, index, 7, 1), "Hello");  // the first row of the language
    EXPECT_EQ(text::text_content(&t, index, 7, 0), "Hallo");
    EXPECT_EQ(text::text_content(&t, index, 7, 5), "\xD0\x9F\xD1\x80\xD0\xB8");  // windows-1251
    EXPECT_EQ(text::text_content(&t, index, 9, 1), std::nullopt);                // rows only in 0 and 2
    EXPECT_EQ(text::text_language_mask(&t), 0b100111u);
}

TEST_F(TextTable, ColumnsByAliasAndCase) {
    FakeTextTable t;
    t.columns = {
        {"Id", {"TEXTID"}, {1, 0, 0}}, {"Lang", {"LanguageId"}, {0, 0, 2}}, {"Body", {"content"}, {7, 8, 3}}};
    t.rows = {row(3, 2, "oui")};
    TextIndex index;
    EXPECT_EQ(text::text_content(&t, index, 3, 2), "oui");
}

TEST_F(TextTable, MissingLanguageColumnCountsAsEnglishButAddsNoBit) {
    FakeTextTable t;
    t.columns = {{"TextID", {}, {1, 0, 0}}, {"Content", {}, {7, 8, 3}}};
    t.rows = {row(4, 6, "plain")};
    TextIndex index;
    EXPECT_EQ(text::text_content(&t, index, 4, 1), "plain");
    EXPECT_EQ(text::text_content(&t, index, 4, 6), std::nullopt);
    EXPECT_EQ(text::text_language_mask(&t), 0u);
    EXPECT_EQ(text::texts(&t, 0), (std::map<std::uint16_t, std::string>{{4, "plain"}}));

    // A row too short for its LanguageID byte also counts as language 1.
    auto s = standard_table();
    s.columns[1].column.offset = 40;
    s.rows = {row(4, 6, "short")};
    EXPECT_EQ(text::text_content(&s, TextIndex{}, 4, 1), "short");
    EXPECT_EQ(text::text_language_mask(&s), 0u);
}

TEST_F(TextTable, ContentMustBeFixedTextInsideTheRow) {
    TextIndex index;
    auto wrong_kind = standard_table();
    wrong_kind.columns[2].column.kind = 8;
    wrong_kind.rows = {row(1, 1, "raw")};
    EXPECT_EQ(text::text_content(&wrong_kind, index, 1, 1), std::nullopt);

    auto too_wide = standard_table();
    too_wide.columns[2].column.width = 9;  // one byte past the row
    too_wide.rows = {row(1, 1, "wide")};
    EXPECT_EQ(text::text_content(&too_wide, TextIndex{}, 1, 1), std::nullopt);
    EXPECT_TRUE(text::texts(&too_wide, 1).empty());

    auto overflow = standard_table();
    overflow.columns[2].column = {7, 0xFFFFFFFFu, UINT64_MAX - 4};
    overflow.rows = {row(1, 1, "x")};
    EXPECT_EQ(text::text_content(&overflow, TextIndex{}, 1, 1), std::nullopt);

    // The first row of the language is chosen even when a later one is readable; texts()
    // instead skips rows without readable content.
    auto short_row = standard_table();
    ByteVec cut = row(1, 1, "a");
    cut.resize(6);
    short_row.rows = {cut, row(1, 1, "b")};
    EXPECT_EQ(text::text_content(&short_row, TextIndex{}, 1, 1), std::nullopt);
    EXPECT_EQ(text::texts(&short_row, 1).at(1), "b");

    auto no_content = standard_table();
    no_content.columns.pop_back();
    no_content.rows = {row(1, 1, "a")};
    EXPECT_EQ(text::text_content(&no_content, TextIndex{}, 1, 1), std::nullopt);
}

TEST_F(TextTable, ContentDecodesByteOrderMarks) {
    auto t = standard_table();
    ByteVec r = row(2, 0, "");
    const ByteVec utf16 = {0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00};
    std::copy(utf16.begin(), utf16.end(), r.begin() + 3);
    t.rows = {r};
    EXPECT_EQ(text::text_content(&t, TextIndex{}, 2, 0), "AB");
}

TEST_F(TextTable, TextsFollowTheLanguageChain) {
    auto t = standard_table();
    t.rows = {row(1, 3, "uno"),   row(1, 1, "one"),  row(2, 0, "zwei"),
              row(2, 1, "two"),   row(3, 0, "drei"), row(4, 4, "quattro"),
              row(5, 3, "cinco"), row(5, 3, "otro"), row(6, 5, "\xE9")};
    language::set_install_language(4);
    const std::map<std::uint16_t, std::string> want = {
        {1, "uno"}, {2, "two"}, {3, "drei"}, {4, "quattro"}, {5, "cinco"}};
    EXPECT_EQ(text::texts(&t, 3), want);
    // The chain language 5 decodes its rows in windows-1251.
    EXPECT_EQ(text::texts(&t, 5).at(6), "\xD0\xB9");

    language::set_text_language(3);
    EXPECT_EQ(text::texts_current(&t), want);
    language::set_install_language(1);
    language::set_text_language(0);
    EXPECT_EQ(text::texts_current(&t).at(1), "one");
    EXPECT_EQ(text::texts_current(&t).count(4), 0u);
}

TEST(TextIndexConcurrent, BuiltOnceForManyThreads) {
    auto t = standard_table();
    for (std::uint16_t i = 0; i < 2000; ++i)
        t.rows.push_back(row(static_cast<std::uint16_t>(i % 100), 1, "x"));
    TextIndex index;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k) {
        threads.emplace_back([&, k] {
            for (std::uint16_t id = 0; id < 100; ++id) {
                auto rows = text::text_rows(&t, index, static_cast<std::uint16_t>((id + k * 13) % 100));
                if (rows.size() != 20) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(t.finds->load(), 1);  // one build looked up TextID once
}

}  // namespace
}  // namespace ks
