// The system area of the sound library: the sound front's set-up from the install. Today it
// holds the loading of the music scripts.
//
// Sound-script loading: the music comes from "script/sndtracks.lua" and
// "script/sndtracktransitions.lua". Each file is read in one of two ways. A precompiled Lua 4.0
// chunk runs in a fresh script state (the Lua 4.0 base library, the add-on flags, `ms` and one
// recording host function per music function); each call's table argument is converted into named
// `ScriptArg` fields and applied to the library. Any other file is text, decoded as UTF-8 with
// invalid sequences replaced, and read by the stream script reader without running anything.
// Both ways deliver a function name and the named fields of the call to the library.
//
// A run is bounded: the script state has a step budget (kSoundScriptStepBudget), and converting
// the values of one call counts against it too; a table is converted at most 16 tables deep (a
// deeper value converts to nothing, as in the stream reader), and at most 65,536 values of one
// call are converted, so a table that holds itself cannot run away. A run that fails keeps the
// calls it recorded and logs one line.
//
// Threads: the game thread, once per sound set-up, before the sound system is built.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ks/assets/archive/vfs.hpp"
#include "ks/lua/state.hpp"
#include "ks/sound/music/music.hpp"
#include "ks/sound/stream/stream.hpp"

namespace ks::sound::sound_scripts {

inline constexpr std::string_view kTracksPath = "script/sndtracks.lua";
inline constexpr std::string_view kTransitionsPath = "script/sndtracktransitions.lua";
inline constexpr std::uint32_t kMaxTableDepth = 16;
inline constexpr std::size_t kMaxConvertedValues = 65'536;

enum class ScriptKind : std::uint8_t { Tracks, Transitions };

// Reads both scripts and builds the library; the error of a read or of the stream reader.
Result<MusicLibrary> load(const Vfs& vfs, bool addon_installed, bool addon2_installed);
// The library from both scripts' bytes (tracks first), each run or read by its form.
Result<MusicLibrary> build(Bytes tracks, Bytes transitions, bool addon_installed, bool addon2_installed);
// Runs one script into the library and leaves it holding every call recorded; a failure logs
// "sound: {chunk}: {message} (the stream library keeps the calls it recorded)".
void run(MusicLibrary& library, Bytes bytes, bool addon_installed, bool addon2_installed, ScriptKind which);

// The named fields of a call's first argument, in table order: string keys read as Latin-1, values
// converted (pairs whose value converts to nothing are dropped); empty for a non-table. With a
// state, every converted value counts one step of its budget, and an exhausted budget is the
// error.
lua::LuaResult<std::vector<ScriptField>> named_fields(const lua::Value& first,
                                                      lua::LuaState* state = nullptr);
// One field value as a ScriptArg (a table here is the second level): numbers, booleans as names,
// strings as Latin-1 text, tables as Map (when any key is a string) or List (numbered entries
// sorted by number); nil, functions and userdata give none.
std::optional<ScriptArg> script_arg(const lua::Value& value);

}  // namespace ks::sound::sound_scripts
