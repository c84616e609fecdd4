// ScriptError: the one error value of the script language.
//
// Every lexer, parser, loader, interpreter and library function returns its results or a
// ScriptError; nothing is thrown. The error keeps its fields behind one pointer so that a
// `LuaResult<Value>` stays small on the success path of the interpreters; errors are rare and
// may allocate. A ScriptError is a plain value (copyable, movable); it holds no script objects,
// so it may be handed to any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace ks::lua {

// The kind byte of an error; the numbers are fixed.
enum class ScriptErrorKind : std::uint8_t {
    Syntax = 0,        // compile errors (lexer and parsers)
    Runtime = 1,       // everything that goes wrong while running
    Limit = 2,         // step budget, memory budget, call depth: never caught by scripts
    File = 3,          // file errors
    ErrorInError = 4,  // error in error handling
    Exit = 5,          // the script called `exit`: it stops, and the host decides what follows
};

// "syntax error", "run-time error", "memory error", "file error", "error in error handling",
// "exit".
std::string_view kind_name(ScriptErrorKind kind);

// One line of an error's call-stack trace, innermost call first.
struct TraceFrame {
    std::string chunk;       // chunk name of the running function (bytes)
    std::string function;    // function name, or "function@" + the line where it was defined
    std::uint32_t line = 0;  // line being executed, 0 when unknown

    // "{function} at {chunk}:{line}", or "{function} at {chunk}" for line 0; an all-blank chunk
    // shows as "?".
    std::string display() const;
    friend bool operator==(const TraceFrame&, const TraceFrame&) = default;
};

// A source location for fault reports.
struct SourcePosition {
    std::string file;
    std::uint32_t line = 0;
    friend bool operator==(const SourcePosition&, const SourcePosition&) = default;
};

class ScriptError {
  public:
    ScriptError(ScriptErrorKind kind, std::string message);
    ScriptError(const ScriptError& other);
    ScriptError(ScriptError&&) noexcept;
    ScriptError& operator=(const ScriptError& other);
    ScriptError& operator=(ScriptError&&) noexcept;
    ~ScriptError();

    static ScriptError syntax(std::string message) { return {ScriptErrorKind::Syntax, std::move(message)}; }
    static ScriptError runtime(std::string message) { return {ScriptErrorKind::Runtime, std::move(message)}; }
    static ScriptError limit(std::string message) { return {ScriptErrorKind::Limit, std::move(message)}; }
    // The stop that the game dialect's `exit` asks for: the message "exit with code N" and the
    // code, for the host to act on. The script language never ends the process itself.
    static ScriptError exit_request(int code);
    // An ordinary (run-time) error with that message, no position and an empty trace.
    static ScriptError from_message(std::string message) { return runtime(std::move(message)); }

    const std::string& message() const;
    ScriptErrorKind kind() const;
    const std::vector<TraceFrame>& trace() const;
    std::vector<TraceFrame>& trace();
    // A place set by the host that raised the error (a host function sets its own name with
    // line 0); location() reads it after the message's own forms.
    const std::optional<SourcePosition>& position() const;
    const std::optional<std::string>& host_call() const;
    bool flag() const;
    // The code of an Exit error (0 for every other kind).
    int exit_code() const;
    // True for the errors that no protected call of a script catches: budget errors (Limit)
    // and Exit. They pass through pcall, xpcall and dostring to the host.
    bool uncatchable() const { return kind() == ScriptErrorKind::Limit || kind() == ScriptErrorKind::Exit; }

    void set_message(std::string message);
    void set_kind(ScriptErrorKind kind);
    void set_position(std::optional<SourcePosition> position);
    void set_host_call(std::optional<std::string> name);
    void set_flag(bool flag);

    // Where the error happened: read from the message's "chunk:line:" or "at line N in file `x'"
    // forms, else the position a host set, else from the first trace frame; none when nothing
    // tells.
    std::optional<SourcePosition> location() const;

  private:
    struct Data;
    std::unique_ptr<Data> d_;
};

template <typename T>
using LuaResult = tl::expected<T, ScriptError>;
using LuaUnexpected = tl::unexpected<ScriptError>;

inline LuaUnexpected fail(ScriptError e) {
    return LuaUnexpected(std::move(e));
}

}  // namespace ks::lua
