// The stored settings table: values under keys "Section.Key", read from and written to the
// settings file text "halvendor.cfg". The options screen's registry of known rows (and its
// defaults and the migration of older keys) comes with the options code; until then a reader
// passes its own fallback.
//
// The table keeps the file's lines as they were read. A value is the text after the "=" as the
// file wrote it, read as the caller asks: a number, a float, or a text (one pair of double
// quotes around it removed). Writing back changes only the lines of the keys that were set and
// appends new keys at the end, so comments, blank lines, unknown keys and every other line the
// program did not change survive byte for byte.
//
// A plain value, owned by one holder at a time on the event-loop thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvendor {

class Settings {
  public:
    static constexpr std::string_view kHeader =
        "# Halvendor settings (the options dialog writes this file; the original's config.lua is never "
        "touched)";

    // Lines that hold no setting (blank, "#" comments, no "=", no "." in the key, an empty value)
    // are kept for the write-back but answer nothing. Keys match whatever the letter case of
    // their ASCII letters; a later line for a key replaces an earlier one.
    static Settings parse(std::string_view text);
    // The whole file as UTF-8; an empty table when it cannot be read. A file that is not UTF-8
    // answers no values either, but its lines are kept, so a write-back does not wipe it.
    static Settings load(const std::filesystem::path& path);
    // The file text: the lines as read, with the set values in place, then the keys that no
    // line held. A table that was not read from a file starts with the header line.
    std::string to_text() const;

    // Whether no key answers a value.
    bool empty() const;

    std::optional<std::int32_t> lookup_int(std::string_view section, std::string_view key) const;
    std::int32_t get_int(std::string_view section, std::string_view key, std::int32_t fallback) const;
    void set_int(std::string_view section, std::string_view key, std::int32_t value);
    // A decimal number with an optional sign, fraction and exponent ("1.25", "-3", "2e-1").
    std::optional<double> lookup_float(std::string_view section, std::string_view key) const;
    double get_float(std::string_view section, std::string_view key, double fallback) const;
    std::optional<std::string> get_str(std::string_view section, std::string_view key) const;
    // Stored in double quotes.
    void set_str(std::string_view section, std::string_view key, std::string_view value);

    friend bool operator==(const Settings&, const Settings&) = default;

  private:
    struct Line {
        std::string text;          // the line as written, with its line ending
        std::size_t value_at = 0;  // where the value lies in `text` (setting lines)
        std::size_t value_size = 0;
        bool readable = true;  // false for the lines of a file that is not UTF-8
        friend bool operator==(const Line&, const Line&) = default;
    };

    static Settings split(std::string_view text, bool readable);
    std::optional<std::string_view> raw(std::string_view section, std::string_view key) const;
    void set_raw(std::string_view section, std::string_view key, std::string_view value);
    std::string_view line_ending() const;

    std::vector<Line> lines_;
    // The folded key to the line that holds its value.
    std::map<std::string, std::size_t, std::less<>> index_;
};

}  // namespace halvendor
