// Tuning text reader: line splitting, comments outside quotes, `section.key = value`, values by kind.
//
// Each line is handled on its own: its comment is cut (a "#" or ";" outside double quotes), it
// is trimmed, and a non-empty line must name a known section and key and carry a value of the
// entry's kind. Every refusal is one problem with the line's number; nothing stops the reader.
#include "ks/assets/formats/tuning_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ks/assets/install/settings_file.hpp"

namespace ks::tuning {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = n != 0 && i + n <= in.size();
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; ok && k < n; ++k) {
            const auto d = static_cast<unsigned char>(in[i + k]);
            ok = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (ok) {
            const bool overlong = (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
            ok = !overlong && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(in.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

std::optional<float> read_float(std::string_view s) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    const auto f = static_cast<float>(v);
    if (!std::isfinite(f)) return std::nullopt;
    return f;
}

std::optional<std::int64_t> read_int(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<bool> read_bool(std::string_view s) {
    for (std::string_view yes : {"true", "on", "yes", "1"})
        if (iequals(s, yes)) return true;
    for (std::string_view no : {"false", "off", "no", "0"})
        if (iequals(s, no)) return false;
    return std::nullopt;
}

std::size_t default_count(const TuningEntry& e) {
    const auto* list = std::get_if<std::vector<float>>(&e.default_value.v);
    return list ? list->size() : 0;
}

std::string wanted(const TuningEntry& e) {
    switch (e.kind) {
        case TuningKind::Float:
            return "a finite number";
        case TuningKind::Floats:
            return fmt::format("{} comma-separated numbers", default_count(e));
        case TuningKind::Int:
            return "a whole number";
        case TuningKind::Bool:
            return "true/false, on/off, yes/no or 1/0";
        case TuningKind::Text:
            return "a text that is not empty";
    }
    return "a value";
}

std::optional<TuningValue> read_value(const TuningEntry& e, std::string_view text) {
    switch (e.kind) {
        case TuningKind::Float:
            if (auto f = read_float(text)) return TuningValue{*f};
            return std::nullopt;
        case TuningKind::Floats: {
            std::vector<float> list;
            std::size_t start = 0;
            while (true) {
                const std::size_t comma = text.find(',', start);
                auto f =
                    read_float(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
                if (!f) return std::nullopt;
                list.push_back(*f);
                if (comma == std::string_view::npos) break;
                start = comma + 1;
            }
            if (list.size() != default_count(e)) return std::nullopt;
            return TuningValue{std::move(list)};
        }
        case TuningKind::Int:
            if (auto i = read_int(text)) return TuningValue{*i};
            return std::nullopt;
        case TuningKind::Bool:
            if (auto b = read_bool(text)) return TuningValue{*b};
            return std::nullopt;
        case TuningKind::Text: {
            std::string_view t = text;
            if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
            if (t.empty()) return std::nullopt;
            return TuningValue{std::string(t)};
        }
    }
    return std::nullopt;
}

// The line without its comment: a "#" or ";" that is not inside double quotes.
std::string_view cut_comment(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (!quoted && (line[i] == '#' || line[i] == ';')) return line.substr(0, i);
    }
    return line;
}

}  // namespace

std::string_view section_name(TuningSection section) {
    const auto i = static_cast<std::size_t>(section);
    return i < kSectionNames.size() ? kSectionNames[i] : std::string_view("?");
}

std::vector<std::string> section_names(std::span<const TuningSection> sections) {
    std::vector<std::string> out;
    for (TuningSection s : sections) out.emplace_back(section_name(s));
    return out;
}

TuningText parse_text(Bytes bytes, const TuningRegistry& registry) {
    TuningText out;
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
    const std::string text = valid_utf8(raw);
    const std::string all_sections = fmt::format("{}", fmt::join(kSectionNames, ", "));

    std::size_t start = 0;
    for (std::uint64_t number = 1;; ++number) {
        const std::size_t lf = text.find('\n', start);
        std::string_view line =
            std::string_view(text).substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto problem = [&](std::string message) { out.problems.push_back({std::move(message), number}); };

        const std::string_view body = trim(cut_comment(line));
        if (!body.empty()) {
            const std::size_t eq = body.find('=');
            if (eq == std::string_view::npos) {
                problem(fmt::format("\"{}\" has no \"=\": expected section.key = value", body));
            } else {
                const std::string_view name = trim(body.substr(0, eq));
                const std::string_view value = trim(body.substr(eq + 1));
                const std::size_t dot = name.find('.');
                if (dot == std::string_view::npos) {
                    problem(fmt::format("key \"{}\" has no section: expected section.key", name));
                } else {
                    const std::string_view sec = trim(name.substr(0, dot));
                    const std::string_view key = trim(name.substr(dot + 1));
                    std::optional<TuningSection> section;
                    for (std::size_t i = 0; i < kSectionNames.size(); ++i)
                        if (iequals(sec, kSectionNames[i])) section = static_cast<TuningSection>(i);
                    if (!section) {
                        problem(
                            fmt::format("unknown section \"{}\"; the sections are {}", sec, all_sections));
                    } else {
                        const TuningEntry* entry = nullptr;
                        for (const auto& rs : registry) {
                            if (rs.section != *section) continue;
                            for (const auto& e : rs.entries)
                                if (e.key == key) {
                                    entry = &e;
                                    break;
                                }
                            if (entry) break;
                        }
                        if (!entry) {
                            problem(
                                fmt::format("unknown key \"{}\" in section {}", key, section_name(*section)));
                        } else if (auto v = read_value(*entry, value); !v) {
                            problem(fmt::format("{}.{} wants {}, found \"{}\"", section_name(entry->section),
                                                entry->key, wanted(*entry), value));
                        } else {
                            auto earlier =
                                std::find_if(out.items.begin(), out.items.end(),
                                             [&](const TuningItem& it) { return it.entry == entry; });
                            if (earlier != out.items.end()) {
                                problem(fmt::format(
                                    "{}.{} is given again (first at line {}); this line's value wins",
                                    section_name(entry->section), entry->key, earlier->line));
                                out.items.erase(earlier);
                            }
                            out.items.push_back({entry, std::move(*v), number});
                        }
                    }
                }
            }
        }
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    return out;
}

std::filesystem::path config_path() {
    return paths::user_data_dir() / "tuning.conf";
}

}  // namespace ks::tuning
