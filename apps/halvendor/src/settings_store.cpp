// Settings file text, line by line. Each line is kept whole with its ending; a line that holds
// a setting (trimmed, not a "#" comment, a key with a "." before the first "=", a non-empty
// value) also records where its value lies, and the folded key points at the last such line.
// Reading a value interprets that span; setting one replaces the span, so nothing else of the
// line moves. Keys that no line holds are appended in the order they were set.
#include "settings_store.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

namespace halvendor {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// [first, last) of `s` without the blanks around it.
std::pair<std::size_t, std::size_t> trimmed(std::string_view s, std::size_t first, std::size_t last) {
    while (first < last && is_blank(s[first])) ++first;
    while (last > first && is_blank(s[last - 1])) --last;
    return {first, last};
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

std::optional<double> parse_decimal(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    double out = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out, std::chars_format::general);
    if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(out)) return std::nullopt;
    return out;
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

std::string folded(std::string_view key) {
    std::string out(key);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string folded_key(std::string_view section, std::string_view key) {
    return folded(fmt::format("{}.{}", section, key));
}

}  // namespace

Settings Settings::split(std::string_view text, bool readable) {
    Settings s;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        Line line{std::string(text.substr(pos, next - pos)), 0, 0, readable};
        pos = next;
        std::string_view t = line.text;
        std::size_t end = t.size();
        if (end > 0 && t[end - 1] == '\n') --end;
        if (end > 0 && t[end - 1] == '\r') --end;
        auto [first, last] = trimmed(t, 0, end);
        std::size_t eq = t.find('=', first);
        if (first < last && t[first] != '#' && eq < last) {
            auto [key_first, key_last] = trimmed(t, first, eq);
            auto [value_first, value_last] = trimmed(t, eq + 1, last);
            std::string_view key = t.substr(key_first, key_last - key_first);
            if (key.find('.') != std::string_view::npos && value_first < value_last) {
                line.value_at = value_first;
                line.value_size = value_last - value_first;
                s.index_.insert_or_assign(folded(key), s.lines_.size());
            }
        }
        s.lines_.push_back(std::move(line));
    }
    return s;
}

Settings Settings::parse(std::string_view text) {
    return split(text, true);
}

Settings Settings::load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return {};
    return split(text, valid_utf8(text));
}

std::string Settings::to_text() const {
    if (lines_.empty()) return std::string(kHeader) + "\n";
    std::string out;
    for (const Line& line : lines_) out += line.text;
    return out;
}

bool Settings::empty() const {
    for (const auto& [key, at] : index_)
        if (lines_[at].readable) return false;
    return true;
}

std::optional<std::string_view> Settings::raw(std::string_view section, std::string_view key) const {
    auto it = index_.find(folded_key(section, key));
    if (it == index_.end()) return std::nullopt;
    const Line& line = lines_[it->second];
    if (!line.readable) return std::nullopt;
    return std::string_view(line.text).substr(line.value_at, line.value_size);
}

std::string_view Settings::line_ending() const {
    for (const Line& line : lines_)
        if (line.text.ends_with('\n')) return line.text.ends_with("\r\n") ? "\r\n" : "\n";
    return "\n";
}

void Settings::set_raw(std::string_view section, std::string_view key, std::string_view value) {
    std::string name = fmt::format("{}.{}", section, key);
    if (auto it = index_.find(folded(name)); it != index_.end()) {
        Line& line = lines_[it->second];
        line.text.replace(line.value_at, line.value_size, value);
        line.value_size = value.size();
        line.readable = true;
        return;
    }
    const std::string ending(line_ending());
    if (lines_.empty()) lines_.push_back({std::string(kHeader) + ending});
    if (!lines_.back().text.ends_with('\n')) lines_.back().text += ending;
    Line line{fmt::format("{} = {}{}", name, value, ending)};
    line.value_at = name.size() + 3;
    line.value_size = value.size();
    index_.insert_or_assign(folded(name), lines_.size());
    lines_.push_back(std::move(line));
}

std::optional<std::int32_t> Settings::lookup_int(std::string_view section, std::string_view key) const {
    auto v = raw(section, key);
    if (!v) return std::nullopt;
    return parse_i32(*v);
}

std::int32_t Settings::get_int(std::string_view section, std::string_view key, std::int32_t fallback) const {
    return lookup_int(section, key).value_or(fallback);
}

void Settings::set_int(std::string_view section, std::string_view key, std::int32_t value) {
    set_raw(section, key, fmt::format("{}", value));
}

std::optional<double> Settings::lookup_float(std::string_view section, std::string_view key) const {
    auto v = raw(section, key);
    if (!v) return std::nullopt;
    return parse_decimal(*v);
}

double Settings::get_float(std::string_view section, std::string_view key, double fallback) const {
    return lookup_float(section, key).value_or(fallback);
}

std::optional<std::string> Settings::get_str(std::string_view section, std::string_view key) const {
    auto v = raw(section, key);
    if (!v) return std::nullopt;
    if (v->size() >= 2 && v->front() == '"' && v->back() == '"')
        return std::string(v->substr(1, v->size() - 2));
    return std::string(*v);
}

void Settings::set_str(std::string_view section, std::string_view key, std::string_view value) {
    set_raw(section, key, fmt::format("\"{}\"", value));
}

}  // namespace halvendor
