// Small text helpers shared by the discovery, settings, Steam and update-record code.
//
// All texts are UTF-8 byte strings. The trimming here follows the Unicode White_Space
// property (the same set a settings or Steam file may use around its values), and number
// reading accepts exactly "optional +, then decimal digits" so that "-1", " 7" or "0x7" are
// refused instead of being read leniently.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ks::plain_text {

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_utf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// A path as text, ill-formed sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// A path from UTF-8 text (on Windows the text is not in the active code page, so it is
// converted explicitly).
std::filesystem::path utf8_path(std::string_view text);
// The text that utf8_path turns back into the same path (the path's own bytes on systems whose
// paths are bytes, UTF-8 on Windows).
std::string path_for_text(const std::filesystem::path& path);

// Trims Unicode white space from both ends / from the start only.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);

// ASCII letters A-Z lowered; every other byte kept.
std::string ascii_lower(std::string_view text);
bool ascii_iequal(std::string_view a, std::string_view b);

// An optional "+", then one or more decimal digits, no overflow.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// The whole file as bytes, or none when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& path);
// The whole file when it can be read and is valid UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace ks::plain_text
