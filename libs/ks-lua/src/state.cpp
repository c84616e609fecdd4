// LuaState: globals and registry tables, tag-method tables per tag number, the call stack and
// the three budgets. Every budget check is one comparison and one addition and never
// allocates on the success path.
#include <fmt/format.h>

#include <cstdlib>
#include <cstring>

#include "ks/lua/state.hpp"

namespace ks::lua {

LuaState::LuaState() : globals_(Table::new_ref()), registry_(Table::new_ref()) {
    event_names_.reserve(kEventNames.size());
    for (auto name : kEventNames) event_names_.push_back(Value::from_bytes(name));
}

LuaState::~LuaState() {
    // The state's own references go first; then whatever only cycles keep alive (a table stored
    // in itself, a closure in the table it captured) is freed. Values the host still holds stay
    // alive with everything they reach.
    tag_methods_.clear();
    event_names_.clear();
    globals_ = nullptr;
    registry_ = nullptr;
    call_stack.clear();
    while (collect_cycles() > 0) {
    }
}

std::optional<std::string> LuaState::read_env(std::string_view name) const {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (env_lookup) return env_lookup(name);
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

Value LuaState::get_global(std::string_view name) const {
    return globals_->raw_get(Value::from_bytes(name));
}

void LuaState::set_global(std::string_view name, Value value) {
    (void)globals_->raw_set(Value::from_bytes(name), std::move(value));
}

Value LuaState::raw_get_global(const Value& key) const {
    return globals_->raw_get(key);
}

void LuaState::raw_set_global(const Value& key, Value value) {
    if (key.is_nil()) return;
    (void)globals_->raw_set(key, std::move(value));
}

void LuaState::register_function(std::string_view name, LibraryFunction40::Fn fn) {
    set_global(name, Value::function(LibraryFunction40::make(std::string(name), fn)));
}

Rc<Table> LuaState::tag_method_table(std::uint64_t tag) {
    auto& slot = tag_methods_[tag];
    if (!slot) slot = Table::new_ref();
    return slot;
}

std::optional<Value> LuaState::tag_method(std::uint64_t tag, std::size_t event) const {
    if (event >= kEventNames.size() || tag_methods_.empty()) return std::nullopt;
    auto it = tag_methods_.find(tag);
    if (it == tag_methods_.end()) return std::nullopt;
    Value v = it->second->raw_get(event_names_[event]);
    if (v.is_nil()) return std::nullopt;
    return v;
}

LuaResult<void> LuaState::memory_budget_exhausted() const {
    return fail(ScriptError::limit(fmt::format("memory budget of {} bytes exhausted", memory_budget)));
}

LuaResult<void> LuaState::step_budget_exhausted() const {
    return fail(ScriptError::limit(fmt::format("step budget of {} statements exhausted", step_budget)));
}

LuaResult<void> LuaState::call_depth_exhausted() const {
    return fail(ScriptError::limit(fmt::format("stack overflow (call depth {})", kMaxCallDepth)));
}

std::vector<TraceFrame> LuaState::trace_from_frames() const {
    std::vector<TraceFrame> out;
    out.reserve(call_stack.size());
    for (auto it = call_stack.rbegin(); it != call_stack.rend(); ++it) out.push_back(it->to_trace_frame());
    return out;
}

LuaResult<std::vector<Value>> LuaState::call_function(const Value& function, std::vector<Value> args) {
    LuaResult<std::vector<Value>> r = [&]() -> LuaResult<std::vector<Value>> {
        if (function.tag() == Tag::Function) {
            Rc<NativeFunction> f = function.function_ref();  // keeps it alive during the call
            return f->call(*this, args);
        }
        return fail(ScriptError::runtime(fmt::format("attempt to call a {} value", function.type_name())));
    }();
    if (!r && r.error().trace().empty() && !call_stack.empty()) r.error().trace() = trace_from_frames();
    return r;
}

std::uint64_t LuaState::random_step() {
    std::uint64_t x = random_state == 0 ? 0x9e3779b97f4a7c15ULL : random_state;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    random_state = x;
    return x;
}

double LuaState::random_unit() {
    return static_cast<double>(random_step() >> 11) * 0x1.0p-53;
}

void LuaState::random_seed(double seed) {
    std::uint64_t bits;
    std::memcpy(&bits, &seed, 8);
    random_state = bits ^ 0x9e3779b97f4a7c15ULL;
}

namespace {
bool is_unicode_space_byte(unsigned char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// Trims ASCII white space and the UTF-8 forms of the other Unicode white-space characters.
std::string_view trim_unicode(std::string_view s) {
    auto space_prefix = [](std::string_view t) -> std::size_t {
        if (t.empty()) return 0;
        if (is_unicode_space_byte(static_cast<unsigned char>(t[0]))) return 1;
        static constexpr std::string_view kSpaces[] = {
            "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
            "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
            "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
            "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
        for (auto sp : kSpaces)
            if (t.starts_with(sp)) return sp.size();
        return 0;
    };
    auto space_suffix = [](std::string_view t) -> std::size_t {
        if (t.empty()) return 0;
        if (is_unicode_space_byte(static_cast<unsigned char>(t.back()))) return 1;
        static constexpr std::string_view kSpaces[] = {
            "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
            "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
            "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
            "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
        for (auto sp : kSpaces)
            if (t.ends_with(sp)) return sp.size();
        return 0;
    };
    while (auto n = space_prefix(s)) s.remove_prefix(n);
    while (auto n = space_suffix(s)) s.remove_suffix(n);
    return s;
}
}  // namespace

TraceFrame CallFrame::to_trace_frame() const {
    std::string_view c = chunk ? trim_unicode(chunk->view()) : std::string_view();
    if (c.starts_with("@")) c.remove_prefix(1);
    if (c.size() >= 6 && c.starts_with("file `")) c.remove_prefix(6);
    if (!c.empty() && c.back() == '\'') c.remove_suffix(1);
    TraceFrame f;
    f.chunk = std::string(c);
    f.function = name ? std::string(name->view()) : fmt::format("function@{}", line_defined);
    f.line = current_line;
    return f;
}

}  // namespace ks::lua
