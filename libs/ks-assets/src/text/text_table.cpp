// Text-table look-ups over the game data's table 2016.
//
// Columns are found through the table's own column index on every call (the index is shared by
// all rows of a table), and every field is read only when its bytes lie inside the row, so a
// short or odd row is skipped rather than misread. The id -> rows index is built once under a
// std::call_once; `texts` walks the table directly, one pass per language of its chain.
#include "ks/assets/text/text_table.hpp"

#include <array>
#include <mutex>
#include <unordered_map>

#include "ks/assets/text/language.hpp"
#include "ks/assets/text/text.hpp"

namespace ks {
namespace {

constexpr std::uint8_t kDefaultRowLanguage = 1;

// The column's bytes inside the row, when `size` bytes at its offset fit.
std::optional<Bytes> field(Bytes row, const std::optional<TextColumn>& column, std::uint64_t size) {
    if (!column) return std::nullopt;
    if (column->offset > row.size() || size > row.size() - column->offset) return std::nullopt;
    return row.subspan(column->offset, size);
}

std::optional<std::uint16_t> read_text_id(Bytes row, const std::optional<TextColumn>& column) {
    auto b = field(row, column, 2);
    if (!b) return std::nullopt;
    return le16(b->data());
}

std::optional<std::uint8_t> read_language(Bytes row, const std::optional<TextColumn>& column) {
    auto b = field(row, column, 1);
    if (!b) return std::nullopt;
    return (*b)[0];
}

std::optional<Bytes> read_content(Bytes row, const std::optional<TextColumn>& column) {
    if (!column || column->kind != kColumnKindFixedText) return std::nullopt;
    return field(row, column, column->width);
}

struct Columns {
    std::optional<TextColumn> text_id, language, content;
    explicit Columns(const TextTableView& table)
        : text_id(table.find_column("TextID")),
          language(table.find_column("LanguageID")),
          content(table.find_column("Content")) {}
};

using RowMap = std::unordered_map<std::uint16_t, std::vector<std::uint32_t>>;

RowMap build_text_index(const TextTableView& table) {
    RowMap map;
    const auto text_id = table.find_column("TextID");
    for (std::size_t i = 0; i < table.row_count(); ++i) {
        if (auto id = read_text_id(table.row(i), text_id)) map[*id].push_back(static_cast<std::uint32_t>(i));
    }
    return map;
}

}  // namespace

struct TextIndex::State {
    std::once_flag once;
    RowMap rows;
};

TextIndex::TextIndex() : state_(std::make_unique<State>()) {}
TextIndex::~TextIndex() = default;
TextIndex::TextIndex(TextIndex&&) noexcept = default;
TextIndex& TextIndex::operator=(TextIndex&&) noexcept = default;

std::vector<std::uint32_t> TextIndex::rows(const TextTableView& table, std::uint16_t text_id) const {
    if (!state_) {
        auto map = build_text_index(table);
        auto it = map.find(text_id);
        return it == map.end() ? std::vector<std::uint32_t>{} : it->second;
    }
    std::call_once(state_->once, [&] { state_->rows = build_text_index(table); });
    auto it = state_->rows.find(text_id);
    return it == state_->rows.end() ? std::vector<std::uint32_t>{} : it->second;
}

namespace text {

std::vector<std::uint32_t> text_rows(const TextTableView* table, const TextIndex& index,
                                     std::uint16_t text_id) {
    if (!table) return {};
    return index.rows(*table, text_id);
}

std::optional<std::string> text_content(const TextTableView* table, const TextIndex& index,
                                        std::uint16_t text_id, std::uint8_t language) {
    if (!table) return std::nullopt;
    const Columns columns(*table);
    for (std::uint32_t r : index.rows(*table, text_id)) {
        const Bytes row = table->row(r);
        if (read_language(row, columns.language).value_or(kDefaultRowLanguage) != language) continue;
        // The first row of the language is the one chosen, readable content or not.
        auto content = read_content(row, columns.content);
        if (!content) return std::nullopt;
        return decode_retail_bom(*content, language);
    }
    return std::nullopt;
}

std::uint32_t text_language_mask(const TextTableView* table) {
    if (!table) return 0;
    const auto column = table->find_column("LanguageID");
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < table->row_count(); ++i) {
        if (auto lang = read_language(table->row(i), column)) mask |= language::mask_bit(*lang);
    }
    return mask;
}

std::map<std::uint16_t, std::string> texts(const TextTableView* table, std::uint8_t language) {
    std::map<std::uint16_t, std::string> out;
    if (!table) return out;
    const Columns columns(*table);
    const std::array<std::uint8_t, 4> chain = {language, language::install_language(), 1, 0};
    for (std::uint8_t lang : chain) {
        for (std::size_t i = 0; i < table->row_count(); ++i) {
            const Bytes row = table->row(i);
            if (read_language(row, columns.language).value_or(kDefaultRowLanguage) != lang) continue;
            const auto id = read_text_id(row, columns.text_id);
            const auto content = read_content(row, columns.content);
            if (!id || !content || out.contains(*id)) continue;
            out.emplace(*id, decode_retail_bom(*content, lang));
        }
    }
    return out;
}

std::map<std::uint16_t, std::string> texts_current(const TextTableView* table) {
    return texts(table, language::text_language());
}

}  // namespace text
}  // namespace ks
