// Music and ambience scripts for tests and benchmarks, written from one description of their
// calls in both of the install's forms: as Lua text (what the stream script reader reads) and as
// a precompiled Lua 4.0 chunk that makes the same calls when run (through the chunk writer), so a
// test can show that both forms give the same result.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

struct ScriptEntry;

// A value written in a script: a number, a string, a table constructor, a call (its value is the
// call's first result), or a global variable read by name.
struct ScriptValue {
    enum class Kind { Number, String, Table, Call, Global };

    static ScriptValue num(double x);
    static ScriptValue str(std::string s);
    static ScriptValue table(std::vector<ScriptEntry> entries);
    static ScriptValue call(std::string function, std::vector<ScriptValue> args);
    static ScriptValue global(std::string name);

    Kind kind = Kind::Number;
    double number = 0;
    std::string text;                  // String, the function of a Call, the name of a Global
    std::vector<ScriptEntry> entries;  // Table, in written order
    std::vector<ScriptValue> args;     // Call
};

// One entry of a table constructor: positional when the key is empty.
struct ScriptEntry {
    std::string key;
    ScriptValue value;
};

// A statement `Function{...}` (or `Function()` without an argument). With an object it is
// `Object:Function(args...)`, with the object a global.
struct ScriptCall {
    ScriptCall(std::string fn, std::optional<ScriptValue> table = std::nullopt)
        : function(std::move(fn)), arg(std::move(table)) {}
    static ScriptCall method(std::string object, std::string fn, std::vector<ScriptValue> args) {
        ScriptCall c(std::move(fn));
        c.object = std::move(object);
        c.args = std::move(args);
        return c;
    }

    std::string function;
    std::optional<ScriptValue> arg;
    std::string object;             // for method calls
    std::vector<ScriptValue> args;  // method call arguments
};

// `Name{Key = value, value, ...}` lines; strings in double quotes with backslash escapes. Numbers
// are written in plain decimal (no exponent), as the stream reader reads them.
std::string script_text(const std::vector<ScriptCall>& calls);
// The same statements as a precompiled Lua 4.0 chunk: each call fetches its function, builds its
// table (list entries with SETLIST, named ones with one SETMAP each, so the table keeps the written
// order) and calls it for no results.
ByteVec script_chunk(const std::vector<ScriptCall>& calls, const std::string& chunk_source = "=script");

// A track script with the given number of track types and tracks (track i of type i mod types,
// file "music\\track_<i>.mp3"), map records and transitions between neighbouring tracks; a fixture
// for large-library tests and benchmarks.
std::vector<ScriptCall> music_script_calls(std::size_t types, std::size_t tracks, std::size_t maps);
std::vector<ScriptCall> transition_script_calls(std::size_t tracks);

}  // namespace ks::testsupport
