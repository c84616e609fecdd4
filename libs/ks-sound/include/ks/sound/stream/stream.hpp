// The stream area of the sound library: the values and calls read from the install's music
// scripts ("script/sndtracks.lua", "script/sndtracktransitions.lua"), and the stream script
// reader that collects them from a text script without running it.
//
// The reader walks the text once and collects every statement written as a name directly followed
// by a table constructor (`SndAddTrack{ ... }`) with the named fields of that table, in text order.
// It resolves `if` chains by the two add-on conditions, walks function bodies where they are
// defined, and steps over every other statement. Malformed text never fails a read: only three
// limits do (text length, block nesting, parse steps), each with one "stream script: " line of
// kind limit; a failed read delivers no calls.
//
// The script-state path (a precompiled script run with recording host functions) hands the same
// builders the same form: a call name and a map of fields, converted from `ScriptArg` values.
//
// Everything here is a plain value or a pure function: any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ks/audio/error_report.hpp"

namespace ks::sound {

struct ScriptField;

// One argument value handed from a script state to the music builders; booleans arrive as the
// names "true" and "false".
struct ScriptArg {
    enum class Kind : std::uint8_t { Number, Text, Name, List, Map };

    static ScriptArg number_of(double x);
    static ScriptArg text_of(std::string text);
    static ScriptArg name_of(std::string name);
    static ScriptArg list_of(std::vector<ScriptArg> items);
    static ScriptArg map_of(std::vector<ScriptField> fields);

    Kind kind = Kind::Number;
    double number = 0;
    std::string text;              // Text and Name
    std::vector<ScriptArg> list;   // List
    std::vector<ScriptField> map;  // Map, in the order the table holds them
};

struct ScriptField {
    std::string name;
    ScriptArg value;
};

struct StreamTable;

// One value of a music script.
struct StreamValue {
    enum class Kind : std::uint8_t { Number, Text, Table, Call, Name };

    static StreamValue number_of(double x);
    static StreamValue text_of(std::string text);
    static StreamValue name_of(std::string name);
    static StreamValue table_of(StreamTable table);
    static StreamValue call_of(std::string name, std::vector<StreamValue> args);

    // A number as Number, a text as Text, a name as Name; a list as a Table holding only items
    // (none dropped), a map as a Table holding only fields (a later equal name wins).
    static StreamValue from_script(const ScriptArg& arg);

    bool is_number() const { return kind == Kind::Number; }
    bool is_text() const { return kind == Kind::Text; }
    bool is_table() const { return kind == Kind::Table; }
    bool is_call() const { return kind == Kind::Call; }
    // The table of a Table value (an empty one for every other kind).
    const StreamTable& table() const;

    Kind kind = Kind::Number;
    double number = 0;
    std::string text;                                 // Text, Name, and the name of a Call
    std::vector<StreamValue> args;                    // Call: at most 64
    std::shared_ptr<const StreamTable> shared_table;  // Table: never null for a Table value

    friend bool operator==(const StreamValue& a, const StreamValue& b);
};

// Field name -> value, in byte-wise order of the names.
using StreamFields = std::map<std::string, StreamValue>;

// One collected call statement: the name before the table and that table's fields.
struct StreamCall {
    std::string name;
    StreamFields fields;
    friend bool operator==(const StreamCall&, const StreamCall&) = default;
};

// The reading of one table constructor.
struct StreamTable {
    static constexpr std::size_t kMaxEntries = 64;  // items, calls (and arguments of a call)

    std::vector<StreamValue> items;  // positional entries
    std::vector<StreamCall> calls;   // entries written as a name directly followed by a table
    StreamFields fields;             // entries written as name = value

    // Append, or drop when the list already holds kMaxEntries.
    void push_item(StreamValue value);
    void push_call(StreamCall call);

    friend bool operator==(const StreamTable&, const StreamTable&) = default;
};

namespace stream_script {

inline constexpr std::size_t kMaxTextBytes = 4'194'304;
inline constexpr std::uint32_t kMaxNesting = 16;  // block levels below the top level
inline constexpr std::uint64_t kMaxSteps = 2'000'000;
inline constexpr std::uint32_t kMaxDepth = 16;  // value and table depth

// The calls of a text in text order. addon_installed and addon2_installed answer the script's
// conditions "SndAddonInstalled" and "SndAddon2Installed". Fails (limit) with
// "stream script: {} bytes exceeds the {} bound", "stream script: nesting over {}" or
// "stream script: over {} parse steps".
Result<std::vector<StreamCall>> read(std::string_view text, bool addon_installed, bool addon2_installed);

}  // namespace stream_script
}  // namespace ks::sound
