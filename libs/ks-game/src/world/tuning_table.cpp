// The tuning table and the merge of tuning sources.
//
// The table is a plain ordered map; lookups go through a transparent comparator with a
// (section, string_view) key so that reading a value never builds a string. The merge starts
// from the registry defaults and applies each source's accepted lines in order, so later
// sources (and later lines) win; game rules are refused from the user's own file.
#include "ks/game/world/tuning.hpp"
#include "ks/game/world/tuning_entries.hpp"

#include <fmt/format.h>

namespace ks::game {
namespace {

TuningTable::KeyView key_of(const TuningEntry& e) {
    return {static_cast<std::uint8_t>(e.section), e.key};
}

// The fallback rule: the stored value when it is of the kind read, else the entry's default
// when that is, else the kind's zero. Scalars are returned without any allocation.
template <typename T>
T lookup(const TuningTable& table, const TuningEntry& entry) {
    if (const TuningValue* v = table.find(entry)) {
        if (const T* x = std::get_if<T>(&v->v)) return *x;
    }
    if (const T* d = std::get_if<T>(&entry.default_value.v)) return *d;
    return T{};
}

}  // namespace

TuningTable TuningTable::defaults() {
    return defaults(tuning::registry());
}

TuningTable TuningTable::defaults(const TuningRegistry& registry) {
    TuningTable t;
    for (const TuningRegistrySection& s : registry) {
        for (const TuningEntry& e : s.entries) {
            t.values_.insert_or_assign(Key{static_cast<std::uint8_t>(e.section), e.key}, e.default_value);
        }
    }
    return t;
}

bool TuningTable::set(const TuningEntry& entry, TuningValue value) {
    if (value.kind() != entry.kind) return false;
    if (entry.kind == TuningKind::Floats) {
        const auto* d = std::get_if<std::vector<float>>(&entry.default_value.v);
        if (!d || std::get<std::vector<float>>(value.v).size() != d->size()) return false;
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
    return lookup<float>(*this, entry);
}
std::int64_t TuningTable::int_value(const TuningEntry& entry) const {
    return lookup<std::int64_t>(*this, entry);
}
bool TuningTable::bool_value(const TuningEntry& entry) const {
    return lookup<bool>(*this, entry);
}
std::string TuningTable::text(const TuningEntry& entry) const {
    return lookup<std::string>(*this, entry);
}
std::vector<float> TuningTable::list(const TuningEntry& entry) const {
    return lookup<std::vector<float>>(*this, entry);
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

TuningLoad load_with(const std::vector<TuningSource>& sources, const TuningRegistry& registry) {
    TuningLoad out;
    out.table = TuningTable::defaults(registry);
    for (const TuningSource& src : sources) {
        std::string origin = src.origin_text();
        const Bytes text(reinterpret_cast<const std::uint8_t*>(src.text.data()), src.text.size());
        ks::tuning::TuningText parsed = parse_text(text, registry);
        for (ks::tuning::TuningProblem& p : parsed.problems)
            out.warnings.push_back({origin, std::move(p.message), p.line});
        for (ks::tuning::TuningItem& item : parsed.items) {
            const TuningEntry& entry = *item.entry;
            if (src.is_file() && entry.game_rule) {
                out.warnings.push_back(
                    {origin,
                     fmt::format("\"{}\" is a game rule; only a mod may set it (ignored)", full_name(entry)),
                     item.line});
                continue;
            }
            if (entry.section == tuning::sim::sight_stride.section &&
                entry.key == tuning::sim::sight_stride.key) {
                const auto* v = std::get_if<std::int64_t>(&item.value.v);
                if (v != nullptr && *v > 0 && (*v & 0xFFFF) == 0) {
                    out.warnings.push_back(
                        {origin,
                         fmt::format("\"{}\" was refused: a stride whose low 16 bits are 0 "
                                     "cannot spread the figures (kept {})",
                                     full_name(entry), out.table.int_value(entry)),
                         item.line});
                    continue;
                }
            }
            TuningValue kept = item.value;
            if (!out.table.set(entry, std::move(item.value))) {
                out.warnings.push_back(
                    {origin, fmt::format("\"{}\" was refused: wrong kind or length", full_name(entry)),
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

std::filesystem::path user_file_path() {
    return config_path();
}

}  // namespace tuning
}  // namespace ks::game
