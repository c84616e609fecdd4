// The stored settings table: numbers and texts under keys "Section.Key", read from and written
// to the settings file text "halvendor.cfg". The options screen's registry of known rows (and
// its defaults and the migration of older keys) comes with the options code; until then a
// reader passes its own fallback.
//
// A plain value, owned by one holder at a time on the event-loop thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace halvendor {

struct Settings {
    std::map<std::string, std::int32_t> numbers;
    std::map<std::string, std::string> texts;

    static constexpr std::string_view kHeader =
        "# Halvendor settings (the options dialog writes this file; the original's config.lua is never "
        "touched)";

    // Lines that do not fit (no "=", no "." in the key, a value that is neither a quoted text nor
    // a 32-bit decimal) are skipped.
    static Settings parse(std::string_view text);
    // The whole file as UTF-8; an empty table when it cannot be read or is not UTF-8.
    static Settings load(const std::filesystem::path& path);
    // The header, the numbers in key order, then the texts in key order.
    std::string to_text() const;

    std::optional<std::int32_t> lookup_int(std::string_view section, std::string_view key) const;
    std::int32_t get_int(std::string_view section, std::string_view key, std::int32_t fallback) const;
    void set_int(std::string_view section, std::string_view key, std::int32_t value);
    std::optional<std::string> get_str(std::string_view section, std::string_view key) const;
    void set_str(std::string_view section, std::string_view key, std::string value);

    friend bool operator==(const Settings&, const Settings&) = default;
};

}  // namespace halvendor
