// The ambience rows of "script/sndenvsounds.lua", by the script's form.
//
// A precompiled chunk runs with two script objects whose functions record into a shared recorder
// (the first argument, the object itself, is ignored). Source text is scanned for the two call
// names: a call inside a line comment is skipped, its arguments run from the first "(" after the
// name to the first ")" outside double quotes, and they are split at commas and parsed field by
// field. Every text field is trimmed, stripped of its double quotes and lowered, so the text form
// of a call gives the row its compiled form gives.
#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include "ks/assets/log.hpp"
#include "ks/assets/text/latin1.hpp"
#include "ks/assets/text/text.hpp"
#include "ks/lua/stdlib40.hpp"
#include "ks/sound/ambience/ambience.hpp"
#include "ks/sound/script_host.hpp"
#include "text_scan.hpp"

namespace ks::sound::ambience {
namespace {

namespace ts = text_scan;
using lua::LuaResult;
using lua::LuaState;
using lua::Value;

struct ClimateLoop {
    std::string_view collection;
    std::string_view cue;
};
constexpr std::array<ClimateLoop, 4> kClimateLoops = {{
    {"snow", "atmo_snow_loop_wind"},
    {"desert", "atmo_desert_loop_wind"},
    {"grass", "atmo_grass_loop_wind"},
    {"swamp", "atmo_swamp_loop_night"},
}};

constexpr std::string_view kTexturePrefix = "landscape_island_";

void map_texture(Ambience& out, std::string_view texture, std::string collection) {
    if (auto n = texture_number(texture)) out.textures.emplace(*n, std::move(collection));
}

// ---- compiled scripts ----

// A value as lowered Latin-1 text, or none (`Value::to_text`: a string, or a number's text form).
std::optional<std::string> lowered_text(std::span<const Value> args, std::size_t i) {
    if (i >= args.size()) return std::nullopt;
    auto text = args[i].to_text();
    if (!text) return std::nullopt;
    return ts::ascii_lower(text::latin1_to_string((*text)->bytes()));
}

float narrowed(std::span<const Value> args, std::size_t i) {
    if (i >= args.size()) return 0.0f;
    auto n = args[i].to_number();
    if (!n) return 0.0f;
    if (std::isnan(*n)) return NAN;
    if (std::fabs(*n) > FLT_MAX) return *n > 0 ? INFINITY : -INFINITY;
    return static_cast<float>(*n);
}

std::uint8_t flag_byte(std::span<const Value> args, std::size_t i) {
    if (i >= args.size()) return 0;
    auto n = args[i].to_number();
    if (!n || std::isnan(*n)) return 0;
    return static_cast<std::uint8_t>(std::trunc(std::clamp(*n, 0.0, 255.0)));
}

Value recorder_function(std::string name, std::shared_ptr<Ambience> recorder,
                        std::function<void(Ambience&, std::span<const Value>)> record) {
    return HostFunction::make(std::move(name),
                              [recorder = std::move(recorder), record = std::move(record)](
                                  LuaState&, std::span<const Value> args) -> LuaResult<std::vector<Value>> {
                                  record(*recorder, args);
                                  return std::vector<Value>{};
                              });
}

Value idle_function(std::string name) {
    return HostFunction::make(
        std::move(name), [](LuaState&, auto) { return LuaResult<std::vector<Value>>(std::vector<Value>{}); });
}

void attach_texture(Ambience& out, std::span<const Value> args) {
    if (args.size() < 2) return;
    const std::string texture = lowered_text(args, 1).value_or(std::string());
    map_texture(out, texture, lowered_text(args, 2).value_or(std::string()));
}

void attach_sound(Ambience& out, std::span<const Value> args) {
    auto sound = lowered_text(args, 1);
    if (!sound || sound->empty()) return;
    out.rows.push_back({std::move(*sound), lowered_text(args, 5).value_or(std::string()), narrowed(args, 2),
                        narrowed(args, 3), flag_byte(args, 4)});
}

Ambience run_compiled(Bytes bytes) {
    auto recorder = std::make_shared<Ambience>();
    {
        LuaState state;
        lua::stdlib::open_lua40(state);
        state.step_budget = kSoundScriptStepBudget;
        auto col = lua::Table::new_ref();
        (void)col->set(Value::from_bytes("AttachTexture"),
                       recorder_function("AttachTexture", recorder, attach_texture));
        (void)col->set(Value::from_bytes("AttachSound"),
                       recorder_function("AttachSound", recorder, attach_sound));
        (void)col->set(Value::from_bytes("Reset"), idle_function("Reset"));
        auto mgr = lua::Table::new_ref();
        (void)mgr->set(Value::from_bytes("SetUpdateTimer"), idle_function("SetUpdateTimer"));
        (void)mgr->set(Value::from_bytes("SetMasterVolume"), idle_function("SetMasterVolume"));
        state.set_global("EnvSoundCol", Value::table(col));
        state.set_global("EnvSoundMgr", Value::table(mgr));
        auto result =
            state.exec_chunk(kScriptPath, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        if (!result)
            logf("sound: {}: {} (the ambience keeps the rows it recorded)", kScriptPath,
                 result.error().message());
    }
    return *recorder;
}

// ---- source text ----

// A text field: trimmed, every leading and trailing double quote stripped, lowered.
std::string text_field(std::string_view field) {
    field = ts::trim(field);
    while (!field.empty() && field.front() == '"') field.remove_prefix(1);
    while (!field.empty() && field.back() == '"') field.remove_suffix(1);
    return ts::ascii_lower(field);
}

float float_field(std::string_view field) {
    field = ts::trim(field);
    if (field.size() > 1 && field.front() == '+' && field[1] != '-' && field[1] != '+')
        field.remove_prefix(1);
    float value = 0.0f;
    const char* end = field.data() + field.size();
    auto [ptr, ec] = std::from_chars(field.data(), end, value);
    if (ptr != end || field.empty()) return 0.0f;
    if (ec == std::errc::result_out_of_range) return std::strtof(std::string(field).c_str(), nullptr);
    return ec == std::errc() ? value : 0.0f;
}

std::uint8_t flags_field(std::string_view field) {
    field = ts::trim(field);
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    unsigned value = 0;
    const char* end = field.data() + field.size();
    auto [ptr, ec] = std::from_chars(field.data(), end, value);
    if (field.empty() || ptr != end || ec != std::errc() || value > 255) return 0;
    return static_cast<std::uint8_t>(value);
}

// Finds the calls of one name in the text and hands each one's argument text on.
class CallScan {
  public:
    CallScan(std::string_view text, ts::WorkBudget& budget) : text_(text), budget_(budget) {}

    void run(std::string_view keyword, const std::function<void(std::string_view)>& on_args) {
        ts::LineComments comments(text_);
        std::size_t pos = 0;
        while (!budget_.spent()) {
            const std::size_t at = text_.find(keyword, pos);
            if (!budget_.spend((at == std::string_view::npos ? text_.size() : at) - pos)) return;
            if (at == std::string_view::npos) return;
            pos = at + keyword.size();
            if (comments.commented(at)) continue;
            const std::size_t open = text_.find('(', pos);
            if (open == std::string_view::npos) return;  // no later call has arguments either
            bool quoted = false;
            std::size_t close = open + 1;
            for (; close < text_.size(); ++close) {
                if (text_[close] == '"') quoted = !quoted;
                if (text_[close] == ')' && !quoted) break;
            }
            if (!budget_.spend(close - pos)) return;
            if (close >= text_.size()) continue;
            const std::string_view args = text_.substr(open + 1, close - open - 1);
            if (!budget_.spend(args.size())) return;
            on_args(args);
        }
    }

  private:
    std::string_view text_;
    ts::WorkBudget& budget_;
};

Ambience scan_text(Bytes bytes) {
    const std::string text = text::decode_utf8_lossy(bytes);
    Ambience out;
    ts::WorkBudget budget(text.size());
    CallScan scan(text, budget);
    scan.run("AttachTexture", [&](std::string_view args) {
        const std::size_t comma = args.find(',');
        if (comma == std::string_view::npos) return;
        map_texture(out, text_field(args.substr(0, comma)), text_field(args.substr(comma + 1)));
    });
    scan.run("AttachSound", [&](std::string_view args) {
        std::array<std::string_view, 5> fields;
        std::size_t count = 0;
        std::size_t from = 0;
        while (count < fields.size()) {
            const std::size_t comma = args.find(',', from);
            fields[count++] = args.substr(from, comma == std::string_view::npos ? args.npos : comma - from);
            if (comma == std::string_view::npos) break;
            from = comma + 1;
        }
        if (count < fields.size()) return;
        out.rows.push_back({text_field(fields[0]), text_field(fields[4]), float_field(fields[1]),
                            float_field(fields[2]), flags_field(fields[3])});
    });
    if (budget.spent())
        logf("sound: {}: the text scan stopped at its work bound (the ambience keeps the rows it recorded)",
             kScriptPath);
    return out;
}

}  // namespace

std::optional<std::uint16_t> texture_number(std::string_view name) {
    if (name.size() < 20) return std::nullopt;
    for (std::size_t i = 0; i < kTexturePrefix.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kTexturePrefix[i]) return std::nullopt;
    }
    std::string_view digits = name.substr(kTexturePrefix.size(), 3);
    if (digits.front() == '+') digits.remove_prefix(1);
    std::uint16_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = static_cast<std::uint16_t>(n * 10 + (c - '0'));
    }
    return n;
}

std::optional<std::string_view> climate_loop(std::string_view collection) {
    const std::string key = ts::ascii_lower(ts::trim(collection));
    for (const auto& row : kClimateLoops)
        if (row.collection == key) return row.cue;
    return std::nullopt;
}

Ambience load(Bytes bytes) {
    return is_precompiled_chunk(bytes) ? run_compiled(bytes) : scan_text(bytes);
}

}  // namespace ks::sound::ambience
