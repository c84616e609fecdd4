// The effect sound table, read declaratively from "script/DrwSound.lua". Braces are matched by
// counting (quotes and comments count like everything else), names inside a line comment are no
// entries, and an entry's File value is walked once: quoted texts give names (split at commas,
// ranges expanded), digits outside quotes set the repeat count of the names after them. Appended
// names are charged to the scan's work budget, so weights and ranges cannot multiply a small text
// into a huge table.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/log.hpp"
#include "ks/sound/names/names.hpp"
#include "ks/sound/script_host.hpp"
#include "text_scan.hpp"

namespace ks::sound {
namespace {

namespace ts = text_scan;

// The length of the Unicode white space character at the position, or 0.
std::size_t space_at(std::string_view t, std::size_t at) {
    if (at >= t.size()) return 0;
    const auto b = static_cast<unsigned char>(t[at]);
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
    auto starts = [&](std::string_view seq) { return t.substr(at, seq.size()) == seq; };
    if (starts("\xC2\x85") || starts("\xC2\xA0")) return 2;
    if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") ||
        starts("\xE2\x80\xAF") || starts("\xE2\x81\x9F") || starts("\xE3\x80\x80"))
        return 3;
    if (b == 0xE2 && at + 2 < t.size() && static_cast<unsigned char>(t[at + 1]) == 0x80 &&
        static_cast<unsigned char>(t[at + 2]) <= 0x8A)
        return 3;  // U+2000 .. U+200A
    return 0;
}

std::size_t skip_spaces(std::string_view t, std::size_t at) {
    while (std::size_t n = space_at(t, at)) at += n;
    return at;
}

std::string_view trim_unicode(std::string_view s) {
    std::size_t start = skip_spaces(s, 0);
    s.remove_prefix(start);
    // Trailing white space: find the last position from which only spaces follow.
    std::size_t end = 0;
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t n = space_at(s, at);
        if (n == 0) {
            ++at;
            end = at;
        } else {
            at += n;
        }
    }
    return s.substr(0, end);
}

