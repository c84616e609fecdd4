// Value: the one value type of the three script dialects, and the shared objects behind it.
//
// A Value is 16 bytes: a tag byte, a boolean byte and an 8-byte payload (float, integer or a
// pointer to a reference-counted object). Strings (LuaString), tables (Table), functions (any
// NativeFunction) and userdata (UserData) are shared by plain, non-atomic reference counts;
// `Rc<T>` is the owning pointer to one of them. When the last reference goes, the object is
// released through a per-thread queue, so that dropping a long chain of tables (t = {next = t})
// never recurses deeper than one level.
//
// Reference counts alone never free a cycle (a table stored in itself, `self.__index = self`, a
// closure kept in the table it captured). Tables and functions are therefore also linked into a
// per-thread list, and collect_cycles() (run when a state goes) frees the objects that only
// cycles among themselves keep alive.
//
// Threads: script objects belong to the thread that made them (the game thread); nothing here
// is safe to share between threads.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ks/lua/error.hpp"

namespace ks::lua {

class LuaState;
class Table;
class LuaString;
class NativeFunction;
class UserData;

// Value tags; the numbers are fixed.
enum class Tag : std::uint8_t {
    Nil = 0,
    Float = 1,
    Integer = 2,
    Boolean = 3,
    String = 4,
    Table = 5,
    Function = 6,
    UserData = 7,
};

// The header every shared object starts with.
struct RcObject {
    std::uint64_t refs = 0;
};

namespace detail {
// Destroys a shared object whose count reached zero (queued when a release is already running).
void dispose(Tag tag, RcObject* object) noexcept;
[[noreturn]] void refcount_overflow() noexcept;

// Membership of a table or a function in its thread's list of objects that can take part in
// reference cycles (see cycles.cpp). The scratch fields belong to the collector.
class CycleNode {
  public:
    CycleNode(const CycleNode& o) noexcept : CycleNode(o.kind_) {}
    CycleNode& operator=(const CycleNode&) noexcept { return *this; }

  protected:
    explicit CycleNode(Tag kind) noexcept;  // Tag::Table or Tag::Function
    ~CycleNode();

  private:
    friend struct CycleList;
    friend class CycleCollector;
    struct Sentinel {};
    explicit CycleNode(Sentinel) noexcept : prev_(this), next_(this), kind_(Tag::Nil) {}

    CycleNode* prev_;
    CycleNode* next_;
    std::uint32_t internal_refs_ = 0;
    Tag kind_;
    bool reachable_ = false;
};
inline void add_ref(RcObject* o) noexcept {
    if (++o->refs == 0) refcount_overflow();
}
inline void drop_ref(Tag tag, RcObject* o) noexcept {
    if (--o->refs == 0) dispose(tag, o);
}
// The tag of the values that hold objects of type T (any NativeFunction is a function).
template <typename T>
constexpr Tag tag_of() {
    if constexpr (std::is_same_v<T, LuaString>)
        return Tag::String;
    else if constexpr (std::is_same_v<T, Table>)
        return Tag::Table;
    else if constexpr (std::is_same_v<T, UserData>)
        return Tag::UserData;
    else
        return Tag::Function;
}
}  // namespace detail

class Value;

// Receives the values an object holds, for the cycle collector.
class RefVisitor {
  public:
    virtual void operator()(const Value& v) = 0;

