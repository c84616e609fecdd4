// The cue area of the sound library: which file of the mounted game data a named cue means, and
// how it is read and decoded (this header), and the cue resolver that the sound front and its
// worker threads ask for decoded audio by category and name (resolver.hpp).
//
// Cue file lookup: the retail game names its sounds by short cue names ("battle_hit_fist", a
// music track's file name, a dialogue line's id) and keeps them under its `sound` folder — WAV for
// effects, MP3 for music and speech, speech split into folders for the player character's two
// voices, messages and battle shouts. Beside an MP3 file the converted data may hold an Opus file
// of the same path and stem, which is then taken instead. A category and a name give an ordered
// list of candidate paths; the first that the index holds is read (at most 512 MiB) and decoded.
//
// Plain functions without state over a read-only `Vfs`: any thread that may read it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ks/assets/archive/vfs.hpp"
#include "ks/audio/decode/decode.hpp"
#include "ks/sound/mixer/mixer.hpp"

namespace ks::sound {

enum class SoundCategory : std::uint8_t {
    Sample = 0,
    Environment = 1,
    Ui = 2,
    Stream = 3,
    Speech = 4,
    SpeechPc = 5,
    SpeechMessage = 6,
};

// "sample", "environment", "ui", "stream", "speech", "speech_pc", "speech_message".
std::string_view category_name(SoundCategory category);
// The key text of cache keys and owner ids: the name, except speech_pc, which is
// "speech_pc_male" or, with speech_pc_female set, "speech_pc_female".
std::string_view category_key(SoundCategory category, bool speech_pc_female);
// The bus every 2D play of the category uses.
MixBus category_bus(SoundCategory category);

// A speech folder; it also fixes the category a lookup in it is reported under.
enum class SpeechFolder : std::uint8_t { Speech = 0, Female = 1, Male = 2, Messages = 3 };
std::string_view speech_folder_path(SpeechFolder folder);  // "sound/speech", ...
SoundCategory speech_folder_category(SpeechFolder folder);

// A candidate that the index holds.
struct CueLocation {
    std::optional<std::uint64_t> size;  // known for archive entries
    std::string location;               // what is read
    std::string name;                   // the cue name as passed
    std::optional<std::uint32_t> source;
    SoundCategory category = SoundCategory::Sample;
};

inline constexpr std::uint64_t kMaxCueBytes = 536'870'912;
inline constexpr std::size_t kMaxBattleSpeechStems = 65'536;

// The stems of the files directly inside "sound/speech/battle/".
using BattleSpeechSet = std::set<std::string, std::less<>>;

namespace cue {

// The lookup key of a name that keeps its extension: trimmed, the part after the last "/" or
// "\", trimmed again, A-Z lowered; none when empty.
std::optional<std::string> name_key(std::string_view name);
// The key cut at its last "." (not the first byte), trimmed and lowered again; none when empty.
// Sound\Battle_Hit_Fist.WAV gives battle_hit_fist, .wav gives .wav, a.b.wav gives a.b.
std::optional<std::string> stem(std::string_view name);

BattleSpeechSet battle_speech_set(const Vfs& vfs);

// The paths tried for a category and a name, in order (empty without a stem, or a key for ui).
std::vector<std::string> candidates(SoundCategory category, std::string_view name,
                                    const BattleSpeechSet& battle);
// "{folder}/{stem}.mp3", or nothing without a stem.
std::vector<std::string> speech_pc_candidates(SpeechFolder folder, std::string_view name);
// A path ending exactly in ".mp3" or ".MP3" with ".opus" in place of the ending.
std::optional<std::string> opus_variant(std::string_view path);

// The first candidate (its Opus variant first) that the index holds; each candidate is reported
// to the read audit under its own path. Fails (schema) "cue: {} has an empty {} name" without
// candidates, (io) "cue: no shipped file for {} '{}' (tried {})" when none is indexed.
Result<CueLocation> locate(const Vfs& vfs, SoundCategory category, std::string_view name,
                           std::span<const std::string> candidates);
Result<CueLocation> locate_speech_pc(const Vfs& vfs, SpeechFolder folder, std::string_view name);

// The located file's bytes: refused (limit) "cue: {} is {} bytes; the maximum is {}" when the
// index or the read shows more than kMaxCueBytes (a known size is refused before reading); a read
// failure gains "cue: read {}".
Result<ByteBuf> read(const Vfs& vfs, SoundCategory category, std::string_view name,
                     const BattleSpeechSet& battle);
// read, then decode (bounded by the clip limit: every cue becomes a clip); a decode failure gains
// "cue: {category} ('{name}')".
Result<audio::DecodedAudio> load(const Vfs& vfs, SoundCategory category, std::string_view name,
                                 const BattleSpeechSet& battle);

}  // namespace cue
}  // namespace ks::sound
