// The tuning table and the merge of tuning sources.
//
// The table is a plain ordered map; lookups go through a transparent comparator with a
// (section, string_view) key so that reading a value never builds a string. The merge starts
// from the registry defaults and applies each source's accepted lines in order, so later
// sources (and later lines) win; game rules are refused from the user's own file.
#include "ks/game/tuning.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "ks/game/tuning_text.hpp"

namespace ks::game {
namespace {

TuningTable::KeyView key_of(const TuningEntry& e) {
    return {static_cast<std::uint8_t>(e.section), e.key};
}

}  // namespace

TuningTable TuningTable::defaults() {
    return defaults(tuning::registry());
}

TuningTable TuningTable::defaults(TuningRegistry registry) {
    TuningTable t;
    for (const TuningSectionInfo& s : registry) {
        for (const TuningEntry* e : s.entries) {
            t.values_.insert_or_assign(Key{static_cast<std::uint8_t>(e->section), std::string(e->key)},
                                       e->default_value.value());
        }
    }
    return t;
}

bool TuningTable::set(const TuningEntry& entry, TuningValue value) {
    if (value.kind() != entry.kind) return false;
    if (entry.kind == TuningKind::Floats) {
        const TuningDefault& d = entry.default_value;
        if (d.kind != TuningKind::Floats) return false;
        if (std::get<std::vector<float>>(value.v).size() != d.floats.size()) return false;
    }
    auto it = values_.find(key_of(entry));
    if (it != values_.end()) {
        it->second = std::move(value);
    } else {
        values_.emplace(Key{static_cast<std::uint8_t>(entry.section), std::string(entry.key)},
                        std::move(value));
    }
    return true;
}

const TuningValue* TuningTable::find(const TuningEntry& entry) const {
    auto it = values_.find(key_of(entry));
    return it == values_.end() ? nullptr : &it->second;
}

float TuningTable::float_value(const TuningEntry& entry) const {
    if (const TuningValue* v = find(entry); v && v->kind() == TuningKind::Float) return std::get<float>(v->v);
    return entry.default_value.kind == TuningKind::Float ? entry.default_value.f : 0.0f;
}

std::int64_t TuningTable::int_value(const TuningEntry& entry) const {
    if (const TuningValue* v = find(entry); v && v->kind() == TuningKind::Int)
        return std::get<std::int64_t>(v->v);
    return entry.default_value.kind == TuningKind::Int ? entry.default_value.i : 0;
}

bool TuningTable::bool_value(const TuningEntry& entry) const {
    if (const TuningValue* v = find(entry); v && v->kind() == TuningKind::Bool) return std::get<bool>(v->v);
    return entry.default_value.kind == TuningKind::Bool ? entry.default_value.b : false;
}

std::string TuningTable::text(const TuningEntry& entry) const {
    if (const TuningValue* v = find(entry); v && v->kind() == TuningKind::Text)
        return std::get<std::string>(v->v);
    return entry.default_value.kind == TuningKind::Text ? std::string(entry.default_value.text)
                                                        : std::string();
}

std::vector<float> TuningTable::list(const TuningEntry& entry) const {
    if (const TuningValue* v = find(entry); v && v->kind() == TuningKind::Floats) {
        return std::get<std::vector<float>>(v->v);
    }
    const TuningDefault& d = entry.default_value;
    return d.kind == TuningKind::Floats ? std::vector<float>(d.floats.begin(), d.floats.end())
                                        : std::vector<float>();
}

TuningSource TuningSource::from_mod(std::string name, std::string path, std::string text) {
    return {std::move(text), Mod{std::move(name), std::move(path)}};
}

TuningSource TuningSource::from_file(std::string path, std::string text) {
    return {std::move(text), File{std::move(path)}};
}

std::string TuningSource::origin_text() const {
    if (const File* f = std::get_if<File>(&origin)) return f->path;
    const Mod& m = std::get<Mod>(origin);
    return fmt::format("mod \"{}\" ({})", m.name, m.path);
}

std::string TuningWarning::display() const {
    if (line != 0) return fmt::format("{}:{}: {}", origin, line, message);
    return fmt::format("{}: {}", origin, message);
}

namespace tuning {

TuningLoad load(const std::vector<TuningSource>& sources) {
    return load_with(sources, registry());
}

TuningLoad load_with(const std::vector<TuningSource>& sources, TuningRegistry registry) {
    TuningLoad out;
    out.table = TuningTable::defaults(registry);
    for (const TuningSource& src : sources) {
        std::string origin = src.origin_text();
        TuningParse parsed = parse_text(src.text, registry);
        for (TuningProblem& p : parsed.problems)
            out.warnings.push_back({origin, std::move(p.message), p.line});
        for (TuningItem& item : parsed.items) {
            const TuningEntry& entry = *item.entry;
            if (src.is_file() && entry.game_rule) {
                out.warnings.push_back(
                    {origin,
                     fmt::format("\"{}\" is a game rule; only a mod may set it (ignored)", entry.full_name()),
                     item.line});
                continue;
            }
            TuningValue kept = item.value;
            if (!out.table.set(entry, std::move(item.value))) {
                out.warnings.push_back(
                    {origin, fmt::format("\"{}\" was refused: wrong kind or length", entry.full_name()),
                     item.line});
                continue;
            }
            TuningApplied applied;
            if (const auto* m = std::get_if<TuningSource::Mod>(&src.origin)) {
                applied.mod_name = m->name;
                applied.path = m->path;
            } else {
                applied.path = std::get<TuningSource::File>(src.origin).path;
            }
            applied.entry = &entry;
            applied.value = std::move(kept);
            applied.line = item.line;
            out.applied.push_back(std::move(applied));
        }
    }
    return out;
}

std::optional<std::filesystem::path> user_file_path() {
    const char* base = std::getenv("LOCALAPPDATA");
    if (!base || !*base) return std::nullopt;
    return std::filesystem::path(base) / "Halvendor" / "tuning.conf";
}

}  // namespace tuning
}  // namespace ks::game
