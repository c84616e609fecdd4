// The cue names area of the sound library: the rules and tables that turn the game's events into
// cue names — the effect sound table (this header), the figure, combat and spell naming rules
// (cue_names.hpp), the interface cue table (ui_cue.hpp) — and the lobby's LAN port notice
// (lan_notice.hpp).
//
// The effect sound table: the effect and fight sounds (weapon hits, screams, spell hits, object
// noises) declared in the install's "script/DrwSound.lua" as one Lua table of named entries, each
// naming its sound files and how loud and how far it carries. The declaration is read as plain
// text without running it: after the words "local Data", the braced table body; inside it, entries
// written as a name, "=" and a braced body with a File field (quoted names, weights as numbers,
// ranges such as hit1-3) and optional Volume, FallOffMin, FallOffMax and Atmo fields. A precompiled
// chunk, or a text without such a table, gives an empty table. Malformed pieces are skipped at the
// smallest scope; the scan is bounded by a work budget proportional to the text's length.
//
// Plain values and pure functions: any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks::sound {

struct EffectCue {
    std::vector<std::string> files;  // declaration order, never empty; repeats are weights
    float volume = 1.0f;
    float fall_off_min = 15.0f;  // world units
    float fall_off_max = 100.0f;
    bool atmo = false;
    friend bool operator==(const EffectCue&, const EffectCue&) = default;
};

class EffectCueTable {
  public:
    // Lowers the name (ASCII) and looks it up exactly.
    const EffectCue* get(std::string_view name) const;
    // Stores under the lowered name, replacing an earlier entry.
    void insert(std::string_view name, EffectCue cue);

    const std::map<std::string, EffectCue>& cues() const { return cues_; }
    std::size_t size() const { return cues_.size(); }
    bool empty() const { return cues_.empty(); }

  private:
    std::map<std::string, EffectCue> cues_;
};

namespace drw_sound {

inline constexpr std::string_view kScriptPath = "script/DrwSound.lua";
inline constexpr std::size_t kMaxRepeat = 16;
inline constexpr std::size_t kMaxRangeNames = 32;

EffectCueTable parse(std::string_view text);
// One entry from the text between its braces.
std::optional<EffectCue> parse_entry(std::string_view body);
// "key", "=", then the longest run of "-", "." and digits read as a number.
std::optional<float> number_field(std::string_view body, std::string_view key);
// The text up to the brace matching an opening brace just before `text`.
std::optional<std::string_view> brace_body(std::string_view text);
// The names a quoted piece stands for: "hit1-3" gives hit1, hit2, hit3 (at most 32 names).
std::vector<std::string> expand_range(std::string_view piece);

// The loader's line for an empty table: "sound: script/DrwSound.lua gave no cues ({}): the effect
// and fight sounds are silent until the install's loose declarative copy is present", with "this
// copy is compiled" or "no cue table in it".
std::string empty_table_note(std::string_view file_bytes);

}  // namespace drw_sound
}  // namespace ks::sound