bool drw_digit(char c) {
    return c >= '0' && c <= '9';
}
bool drw_name_start(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One entry; a spent budget leaves the names appended so far.
std::optional<EffectCue> read_entry(std::string_view body, ts::WorkBudget& budget) {
    const std::size_t file = body.find("File");
    if (file == std::string_view::npos) return std::nullopt;
    std::size_t at = skip_spaces(body, file + 4);
    if (at >= body.size() || body[at] != '=') return std::nullopt;
    at = skip_spaces(body, at + 1);
    std::string_view value;
    if (at < body.size() && body[at] == '{') {
        auto inner = drw_sound::brace_body(body.substr(at + 1));
        if (!inner) return std::nullopt;
        value = *inner;
    } else {
        const std::size_t comma = body.find(',', at);
        value =
            body.substr(std::min(at, body.size()), comma == std::string_view::npos ? body.npos : comma - at);
    }

    EffectCue cue;
    std::size_t repeat = 1;
    for (std::size_t i = 0; i < value.size();) {
        const char c = value[i];
        if (c == '"') {
            const std::size_t close = value.find('"', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            std::string_view quoted = value.substr(i + 1, close - i - 1);
            while (!quoted.empty()) {
                const std::size_t comma = quoted.find(',');
                const std::string_view piece = trim_unicode(quoted.substr(0, comma));
                quoted = comma == std::string_view::npos ? std::string_view() : quoted.substr(comma + 1);
                if (piece.empty()) continue;
                for (const auto& name : drw_sound::expand_range(piece)) {
                    for (std::size_t k = 0; k < repeat; ++k) {
                        if (!budget.spend(name.size() + 8)) break;
                        cue.files.push_back(name);
                    }
                }
            }
            i = close + 1;
        } else if (drw_digit(c)) {
            std::size_t j = i;
            while (j < value.size() && drw_digit(value[j])) ++j;
            std::uint64_t n = 0;
            auto [ptr, ec] = std::from_chars(value.data() + i, value.data() + j, n);
            repeat = (ec != std::errc() || n == 0) ? 1 : std::min<std::uint64_t>(n, drw_sound::kMaxRepeat);
            i = j;
        } else {
            ++i;
        }
    }
    if (cue.files.empty()) return std::nullopt;
    cue.volume = drw_sound::number_field(body, "Volume").value_or(1.0f);
    cue.fall_off_min = drw_sound::number_field(body, "FallOffMin").value_or(15.0f);
    cue.fall_off_max = drw_sound::number_field(body, "FallOffMax").value_or(100.0f);
    auto atmo = drw_sound::number_field(body, "Atmo");
    cue.atmo = atmo && *atmo != 0.0f;
    return cue;
}

}  // namespace

const EffectCue* EffectCueTable::get(std::string_view name) const {
    auto it = cues_.find(ts::ascii_lower(name));
    return it == cues_.end() ? nullptr : &it->second;
}

void EffectCueTable::insert(std::string_view name, EffectCue cue) {
    cues_.insert_or_assign(ts::ascii_lower(name), std::move(cue));
}

namespace drw_sound {

std::optional<std::string_view> brace_body(std::string_view text) {
    std::size_t depth = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        if (text[i] != '}') continue;
        if (depth == 1) return text.substr(0, i);
        --depth;
    }
    return std::nullopt;
}

std::optional<float> number_field(std::string_view body, std::string_view key) {
    const std::size_t found = body.find(key);
    if (found == std::string_view::npos) return std::nullopt;
    std::size_t at = skip_spaces(body, found + key.size());
    if (at >= body.size() || body[at] != '=') return std::nullopt;
    at = skip_spaces(body, at + 1);
    std::size_t end = at;
    while (end < body.size() && (drw_digit(body[end]) || body[end] == '-' || body[end] == '.')) ++end;
    return ts::decimal_number<float>(body.substr(at, end - at));
}

std::vector<std::string> expand_range(std::string_view piece) {
    const std::vector<std::string> itself{std::string(piece)};
    const std::size_t dash = piece.rfind('-');
    if (dash == std::string_view::npos) return itself;
    const std::string_view after = piece.substr(dash + 1);
    std::string_view before = piece.substr(0, dash);
    if (after.empty() || !std::all_of(after.begin(), after.end(), drw_digit)) return itself;
    std::size_t digits_from = before.size();
    while (digits_from > 0 && drw_digit(before[digits_from - 1])) --digits_from;
    if (digits_from == before.size()) return itself;
    const std::string_view stem = before.substr(0, digits_from);
    const std::string_view first = before.substr(digits_from);
    std::uint32_t from = 0, to = 0;
    if (std::from_chars(first.data(), first.data() + first.size(), from).ec != std::errc() ||
        std::from_chars(after.data(), after.data() + after.size(), to).ec != std::errc())
        return itself;
    if (from > to || to - from >= kMaxRangeNames) return itself;
    std::vector<std::string> names;
    for (std::uint64_t n = from; n <= to; ++n) names.push_back(fmt::format("{}{}", stem, n));
    return names;
}

std::optional<EffectCue> parse_entry(std::string_view body) {
    text_scan::WorkBudget budget(body.size());
    return read_entry(body, budget);
}

EffectCueTable parse(std::string_view text) {
    EffectCueTable table;
    if (text.starts_with("\x1bLua")) return table;
    const std::size_t data = text.find("local Data");
    if (data == std::string_view::npos) return table;
    const std::size_t open = text.find('{', data);
    if (open == std::string_view::npos) return table;
    auto found = brace_body(text.substr(open + 1));
    if (!found) return table;
    const std::string_view body = *found;
    text_scan::WorkBudget budget(text.size());
    text_scan::LineComments comments(body);
    std::size_t p = 0;
    while (!budget.spent()) {
        while (p < body.size() && !drw_name_start(body[p])) ++p;
        if (p >= body.size()) break;
        if (comments.commented(p)) {
            ++p;
            continue;
        }
        const std::size_t name_from = p;
        while (p < body.size() && (drw_name_start(body[p]) || drw_digit(body[p]))) ++p;
        const std::string_view name = body.substr(name_from, p - name_from);
        std::size_t at = skip_spaces(body, p);
        if (at >= body.size() || body[at] != '=') continue;
        p = at + 1;
        at = skip_spaces(body, p);
        if (at >= body.size() || body[at] != '{') continue;
        auto entry = brace_body(body.substr(at + 1));
        if (!entry) break;
        if (!budget.spend(entry->size())) break;
        if (auto cue = read_entry(*entry, budget)) table.insert(name, std::move(*cue));
        p = at + 1 + entry->size() + 1;
    }
    if (budget.spent())
        logf("sound: {}: the text scan stopped at its work bound (the table keeps the cues it read)",
             kScriptPath);
    return table;
}

std::string empty_table_note(std::string_view file_bytes) {
    const Bytes bytes(reinterpret_cast<const std::uint8_t*>(file_bytes.data()), file_bytes.size());
    return fmt::format(
        "sound: {} gave no cues ({}): the effect and fight sounds are silent until the install's loose "
        "declarative copy is present",
        kScriptPath, is_precompiled_chunk(bytes) ? "this copy is compiled" : "no cue table in it");
}

}  // namespace drw_sound
}  // namespace ks::sound
