// The tuning text reader: one pass over the lines, each line cut at the first "=" and its left
// side at the first ".", then the value parsed by the entry's kind. Comments are cut before
// anything else, tracking double quotes so that "#" and ";" inside a quoted text stay text.
// Repeated keys are remembered by entry address (entries are unique within a registry).
#include "ks/game/tuning_text.hpp"

#include <charconv>
#include <cmath>
#include <map>

#include <fmt/format.h>

namespace ks::game::tuning {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The line up to its first "#" or ";" outside double quotes.
std::string_view strip_comment(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == '#' || c == ';')) return line.substr(0, i);
    }
    return line;
}

std::optional<float> parse_f32(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    float x = 0.0f;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x, std::chars_format::general);
    if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(x)) return std::nullopt;
    return x;
}

std::optional<std::int64_t> parse_i64(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    std::int64_t x = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x, 10);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return x;
}

std::optional<bool> parse_bool(std::string_view s) {
    for (std::string_view t : {"true", "on", "yes", "1"}) {
        if (iequals(s, t)) return true;
    }
    for (std::string_view f : {"false", "off", "no", "0"}) {
        if (iequals(s, f)) return false;
    }
    return std::nullopt;
}

std::string join_section_names(TuningRegistry reg) {
    std::string out;
    for (const TuningSectionInfo& s : reg) {
        if (!out.empty()) out += ", ";
        out += s.name;
    }
    return out;
}

}  // namespace

ValueParse parse_value(const TuningEntry& entry, std::string_view text) {
    ValueParse out;
    switch (entry.kind) {
        case TuningKind::Float:
            if (auto x = parse_f32(text)) {
                out.value = TuningValue::of_float(*x);
            } else {
                out.problem = fmt::format("\"{}\" is not a finite decimal number", text);
            }
            break;
        case TuningKind::Int:
            if (auto x = parse_i64(text)) {
                out.value = TuningValue::of_int(*x);
            } else {
                out.problem = fmt::format("\"{}\" is not a whole number", text);
            }
            break;
        case TuningKind::Bool:
            if (auto x = parse_bool(text)) {
                out.value = TuningValue::of_bool(*x);
            } else {
                out.problem = fmt::format("\"{}\" is not true/false, on/off, yes/no or 1/0", text);
            }
            break;
        case TuningKind::Text: {
            std::string_view t = text;
            if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
            if (t.empty()) {
                out.problem = "the text is empty";
            } else {
                out.value = TuningValue::of_text(std::string(t));
            }
            break;
        }
        case TuningKind::Floats: {
            std::vector<float> list;
            std::string_view rest = text;
            while (true) {
                std::size_t comma = rest.find(',');
                std::string_view part = trim(rest.substr(0, comma));
                auto x = parse_f32(part);
                if (!x) {
                    out.problem = fmt::format("\"{}\" is not a comma-separated list of numbers", text);
                    return out;
                }
                list.push_back(*x);
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
            const TuningDefault& d = entry.default_value;
            if (d.kind == TuningKind::Floats && list.size() != d.floats.size()) {
                out.problem =
                    fmt::format("wants {} numbers, the line gives {}", d.floats.size(), list.size());
                return out;
            }
            out.value = TuningValue::of_floats(std::move(list));
            break;
        }
    }
    return out;
}

TuningParse parse_text(std::string_view text, TuningRegistry reg) {
    TuningParse out;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::map<const TuningEntry*, std::uint64_t> first_line;
    std::uint64_t line_no = 0;
    while (!text.empty()) {
        std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(strip_comment(line));
        if (line.empty()) continue;

        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            out.problems.push_back(
                {fmt::format("\"{}\" is not a setting; write section.key = value", line), line_no});
            continue;
        }
        std::string_view name = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        std::size_t dot = name.find('.');
        if (dot == std::string_view::npos) {
            out.problems.push_back(
                {fmt::format("\"{}\" has no section; write section.key = value", name), line_no});
            continue;
        }
        std::string_view section = trim(name.substr(0, dot));
        std::string_view key = trim(name.substr(dot + 1));
        const TuningSectionInfo* info = nullptr;
        for (const TuningSectionInfo& s : reg) {
            if (iequals(s.name, section)) {
                info = &s;
                break;
            }
        }
        if (!info) {
            out.problems.push_back({fmt::format("unknown section \"{}\" (the sections are {})", section,
                                                join_section_names(reg)),
                                    line_no});
            continue;
        }
        const TuningEntry* entry = nullptr;
        for (const TuningEntry* e : info->entries) {
            if (e->key == key) {
                entry = e;
                break;
            }
        }
        if (!entry) {
            out.problems.push_back(
                {fmt::format("unknown key \"{}\" in section {}", key, info->name), line_no});
            continue;
        }
        ValueParse parsed = parse_value(*entry, value);
        if (!parsed.value) {
            out.problems.push_back({fmt::format("{}: {}", entry->full_name(), parsed.problem), line_no});
            continue;
        }
        auto [it, fresh] = first_line.emplace(entry, line_no);
        if (!fresh) {
            out.problems.push_back({fmt::format("{} is set again (first on line {}); this line wins",
                                                entry->full_name(), it->second),
                                    line_no});
        }
        out.items.push_back({entry, std::move(*parsed.value), line_no});
    }
    return out;
}

}  // namespace ks::game::tuning
