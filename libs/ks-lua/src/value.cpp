// Value conversions, key equality and hashing, and the release of shared objects.
//
// Release: when a count reaches zero the object is destroyed at once, unless a destruction is
// already running on this thread; then it is queued and the outermost release drains the
// queue. Dropping a chain of a million nested tables therefore uses constant native stack.
#include <cmath>
#include <limits>

#include "ks/lua/numtext.hpp"
#include "ks/lua/table.hpp"
#include "ks/lua/value.hpp"

namespace ks::lua {

namespace detail {

namespace {
struct Pending {
    Tag tag;
    RcObject* object;
};
// Objects whose release was deferred while another destruction ran on this thread.
struct PendingList {
    std::vector<Pending> items;
    bool releasing = false;
    bool alive = true;
    ~PendingList() { alive = false; }
};
thread_local PendingList t_pending;

void destroy_now(Tag tag, RcObject* o) noexcept {
    switch (tag) {
        case Tag::String:
            LuaString::destroy(static_cast<LuaString*>(o));
            break;
        case Tag::Table:
            delete static_cast<Table*>(o);
            break;
        case Tag::Function:
            delete static_cast<NativeFunction*>(o);
            break;
        case Tag::UserData:
            delete static_cast<UserData*>(o);
            break;
        default:
            std::abort();
    }
}
}  // namespace

void dispose(Tag tag, RcObject* object) noexcept {
    PendingList& list = t_pending;
    if (!list.alive) {  // thread teardown: release at once
        destroy_now(tag, object);
        return;
    }
    if (list.releasing) {
        list.items.push_back({tag, object});
        return;
    }
    list.releasing = true;
    destroy_now(tag, object);
    while (!list.items.empty()) {
        Pending p = list.items.back();
        list.items.pop_back();
        destroy_now(p.tag, p.object);
    }
    list.releasing = false;
}

void refcount_overflow() noexcept {
    std::abort();
}

}  // namespace detail

namespace {

constexpr double kTwo63 = 9223372036854775808.0;

std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

// Float to integer when finite, integral and |x| <= 2^63, saturating at 2^63 - 1.
std::optional<std::int64_t> float_to_int(double x) {
    if (!std::isfinite(x) || std::floor(x) != x || std::fabs(x) > kTwo63) return std::nullopt;
    if (x >= kTwo63) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(x);
}

std::uint64_t hash_float(double d) {
    if (std::isnan(d)) return 0x7ff8dead7ff8deadULL;
    if (auto i = float_to_int(d)) d = static_cast<double>(*i);
    if (d == 0) d = 0;  // -0 and +0 alike
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return mix64(bits);
}

}  // namespace

std::string_view Value::tag_type_name(Tag tag) {
    switch (tag) {
        case Tag::Nil:
            return "nil";
        case Tag::Float:
        case Tag::Integer:
            return "number";
        case Tag::Boolean:
            return "boolean";
        case Tag::String:
            return "string";
        case Tag::Table:
            return "table";
        case Tag::Function:
            return "function";
        case Tag::UserData:
            return "userdata";
    }
    return "nil";
}

std::optional<double> Value::to_number() const {
    switch (tag_) {
        case Tag::Float:
            return u_.f;
        case Tag::Integer:
            return static_cast<double>(u_.i);
        case Tag::String:
            return num::parse_number_text(as_string()->view());
        default:
            return std::nullopt;
    }
}

std::optional<std::int64_t> Value::to_integer() const {
    switch (tag_) {
        case Tag::Integer:
            return u_.i;
        case Tag::Float:
            return float_to_int(u_.f);
        case Tag::String:
            if (auto d = num::parse_number_text(as_string()->view())) return float_to_int(*d);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<Rc<LuaString>> Value::to_text() const {
    switch (tag_) {
        case Tag::String:
            return string_ref();
        case Tag::Integer:
            return LuaString::make(num::format_integer(u_.i));
        case Tag::Float:
            return LuaString::make(num::format_float(u_.f, 16));
        default:
            return std::nullopt;
    }
}

std::string Value::display_text() const {
    switch (tag_) {
        case Tag::Nil:
            return "nil";
        case Tag::Float:
            return num::format_float(u_.f, 16);
        case Tag::Integer:
            return num::format_integer(u_.i);
        case Tag::Boolean:
            return b_ ? "true" : "false";
        case Tag::String:
            return as_string()->to_utf8_lossy();
        case Tag::Table:
            return "table";
        case Tag::Function:
            return "function";
        case Tag::UserData:
            return "userdata";
    }
    return "nil";
}

bool Value::key_eq(const Value& a, const Value& b) {
    switch (a.tag_) {
        case Tag::Nil:
            return b.tag_ == Tag::Nil;
        case Tag::Float:
            if (b.tag_ == Tag::Float) return a.u_.f == b.u_.f;
            if (b.tag_ == Tag::Integer) return a.u_.f == static_cast<double>(b.u_.i);
            return false;
        case Tag::Integer:
            if (b.tag_ == Tag::Integer) return a.u_.i == b.u_.i;
            if (b.tag_ == Tag::Float) return b.u_.f == static_cast<double>(a.u_.i);
            return false;
        case Tag::Boolean:
            return b.tag_ == Tag::Boolean && a.b_ == b.b_;
        case Tag::String: {
            if (b.tag_ != Tag::String) return false;
            if (a.u_.o == b.u_.o) return true;
            const LuaString* x = a.as_string();
            const LuaString* y = b.as_string();
            return x->size() == y->size() &&
                   (x->size() == 0 || std::memcmp(x->data(), y->data(), x->size()) == 0);
        }
        default:
            return a.tag_ == b.tag_ && a.u_.o == b.u_.o;
    }
}

std::uint64_t Value::key_hash() const {
    switch (tag_) {
        case Tag::Nil:
            return 0;
        case Tag::Float:
            return hash_float(u_.f);
        case Tag::Integer: {
            // hash_float of the converted value, without its checks: an integer's double is
            // integral, finite and never -0.
            const auto d = static_cast<double>(u_.i);
            std::uint64_t bits;
            std::memcpy(&bits, &d, 8);
            return mix64(bits);
        }
        case Tag::Boolean:
            return b_ ? 0x51ed270b27c3b3a5ULL : 0x2545f4914f6cdd1dULL;
        case Tag::String:
            return as_string()->hash();
        default:
            return mix64(reinterpret_cast<std::uintptr_t>(u_.o) ^ static_cast<std::uint64_t>(tag_));
    }
}

}  // namespace ks::lua