  protected:
    ~RefVisitor() = default;
};

// The interface of the shared object behind every function value.
class NativeFunction : public RcObject, public detail::CycleNode {
  public:
    NativeFunction() noexcept : CycleNode(Tag::Function) {}
    virtual ~NativeFunction() = default;
    // Reports each value the function holds by a reference of its own (one call per
    // reference), for the cycle collector. A function that reports nothing (the default) keeps
    // whatever it holds alive and is never freed as part of a cycle.
    virtual void visit_refs(RefVisitor&) const {}
    // Drops the values that visit_refs reports: the collector's way to break a dead cycle.
    virtual void drop_refs() {}
    // Runs the function with the state and the arguments.
    virtual LuaResult<std::vector<Value>> call(LuaState& state, std::span<const Value> args) = 0;
    // Display name of the function.
    virtual std::string name() const = 0;
    // True for functions that take their arguments in the 5.x value forms.
    virtual bool flag() const = 0;
};

// Owning pointer to a shared script object. Copies share; the last drop releases.
template <typename T>
class Rc {
  public:
    Rc() = default;
    Rc(std::nullptr_t) {}
    // Takes one new reference to `p` (which may be fresh with count 0).
    explicit Rc(T* p) : p_(p) {
        if (p_) detail::add_ref(header());
    }
    template <typename U>
    requires std::is_base_of_v<T, U> Rc(const Rc<U>& o) : Rc(static_cast<T*>(o.get())) {}
    Rc(const Rc& o) : Rc(o.p_) {}
    Rc(Rc&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Rc& operator=(Rc o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Rc() {
        if (p_) detail::drop_ref(detail::tag_of<T>(), header());
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Gives up ownership without dropping the reference.
    T* release() { return std::exchange(p_, nullptr); }
    friend bool operator==(const Rc& a, const Rc& b) { return a.p_ == b.p_; }

  private:
    RcObject* header() const {
        if constexpr (detail::tag_of<T>() == Tag::Function) {
            return static_cast<RcObject*>(static_cast<NativeFunction*>(p_));
        } else {
            return static_cast<RcObject*>(p_);
        }
    }
    T* p_ = nullptr;
};

// The shared immutable byte string behind string values. Any bytes, zero bytes included; no
// encoding assumed. Strings are not interned: equal strings made apart are two objects that
// compare equal by bytes. The bytes live in the same allocation as the header, and the key
// hash is computed once on first use.
class LuaString : public RcObject {
  public:
    static Rc<LuaString> make(std::string_view bytes);
    static Rc<LuaString> make(std::span<const std::uint8_t> bytes) {
        return make(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    std::size_t size() const { return size_; }
    const char* data() const { return reinterpret_cast<const char*>(this + 1); }
    std::string_view view() const { return {data(), size_}; }
    std::span<const std::uint8_t> bytes() const {
        return {reinterpret_cast<const std::uint8_t*>(data()), size_};
    }
    // The bytes decoded as UTF-8 with each invalid sequence replaced by U+FFFD.
    std::string to_utf8_lossy() const;
    std::uint64_t hash() const {
        if (!hash_valid_) compute_hash();
        return hash_;
    }

    // Frees a string whose count reached zero (used by the release queue only).
    static void destroy(LuaString* s) noexcept;

  private:
    explicit LuaString(std::size_t n) : size_(n) {}
    void compute_hash() const;

    std::size_t size_;
    mutable std::uint64_t hash_ = 0;
    mutable bool hash_valid_ = false;
};
using LuaStringRef = Rc<LuaString>;

// Decodes bytes as UTF-8, replacing each invalid sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

class Value {
  public:
    Value() noexcept { u_.i = 0; }
    static Value nil() { return {}; }
    static Value number(double x) {
        Value v;
        v.tag_ = Tag::Float;
        v.u_.f = x;
        return v;
    }
    static Value integer(std::int64_t i) {
        Value v;
        v.tag_ = Tag::Integer;
        v.u_.i = i;
        return v;
    }
    static Value boolean(bool b) {
        Value v;
        v.tag_ = Tag::Boolean;
        v.b_ = b ? 1 : 0;
        return v;
    }
    static Value string(Rc<LuaString> s) { return from_object(Tag::String, s.release()); }
    static Value from_bytes(std::string_view bytes) { return string(LuaString::make(bytes)); }
    static Value table(Rc<Table> t);
    static Value function(Rc<NativeFunction> f);
    static Value userdata(Rc<UserData> u);

    Value(const Value& o) noexcept : tag_(o.tag_), b_(o.b_), u_(o.u_) {
        if (is_object()) detail::add_ref(u_.o);
    }
    Value(Value&& o) noexcept : tag_(o.tag_), b_(o.b_), u_(o.u_) { o.tag_ = Tag::Nil; }
    Value& operator=(const Value& o) noexcept {
        Value tmp(o);
        swap(tmp);
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        Value tmp(std::move(o));
        swap(tmp);
        return *this;
    }
    ~Value() {
        if (is_object()) detail::drop_ref(tag_, u_.o);
    }
    void swap(Value& o) noexcept {
        std::swap(tag_, o.tag_);
        std::swap(b_, o.b_);
        std::swap(u_, o.u_);
    }

    Tag tag() const { return tag_; }
    bool is_nil() const { return tag_ == Tag::Nil; }
    bool is_number() const { return tag_ == Tag::Float || tag_ == Tag::Integer; }
    bool is_object() const { return static_cast<std::uint8_t>(tag_) >= 4; }
    // Lua truth: everything but nil and false.
    bool truthy() const { return !(tag_ == Tag::Nil || (tag_ == Tag::Boolean && b_ == 0)); }

    // Raw payload access; the caller has checked the tag.
    double as_float() const { return u_.f; }
    std::int64_t as_integer() const { return u_.i; }
    bool as_boolean() const { return b_ != 0; }
    LuaString* as_string() const { return static_cast<LuaString*>(u_.o); }
    Table* as_table() const;
    NativeFunction* as_function() const;
    UserData* as_userdata() const;
    const void* identity() const { return u_.o; }
    Rc<LuaString> string_ref() const { return Rc<LuaString>(as_string()); }
    Rc<Table> table_ref() const;
    Rc<NativeFunction> function_ref() const;
    Rc<UserData> userdata_ref() const;

    // "nil", "number", "boolean", "string", "table", "function", "userdata".
    std::string_view type_name() const { return tag_type_name(tag_); }
    static std::string_view tag_type_name(Tag tag);

    // Conversions (they never change the value). See value.cpp for the rules.
    std::optional<double> to_number() const;
    std::optional<std::int64_t> to_integer() const;
    std::optional<Rc<LuaString>> to_text() const;  // 16 significant digits for floats
    std::string display_text() const;

    // Equality and hash of table keys; key-equal values hash alike.
    static bool key_eq(const Value& a, const Value& b);
    std::uint64_t key_hash() const;
    // Equality without tag methods or metamethods (same rule as key_eq).
    static bool raw_equal(const Value& a, const Value& b) { return key_eq(a, b); }

  private:
    static Value from_object(Tag tag, RcObject* o) {
        Value v;
        v.tag_ = tag;
        v.u_.o = o;  // takes over the reference
        return v;
    }
    Tag tag_ = Tag::Nil;
    std::uint8_t b_ = 0;
    union Payload {
        double f;
        std::int64_t i;
        RcObject* o;
    } u_;
};
static_assert(sizeof(Value) == 16);

// A Lua 4.0 library function: a name and a plain function.
class LibraryFunction40 final : public NativeFunction {
  public:
    using Fn = LuaResult<std::vector<Value>> (*)(LuaState&, std::span<const Value>);
    LibraryFunction40(std::string name, Fn fn) : name_(std::move(name)), fn_(fn) {}
    static Rc<NativeFunction> make(std::string name, Fn fn) {
        return Rc<NativeFunction>(new LibraryFunction40(std::move(name), fn));
    }
    LuaResult<std::vector<Value>> call(LuaState& state, std::span<const Value> args) override {
        return fn_(state, args);
    }
    std::string name() const override { return "function `" + name_ + "'"; }
    bool flag() const override { return false; }
    const std::string& plain_name() const { return name_; }

  private:
    std::string name_;
    Fn fn_;
};

// A Lua 5.0 / 5.5 library function: a callable body with whatever it captures.
class LibraryClosure final : public NativeFunction {
  public:
    using Body = std::function<LuaResult<std::vector<Value>>(LuaState&, std::span<const Value>)>;
    explicit LibraryClosure(Body body) : body_(std::move(body)) {}
    static Rc<NativeFunction> make(Body body) {
        return Rc<NativeFunction>(new LibraryClosure(std::move(body)));
    }
    LuaResult<std::vector<Value>> call(LuaState& state, std::span<const Value> args) override {
        return body_(state, args);
    }
    std::string name() const override { return "function"; }
    bool flag() const override { return true; }

  private:
    Body body_;
};

// A host object carried by a userdata. Hosts derive from it and recognise their own objects
// with dynamic_cast.
class HostObject {
  public:
    virtual ~HostObject() = default;
};

// The shared object behind a userdata value: an owned host object (may be empty) and a tag
// number that selects its tag-method table in the state.
class UserData final : public RcObject {
  public:
    UserData(std::unique_ptr<HostObject> host, std::uint64_t tag) : host_(std::move(host)), tag_(tag) {}
    static Rc<UserData> make(std::unique_ptr<HostObject> host, std::uint64_t tag) {
        return Rc<UserData>(new UserData(std::move(host), tag));
    }
    HostObject* host() const { return host_.get(); }
    std::uint64_t tag() const { return tag_; }
    void set_tag(std::uint64_t tag) { tag_ = tag; }

  private:
    std::unique_ptr<HostObject> host_;
    std::uint64_t tag_;
};

inline Value Value::function(Rc<NativeFunction> f) {
    return from_object(Tag::Function, f.release());
}
inline Value Value::userdata(Rc<UserData> u) {
    return from_object(Tag::UserData, u.release());
}
inline NativeFunction* Value::as_function() const {
    return static_cast<NativeFunction*>(u_.o);
}
inline UserData* Value::as_userdata() const {
    return static_cast<UserData*>(u_.o);
}
inline Rc<NativeFunction> Value::function_ref() const {
    return Rc<NativeFunction>(as_function());
}
inline Rc<UserData> Value::userdata_ref() const {
    return Rc<UserData>(as_userdata());
}

// Frees the tables and functions of this thread that nothing but reference cycles among
// themselves keeps alive, and returns how many it freed. An object counts as held from outside
// when its count exceeds the references that the tables and functions report, so values held
// by the host, by a running call or by a function that reports nothing stay alive with
// everything they reach.
std::size_t collect_cycles();
// The number of live tables and functions of this thread (for tests).
std::size_t live_cycle_nodes();

}  // namespace ks::lua

// Tables are part of the value model; their header completes Value's table accessors.
#include "ks/lua/table.hpp"
