// Look-ups of the retail texts in the game data's text table (table id 2016).
//
// The game data lives in a library above this one, so the look-ups see the text table through
// a small interface, `TextTableView`, that the game data implements: its rows as bytes and the
// columns of its shared column index, found by name or alias without regard to ASCII case.
// A row holds (at least) `TextID` (u16), `LanguageID` (u8) and `Content` (fixed text, kind 7).
//
// The owner of the table (the game data) also owns one `TextIndex` for it, always passes that
// table with it, and keeps both alive during the call.
//
// Threads: the view must be safe to read from any thread; the index is built once, by the first
// caller of `text_rows` or `text_content` (concurrent first callers wait for that single build),
// and is read-only afterwards, so every function here may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ks/assets/byte_reader.hpp"

namespace ks {

inline constexpr std::uint16_t kTextTableId = 2016;
inline constexpr std::uint8_t kColumnKindFixedText = 7;

// One column of the text table: its kind (7 fixed text of `width` bytes, 0 u8, 1 u16, ...),
// its width in bytes for fixed text and raw bytes, and its byte offset within a row.
struct TextColumn {
    std::uint8_t kind = 0;
    std::uint32_t width = 0;
    std::uint64_t offset = 0;
};

// The game data's text table as the look-ups read it. Implemented by the game data.
class TextTableView {
  public:
    virtual ~TextTableView() = default;
    virtual std::size_t row_count() const = 0;
    // The bytes of one row, 0 <= index < row_count().
    virtual Bytes row(std::size_t index) const = 0;
    // The column whose name equals `name` without regard to ASCII case; when none, the first
    // column one of whose aliases equals it the same way; none otherwise.
    virtual std::optional<TextColumn> find_column(std::string_view name) const = 0;
};

// Text id -> row numbers (0-based, table order) of the text table, built at most once.
// Movable (a moved-from index builds nothing and answers by scanning the table).
class TextIndex {
  public:
    TextIndex();
    ~TextIndex();
    TextIndex(TextIndex&&) noexcept;
    TextIndex& operator=(TextIndex&&) noexcept;

    // The rows of the id, building the index from `table` on the first call.
    std::vector<std::uint32_t> rows(const TextTableView& table, std::uint16_t text_id) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

namespace text {

// Every function takes the game data's first table of id 2016, or nullptr when it has none.

// The rows whose TextID equals the id, in table order (empty without a table).
std::vector<std::uint32_t> text_rows(const TextTableView* table, const TextIndex& index,
                                     std::uint16_t text_id);

// The id's text in exactly that language: the first of its rows whose LanguageID equals the
// language (a row without a readable LanguageID counts as language 1); its Content must be a
// fixed-text column inside the row; decoded with decode_retail_bom in that language.
std::optional<std::string> text_content(const TextTableView* table, const TextIndex& index,
                                        std::uint16_t text_id, std::uint8_t language);

// The languages with at least one row: bit min(LanguageID, 31) of each row that has a
// readable LanguageID (here a missing one adds no bit).
std::uint32_t text_language_mask(const TextTableView* table);

// Text id -> text over the chain [language, install language, 1, 0]: the first chain language
// that has a row for an id gives its text, and within a language the first row wins.
std::map<std::uint16_t, std::string> texts(const TextTableView* table, std::uint8_t language);

// texts() for the current text language.
std::map<std::uint16_t, std::string> texts_current(const TextTableView* table);

}  // namespace text
}  // namespace ks
