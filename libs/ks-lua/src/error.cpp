// ScriptError: the fields live behind one pointer (errors are rare; results stay small).
// `location` reads the common message forms in a fixed order: "chunk:line:", the lexer's
// "at line N in file `x'", a "line N:" prefix against the first trace frame, then the first
// trace frame itself.
#include "ks/lua/error.hpp"

#include <fmt/format.h>

#include <charconv>

namespace ks::lua {

struct ScriptError::Data {
    std::string message;
    std::optional<SourcePosition> position;
    std::vector<TraceFrame> trace;
    std::optional<std::string> host_call;
    bool flag = false;
    int exit_code = 0;
    ScriptErrorKind kind = ScriptErrorKind::Runtime;
};

std::string_view kind_name(ScriptErrorKind kind) {
    switch (kind) {
        case ScriptErrorKind::Syntax:
            return "syntax error";
        case ScriptErrorKind::Runtime:
            return "run-time error";
        case ScriptErrorKind::Limit:
            return "memory error";
        case ScriptErrorKind::File:
            return "file error";
        case ScriptErrorKind::ErrorInError:
            return "error in error handling";
        case ScriptErrorKind::Exit:
            return "exit";
    }
    return "run-time error";
}

ScriptError::ScriptError(ScriptErrorKind kind, std::string message) : d_(std::make_unique<Data>()) {
    d_->kind = kind;
    d_->message = std::move(message);
}
ScriptError ScriptError::exit_request(int code) {
    ScriptError e(ScriptErrorKind::Exit, fmt::format("exit with code {}", code));
    e.d_->exit_code = code;
    return e;
}
ScriptError::ScriptError(const ScriptError& other) : d_(std::make_unique<Data>(*other.d_)) {}
ScriptError& ScriptError::operator=(const ScriptError& other) {
    if (this != &other) d_ = std::make_unique<Data>(*other.d_);
    return *this;
}
ScriptError::ScriptError(ScriptError&&) noexcept = default;
ScriptError& ScriptError::operator=(ScriptError&&) noexcept = default;
ScriptError::~ScriptError() = default;

const std::string& ScriptError::message() const {
    return d_->message;
}
ScriptErrorKind ScriptError::kind() const {
    return d_->kind;
}
const std::vector<TraceFrame>& ScriptError::trace() const {
    return d_->trace;
}
std::vector<TraceFrame>& ScriptError::trace() {
    return d_->trace;
}
const std::optional<SourcePosition>& ScriptError::position() const {
    return d_->position;
}
const std::optional<std::string>& ScriptError::host_call() const {
    return d_->host_call;
}
bool ScriptError::flag() const {
    return d_->flag;
}
int ScriptError::exit_code() const {
    return d_->exit_code;
}
void ScriptError::set_message(std::string message) {
    d_->message = std::move(message);
}
void ScriptError::set_kind(ScriptErrorKind kind) {
    d_->kind = kind;
}
void ScriptError::set_position(std::optional<SourcePosition> position) {
    d_->position = std::move(position);
}
void ScriptError::set_host_call(std::optional<std::string> name) {
    d_->host_call = std::move(name);
}
void ScriptError::set_flag(bool flag) {
    d_->flag = flag;
}

namespace {

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a run of digits at `at` as u32. Empty run: nullopt with len 0; too large: nullopt.
std::optional<std::uint32_t> read_u32(std::string_view s, std::size_t at, std::size_t& len) {
    len = 0;
    while (at + len < s.size() && is_ascii_digit(s[at + len])) ++len;
    if (len == 0) return std::nullopt;
    std::uint32_t v = 0;
    auto r = std::from_chars(s.data() + at, s.data() + at + len, v);
    if (r.ec != std::errc() || r.ptr != s.data() + at + len) return std::nullopt;
    return v;
}

std::string_view trim(std::string_view s) {
    auto ws = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<SourcePosition> colon_form(std::string_view m, bool& try_line_form_first_skip) {
    try_line_form_first_skip = false;
    auto colon = m.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::size_t len = 0;
    auto n = read_u32(m, colon + 1, len);
    if (len == 0) return std::nullopt;
    if (!n) {
        try_line_form_first_skip = true;  // digits that do not fit: skip the "at line" form
        return std::nullopt;
    }
    std::string_view file = m.substr(0, colon);
    while (!file.empty() && file.back() == '\'') file.remove_suffix(1);
    while (file.starts_with("file `")) file.remove_prefix(6);
    if (file.empty() || file.find(' ') != std::string_view::npos) return std::nullopt;
    return SourcePosition{std::string(file), *n};
}

std::optional<SourcePosition> at_line_form(std::string_view m) {
    auto at = m.rfind(" at line ");
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t len = 0;
    auto n = read_u32(m, at + 9, len);
    if (!n) return std::nullopt;
    std::string_view rest = m.substr(at + 9 + len);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\n' ||
                             rest.front() == '\r' || rest.front() == '\f' || rest.front() == '\v'))
        rest.remove_prefix(1);
    if (rest.size() <= 8 || !rest.starts_with("in file `")) return std::nullopt;
    std::string_view file = rest.substr(9);
    while (!file.empty() && file.back() == '\'') file.remove_suffix(1);
    if (file.empty()) return std::nullopt;
    return SourcePosition{std::string(file), *n};
}

}  // namespace

std::optional<SourcePosition> ScriptError::location() const {
    const std::string_view m = d_->message;
    bool skip_at_line = false;
    if (auto p = colon_form(m, skip_at_line)) return p;
    if (!skip_at_line) {
        if (auto p = at_line_form(m)) return p;
    }
    // A place the host gave the error (a host function names itself) comes before what the
    // call stack tells.
    if (d_->position) return d_->position;
    if (m.size() > 4 && m.starts_with("line ") && !d_->trace.empty()) {
        std::size_t len = 0;
        auto n = read_u32(m, 5, len);
        if (n && 5 + len < m.size() && m[5 + len] == ':') return SourcePosition{d_->trace.front().chunk, *n};
    }
    if (!d_->trace.empty()) return SourcePosition{d_->trace.front().chunk, d_->trace.front().line};
    return std::nullopt;
}

std::string TraceFrame::display() const {
    std::string_view c = trim(chunk);
    if (c.empty()) c = "?";
    if (line != 0) return fmt::format("{} at {}:{}", function, c, line);
    return fmt::format("{} at {}", function, c);
}

}  // namespace ks::lua
