// Sound-script loading: text scripts go to the library's readers, precompiled scripts run in a
// script state whose host functions record into a shared collector (the library moved out of the
// caller's place for the run and moved back after the state is dropped).
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "ks/assets/log.hpp"
#include "ks/assets/text/latin1.hpp"
#include "ks/assets/text/text.hpp"
#include "ks/lua/stdlib40.hpp"
#include "ks/sound/script_host.hpp"
#include "ks/sound/system/system.hpp"

namespace ks::sound::sound_scripts {
namespace {

using lua::LuaResult;
using lua::LuaState;
using lua::Tag;
using lua::Value;

std::string latin1(const lua::LuaString& s) {
    return text::latin1_to_string(s.bytes());
}

std::string_view as_text(Bytes bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Converts the values of one call: depth counts tables (the call's argument is the first), the
// total is capped per call, and with a state each value is one step of its budget.
class ArgConverter {
  public:
    explicit ArgConverter(LuaState* state) : state_(state) {}

    std::optional<ScriptArg> convert(const Value& value, std::uint32_t depth) {
        if (error_) return std::nullopt;
        if (++converted_ > kMaxConvertedValues) return std::nullopt;
        if (state_) {
            if (auto s = state_->charge_step(); !s) {
                error_ = std::move(s.error());
                return std::nullopt;
            }
        }
        switch (value.tag()) {
            case Tag::Float:
                return ScriptArg::number_of(value.as_float());
            case Tag::Integer:
                return ScriptArg::number_of(static_cast<double>(value.as_integer()));
            case Tag::Boolean:
                return ScriptArg::name_of(value.as_boolean() ? "true" : "false");
            case Tag::String:
                return ScriptArg::text_of(latin1(*value.as_string()));
            case Tag::Table:
                if (depth > kMaxTableDepth) return std::nullopt;
                return convert_table(*value.as_table(), depth);
            default:
                return std::nullopt;
        }
    }

    std::vector<ScriptField> fields_of(const lua::Table& table, std::uint32_t depth) {
        std::vector<ScriptField> fields;
        for (const auto& [key, value] : table.pairs()) {
            if (key.tag() != Tag::String) continue;
            auto arg = convert(value, depth + 1);
            if (!arg) continue;
            fields.push_back({latin1(*key.as_string()), std::move(*arg)});
        }
        return fields;
    }

    std::optional<lua::ScriptError>& error() { return error_; }

  private:
    ScriptArg convert_table(const lua::Table& table, std::uint32_t depth) {
        std::vector<ScriptField> named;
        std::vector<std::pair<double, ScriptArg>> numbered;
        for (const auto& [key, value] : table.pairs()) {
            auto arg = convert(value, depth + 1);
            if (!arg) continue;
            if (key.tag() == Tag::String) {
                named.push_back({latin1(*key.as_string()), std::move(*arg)});
            } else if (auto n = key.to_number(); n && !std::isnan(*n)) {
                numbered.emplace_back(*n, std::move(*arg));
            }
        }
        if (!named.empty()) return ScriptArg::map_of(std::move(named));
        std::stable_sort(numbered.begin(), numbered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<ScriptArg> items;
        items.reserve(numbered.size());
        for (auto& [n, arg] : numbered) items.push_back(std::move(arg));
        return ScriptArg::list_of(std::move(items));
    }

    LuaState* state_;
    std::size_t converted_ = 0;
    std::optional<lua::ScriptError> error_;
};

// A script number truncated toward zero to i64, saturating; NaN and non-numbers give 0.
std::int64_t whole_argument(std::span<const Value> args, std::size_t i) {
    if (i >= args.size()) return 0;
    auto n = args[i].to_number();
    if (!n || std::isnan(*n)) return 0;
    if (*n >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (*n < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(*n);
}

LuaResult<std::vector<Value>> ms_function(LuaState&, std::span<const Value> args) {
    const std::int64_t total =
        sat_add(sat_add(sat_mul(whole_argument(args, 0), 60000), sat_mul(whole_argument(args, 1), 1000)),
                whole_argument(args, 2));
    return std::vector<Value>{Value::number(static_cast<double>(total))};
}

using Apply = std::function<void(MusicLibrary&, const StreamFields&)>;

Value recording_function(std::string name, std::shared_ptr<MusicLibrary> collector, Apply apply) {
    return HostFunction::make(
        name,
        [collector = std::move(collector), apply = std::move(apply)](
            LuaState& state, std::span<const Value> args) -> LuaResult<std::vector<Value>> {
            StreamFields fields;
            if (!args.empty()) {
                auto named = named_fields(args[0], &state);
                if (!named) return lua::fail(std::move(named.error()));
                for (const auto& f : *named)
                    fields.insert_or_assign(f.name, StreamValue::from_script(f.value));
            }
            apply(*collector, fields);
            return std::vector<Value>{};
        });
}

Value track_function(std::string_view name, const std::shared_ptr<MusicLibrary>& collector) {
    return recording_function(std::string(name), collector,
                              [name = std::string(name)](MusicLibrary& lib, const StreamFields& fields) {
                                  lib.call(name, fields);
                              });
}

}  // namespace

lua::LuaResult<std::vector<ScriptField>> named_fields(const lua::Value& first, lua::LuaState* state) {
    if (first.tag() != Tag::Table) return std::vector<ScriptField>{};
    ArgConverter converter(state);
    auto fields = converter.fields_of(*first.as_table(), 1);
    if (converter.error()) return lua::fail(std::move(*converter.error()));
    return fields;
}

std::optional<ScriptArg> script_arg(const lua::Value& value) {
    ArgConverter converter(nullptr);
    return converter.convert(value, 2);
}

void run(MusicLibrary& library, Bytes bytes, bool addon_installed, bool addon2_installed, ScriptKind which) {
    auto collector = std::make_shared<MusicLibrary>(std::exchange(library, MusicLibrary{}));
    const std::string_view chunk_name = which == ScriptKind::Tracks ? kTracksPath : kTransitionsPath;
    {
        LuaState state;
        lua::stdlib::open_lua40(state);
        state.step_budget = kSoundScriptStepBudget;
        state.set_global("SndAddonInstalled", Value::number(addon_installed ? 1 : 0));
        state.set_global("SndAddon2Installed", Value::number(addon2_installed ? 1 : 0));
        state.set_global("ms", HostFunction::make("ms", ms_function));
        if (which == ScriptKind::Transitions) {
            state.set_global("SndAddTransition",
                             recording_function("SndAddTransition", collector,
                                                [](MusicLibrary& lib, const StreamFields& fields) {
                                                    lib.add_transition(fields);
                                                }));
        } else {
            for (std::string_view name :
                 {"SndAddTrackType", "SndAddTrack", "SndDefineMapPlain", "SndDefineLocationTrack"})
                state.set_global(name, track_function(name, collector));
            state.set_global("SndAddUiSample", HostFunction::make("SndAddUiSample", [](LuaState&, auto) {
                                 return LuaResult<std::vector<Value>>(std::vector<Value>{});
                             }));
        }
        const std::string_view text = as_text(bytes);
        auto result = is_precompiled_chunk(bytes) ? state.exec_chunk(chunk_name, text)
                                                  : state.exec_source(chunk_name, text);
        if (!result)
            logf("sound: {}: {} (the stream library keeps the calls it recorded)", chunk_name,
                 result.error().message());
    }
    if (collector.use_count() == 1) {
        library = std::move(*collector);
    } else {
        library = *collector;
    }
}

Result<MusicLibrary> build(Bytes tracks, Bytes transitions, bool addon_installed, bool addon2_installed) {
    MusicLibrary library;
    if (is_precompiled_chunk(tracks)) {
        run(library, tracks, addon_installed, addon2_installed, ScriptKind::Tracks);
    } else if (auto r = library.read_tracks_script(text::decode_utf8_lossy(tracks), addon_installed,
                                                   addon2_installed);
               !r) {
        return fail(std::move(r.error()));
    }
    if (is_precompiled_chunk(transitions)) {
        run(library, transitions, addon_installed, addon2_installed, ScriptKind::Transitions);
    } else if (auto r = library.read_transitions_script(text::decode_utf8_lossy(transitions)); !r) {
        return fail(std::move(r.error()));
    }
    return library;
}

Result<MusicLibrary> load(const Vfs& vfs, bool addon_installed, bool addon2_installed) {
    auto tracks = vfs.read(kTracksPath);
    if (!tracks) return fail(std::move(tracks.error()));
    auto transitions = vfs.read(kTransitionsPath);
    if (!transitions) return fail(std::move(transitions.error()));
    return build(*tracks, *transitions, addon_installed, addon2_installed);
}

}  // namespace ks::sound::sound_scripts
