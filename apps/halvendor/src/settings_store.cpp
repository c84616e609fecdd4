// Settings file text, line by line: trim, skip comments and blank lines, split at the first
// "=", keep keys holding a ".", values in double quotes as texts, everything else as a signed
// 32-bit number or not at all. A later line replaces an earlier one.
#include "settings_store.hpp"

#include <fstream>
#include <iterator>

#include <fmt/format.h>

namespace halvendor {
namespace {

std::string_view trim(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<std::int32_t> parse_i32(std::string_view v) {
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty()) return std::nullopt;
    std::int64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
        if (n > 2147483648LL) return std::nullopt;
    }
    if (negative) n = -n;
    if (n > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(n);
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += len;
    }
    return true;
}

std::string key_of(std::string_view section, std::string_view key) {
    return fmt::format("{}.{}", section, key);
}

}  // namespace

Settings Settings::parse(std::string_view text) {
    Settings s;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        if (key.find('.') == std::string_view::npos || value.empty()) continue;
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            s.texts.insert_or_assign(std::string(key), std::string(value.substr(1, value.size() - 2)));
        } else if (auto n = parse_i32(value)) {
            s.numbers.insert_or_assign(std::string(key), *n);
        }
    }
    return s;
}

Settings Settings::load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !valid_utf8(text)) return {};
    return parse(text);
}

std::string Settings::to_text() const {
    std::string out = std::string(kHeader) + "\n";
    for (const auto& [k, v] : numbers) out += fmt::format("{} = {}\n", k, v);
    for (const auto& [k, v] : texts) out += fmt::format("{} = \"{}\"\n", k, v);
    return out;
}

std::optional<std::int32_t> Settings::lookup_int(std::string_view section, std::string_view key) const {
    auto it = numbers.find(key_of(section, key));
    if (it == numbers.end()) return std::nullopt;
    return it->second;
}

std::int32_t Settings::get_int(std::string_view section, std::string_view key, std::int32_t fallback) const {
    return lookup_int(section, key).value_or(fallback);
}

void Settings::set_int(std::string_view section, std::string_view key, std::int32_t value) {
    numbers.insert_or_assign(key_of(section, key), value);
}

std::optional<std::string> Settings::get_str(std::string_view section, std::string_view key) const {
    auto it = texts.find(key_of(section, key));
    if (it == texts.end()) return std::nullopt;
    return it->second;
}

void Settings::set_str(std::string_view section, std::string_view key, std::string value) {
    texts.insert_or_assign(key_of(section, key), std::move(value));
}

}  // namespace halvendor
