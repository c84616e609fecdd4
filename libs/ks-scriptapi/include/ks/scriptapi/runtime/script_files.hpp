// Script files and the small host globals of the in-game state that deal with files, text and
// the process.
//
// Every script file goes through `run_script_file`: it reads the file through the runtime's
// mount, optionally replaces its bytes by a developer's working copy (KSSA_SOURCE_DIR, only for
// files the game data has), optionally prints a trace line (KSSA_TRACE), creates the CGds class
// tables the bytes mention, marks the file as the current source while it runs (nested files
// restore their caller's), runs it as a precompiled 4.0 chunk (first byte 27) or as source in
// the dialect its head selects, takes the state's print output into the messages, and records a
// failure once as a script fault. The switches are read anew for every file.
//
// Threads: the game's event-loop thread. No borrow of the runtime is held while a script runs.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "ks/lua/state.hpp"
#include "ks/scriptapi/runtime/runtime.hpp"

namespace ks::scriptapi {

// Absent (the game data has no such file), the chunk's values, or its error.
using FileRun = std::optional<lua::LuaResult<std::vector<lua::Value>>>;

FileRun run_script_file(const RuntimeHandle& runtime, lua::LuaState& state, std::string_view path);
// The steps after the read: the trace line, the class scan, the run as the current source, the
// print output and the fault. For bytes a host has at hand (a developer's file).
lua::LuaResult<std::vector<lua::Value>> run_script_bytes(const RuntimeHandle& runtime, lua::LuaState& state,
                                                         std::string_view path, std::string_view bytes);

// The game data's bytes of a file replaced by the same file under `folder` (parts matched
// without regard to ASCII case), when the whole path resolves and reads there.
std::optional<std::string> source_override(const std::string& folder, std::string_view path);

// Sets the host globals `globals`, `dofile`, `openfile`, `closefile` and `_ALERT`.
void register_file_globals(const RuntimeHandle& runtime, lua::LuaState& state);

// Keeps scripts away from the process: `exit` and the 5.0 `os.exit` become recorded no-ops made
// by `recorded_noop` (the script goes on), `getenv` and `os.getenv` answer nil. Run on a state
// before any chunk runs; every state that runs game scripts takes it.
void confine_process_access(lua::LuaState& state,
                            const std::function<lua::Value(std::string_view name)>& recorded_noop);

}  // namespace ks::scriptapi
