// The Lua 5.5 tree interpreter: it walks the 5.x syntax tree directly, no bytecode.
//
// Locals live in frame slots that the parser assigned (see ast5.hpp): each call takes a
// frame from a per-thread value stack, a name node says whether it reads a slot, an upvalue of
// the running closure or the environment, and no name is looked up while the code runs. A slot
// that an inner function captures holds a shared cell instead of the value: the cell is made
// anew at each declaration (every loop iteration has its own), and a closure keeps the cells
// it captures (upvalues as shared cells). A block's locals end when it is left (their slots
// are cleared), as scopes closing would drop them.
//
// Blocks charge one step per statement, keep the current line of the top call frame, resolve
// goto against the labels of the block and close their to-be-closed values in
// reverse order on every way out; a block with neither labels nor to-be-closed locals (the
// parser marks it plain) runs on a short loop that only charges, marks the line and passes any
// other outcome on. Statement outcomes are small codes (normal, break, return, goto, error)
// returned in a register; return values, goto labels and the error travel in the function
// context.
//
// An operator expression over locals, upvalues, constants and fields may also carry a flat
// instruction form that the parser built (see FlatOp5): it runs on a small stack of operand
// addresses, and at the first case beyond the inline ones the tree is walked instead.
//
// A condition or a local's assignment whose operator takes two locals, upvalues or number
// constants runs the inline case directly too, without the tree walk.
//
// Elsewhere speed comes from the tree itself: constants and names are evaluated in place where an
// operator or index needs them; a call whose caller keeps one value (an operand, a single
// assignment) or none (a call statement) runs the callee so that a one-value return writes its
// value straight into the caller's place, with no result list; a fixed argument list of a few
// values sits in a buffer on the native stack and is moved into the callee's frame, longer
// argument lists and cells come from per-thread spares, not the heap. The step charge's common
// case is inline.
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <typeinfo>

#include "ks/lua/interp55.hpp"
#include "lib50.hpp"
#include "lib55.hpp"
#include "native_stack.hpp"

namespace ks::lua::interp55 {

namespace {

using native_stack::nesting_error;
using native_stack::stack_exhausted;
using native_stack::StackGuard;

// --- cells and frames ---------------------------------------------------------------------------

// A local that an inner function captures lives in a cell shared by the frame and every closure
// that captured it. Cells are made at each declaration (so every loop iteration has its own)
// and come from a per-thread free list (up to kSpareCells) rather than the heap.
struct Cell {
    std::uint64_t refs = 1;
    Value value;
};

constexpr std::size_t kSpareCells = 4096;
struct SpareCells {
    std::vector<void*> free;
    ~SpareCells() {
        for (void* p : free) ::operator delete(p);
    }
};
thread_local SpareCells t_spare_cells;

Cell* new_cell(Value v) {
    auto& spare = t_spare_cells.free;
    void* mem;
    if (spare.empty()) {
        mem = ::operator new(sizeof(Cell));
    } else {
        mem = spare.back();
        spare.pop_back();
    }
    return new (mem) Cell{1, std::move(v)};
}

void cell_release(Cell* c) noexcept {
    if (!c || --c->refs != 0) return;
    c->~Cell();
    auto& spare = t_spare_cells.free;
    if (spare.size() < kSpareCells) {
        spare.push_back(c);
    } else {
        ::operator delete(c);
    }
}

// The frames of running 5.5 functions: one value stack per thread, in segments that never
// move, so a frame's slots stay put while deeper calls push theirs. A frame is a run of values
// (the locals held in place) and a parallel run of cell pointers (null but for cell slots).
class SlotStack {
  public:
    struct Frame {
        Value* values = nullptr;
        Cell** cells = nullptr;
        std::size_t segment = 0, offset = 0;  // where the frame sits
        std::size_t previous = 0;             // the segment in use before it
    };

    [[gnu::always_inline]] Frame push(std::size_t n) {
        Frame f;
        f.previous = current_;
        // The common case, room in the current segment, stays inline.
        if (segments_.empty() || segments_[current_].top + n > segments_[current_].size) make_room(n);
        Segment& seg = segments_[current_];
        f.segment = current_;
        f.offset = seg.top;
        f.values = seg.values.get() + seg.top;
        f.cells = seg.cells.get() + seg.top;
        seg.top += n;
        return f;
    }

    // Makes the current segment one with room for n more values.
    [[gnu::noinline]] void make_room(std::size_t n) {
        if (segments_.empty()) segments_.push_back(make(std::max(n, kSegment)));
        if (segments_[current_].top + n > segments_[current_].size) {
            // Segments above the current one are empty: one too small is replaced.
            const std::size_t next = current_ + 1;
            if (next == segments_.size()) {
                segments_.push_back(make(std::max(n, kSegment)));
            } else if (segments_[next].size < n) {
                segments_[next] = make(n);
            }
            current_ = next;
        }
    }

    // Drops the frame's values and cells (the frame is the stack's top).
    void pop(const Frame& f) noexcept {
        Segment& seg = segments_[f.segment];
        for (std::size_t i = f.offset; i < seg.top; ++i) {
            Value().swap(seg.values[i]);
            cell_release(std::exchange(seg.cells[i], nullptr));
        }
        seg.top = f.offset;
        current_ = f.previous;
    }

  private:
    static constexpr std::size_t kSegment = 16384;
    struct Segment {
        std::unique_ptr<Value[]> values;
        std::unique_ptr<Cell*[]> cells;
        std::size_t size = 0, top = 0;
    };
    static Segment make(std::size_t n) {
        Segment s;
        s.values = std::make_unique<Value[]>(n);
        s.cells = std::make_unique<Cell*[]>(n);  // value-initialised: null
        s.size = n;
        return s;
    }
    std::vector<Segment> segments_;
    std::size_t current_ = 0;
};

thread_local SlotStack t_slots;

// A closure's upvalues: one reference to each captured cell.
class Upvalues {
  public:
    Upvalues() = default;
    explicit Upvalues(std::size_t n) : cells_(n, nullptr) {}
    Upvalues(Upvalues&&) noexcept = default;
    Upvalues& operator=(Upvalues&& o) noexcept {
        std::swap(cells_, o.cells_);
        return *this;
    }
    ~Upvalues() {
        for (Cell* c : cells_) cell_release(c);
    }
    Cell** data() { return cells_.data(); }
    Cell*& operator[](std::size_t i) { return cells_[i]; }

  private:
    std::vector<Cell*> cells_;
};

// --- function objects and contexts --------------------------------------------------------------

class LuaFunction55;

// The 5.5 functions of one state, so that their reference cycles (a local function that sees
// itself, a function stored in the environment it runs in) are broken when the state goes:
// the state's registry holds this object, and its destructor drops every live function's
// captured scope and environment. Functions unlink themselves when they die first.
class FunctionTracker final : public HostObject {
  public:
    ~FunctionTracker() override;
    void link(LuaFunction55* f);
    void unlink(LuaFunction55* f);

  private:
    LuaFunction55* head_ = nullptr;
};

// How a statement ended; an Error's error waits in the context (Ctx::error).
enum class Control : std::uint8_t { Normal, Break, Return, Goto, Error };

struct Ctx {
    Value* slots = nullptr;       // the frame: locals held in place
    Cell** cells = nullptr;       // the frame's cells (null but for declared cell slots)
    Cell* const* upvalues = nullptr;  // the running closure's
    const Proto5* proto = nullptr;
    FunctionTracker* tracker = nullptr;
    std::vector<Value> varargs;
    Table* env = nullptr;
    std::uint8_t dialect = kDialect55;
    std::vector<Value> ret;  // values of a return control
    Value ret1;              // the one value of a return when want_one took it
    bool want_one = false;   // the caller keeps only the first result
    bool ret1_set = false;
    const LuaString* label = nullptr;  // label of a goto control
    std::optional<ScriptError> error;  // that of an evaluation that answered false
};

class LuaFunction55 final : public NativeFunction {
  public:
    LuaFunction55(FunctionTracker* tracker, std::shared_ptr<const Proto5> proto, Rc<Table> env,
                  Upvalues upvalues, std::uint8_t dialect)
        : proto_(std::move(proto)),
          env_(std::move(env)),
          name_(proto_->name),
          upvalues_(std::move(upvalues)),
          dialect_(dialect),
          tracker_(tracker) {
        if (tracker_) tracker_->link(this);
    }
    ~LuaFunction55() override {
        if (tracker_) tracker_->unlink(this);
    }
    LuaResult<std::vector<Value>> call(LuaState& state, std::span<const Value> args) override;
    // A call whose caller keeps only the first result: the same run, but a one-value return
    // hands its value over without a result list, into `out`; a failure's error goes to
    // `error` (the caller's context), `out` untouched.
    // The arguments are moved into the callee's frame.
    bool call_into(LuaState& state, std::span<Value> args, Value& out, std::optional<ScriptError>& error);
    std::string name() const override {
        return "<lua function " + std::string(name_ ? name_->view() : std::string_view()) + ">";
    }
    bool flag() const override { return true; }

  private:
    friend class FunctionTracker;
    // The call's bookkeeping around a run of the body; `finish` takes the results from the
    // ended context (`returned`: the body ran a return statement). False, with the error in
    // `error`, when the call failed.
    template <typename Arg, typename Finish>
    bool invoke(LuaState& state, std::span<Arg> args, bool want_one, Finish finish,
                std::optional<ScriptError>& error);
    std::shared_ptr<const Proto5> proto_;
    Rc<Table> env_;
    Rc<LuaString> name_;
    Upvalues upvalues_;
    std::uint8_t dialect_;
    FunctionTracker* tracker_;
    LuaFunction55* prev_ = nullptr;
    LuaFunction55* next_ = nullptr;
};

void FunctionTracker::link(LuaFunction55* f) {
    f->next_ = head_;
    if (head_) head_->prev_ = f;
    head_ = f;
}

void FunctionTracker::unlink(LuaFunction55* f) {
    if (f->prev_)
        f->prev_->next_ = f->next_;
    else
        head_ = f->next_;
    if (f->next_) f->next_->prev_ = f->prev_;
    f->prev_ = f->next_ = nullptr;
}

FunctionTracker::~FunctionTracker() {
    while (LuaFunction55* f = head_) {
        unlink(f);
        f->tracker_ = nullptr;
        // Dropping these may release other functions, which then find themselves unlinked.
        Upvalues upvalues = std::move(f->upvalues_);
        Rc<Table> env = std::move(f->env_);
    }
}

FunctionTracker* tracker_of(LuaState& state) {
    static constexpr std::string_view kKey = "lua55.functions";
    Value v = state.registry()->raw_get(Value::from_bytes(kKey));
    if (v.tag() == Tag::UserData) {
        if (auto* t = dynamic_cast<FunctionTracker*>(v.as_userdata()->host())) return t;
    }
    auto owned = std::make_unique<FunctionTracker>();
    FunctionTracker* t = owned.get();
    // A registry that refuses the entry would drop the tracker at once: functions then go
    // untracked rather than point at it.
    if (!state.registry()->raw_set(Value::from_bytes(kKey),
                                   Value::userdata(UserData::make(std::move(owned), 0))))
        return nullptr;
    return t;
}

using Exec = Control;
using Eval = LuaResult<Value>;
using Multi = LuaResult<std::vector<Value>>;

std::uint32_t line32(std::uint64_t line) {
    return line > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(line);
}

void set_line(LuaState& state, std::uint64_t line) {
    if (!state.call_stack.empty()) state.call_stack.back().current_line = line32(line);
}

ScriptError add_line(ScriptError e, std::uint64_t line) {
    if (e.kind() == ScriptErrorKind::Runtime && !e.message().starts_with("line "))
        e.set_message(fmt::format("line {}: {}", line, e.message()));
    return e;
}

// Moves `v` into `out`; the old value of `out` goes to `v` and drops with it. The swap stays
// inline where an assignment's operator would be a call on the hottest paths.
[[gnu::always_inline]] inline void put(Value& out, Value&& v) {
    out.swap(v);
}

// --- forward declarations -----------------------------------------------------------------------

Eval eval(LuaState& state, Ctx& ctx, const Expr5& e);
bool ev(LuaState& state, Ctx& ctx, const Expr5& e, Value& out);
Multi eval_multi(LuaState& state, Ctx& ctx, const Expr5& e);
Multi eval_list(LuaState& state, Ctx& ctx, const std::vector<Expr5>& list);
Exec exec_block(LuaState& state, Ctx& ctx, const Block5& block, bool keep_locals = false);
inline bool operand(LuaState& state, Ctx& ctx, const Expr5& e, Value& out);

// Evaluations on the hot paths write their value into an out parameter and answer whether
// they succeeded; a failure's error waits in the context until a statement takes it.
[[gnu::noinline]] bool failed(Ctx& ctx, ScriptError e) {
    ctx.error.emplace(std::move(e));
    return false;
}
// A statement's failure: the error waits in the context.
[[gnu::noinline]] Control raise(Ctx& ctx, ScriptError e) {
    ctx.error.emplace(std::move(e));
    return Control::Error;
}
ScriptError take_error(Ctx& ctx) {
    ScriptError e = std::move(*ctx.error);
    ctx.error.reset();
    return e;
}
// A value or an error from a function with a result wrapper.
[[gnu::always_inline]] inline bool settle(Ctx& ctx, LuaResult<Value>&& r, Value& out) {
    if (!r) return failed(ctx, std::move(r.error()));
    put(out, std::move(*r));
    return true;
}

// A name that no local holds: the environment's field, else the global.
Value lookup_global(LuaState& state, const Ctx& ctx, const Rc<LuaString>& name) {
    Value key = Value::string(name);
    if (ctx.env) {
        Value v = ctx.env->raw_get(key);
        if (!v.is_nil()) return v;
    }
    return state.globals()->raw_get(key);
}

// The value of a local's slot: its cell's when it has one.
[[gnu::always_inline]] inline Value& slot_value(const Ctx& ctx, std::uint32_t slot) {
    Cell* c = ctx.cells[slot];
    return c ? c->value : ctx.slots[slot];
}

// Declares the local of a slot with its first value: a new cell for a slot that closures
// capture, else the value in place.
[[gnu::always_inline]] inline void declare(const Ctx& ctx, std::uint32_t slot, Value v) {
    if (ctx.proto->cell_slots[slot]) {
        cell_release(std::exchange(ctx.cells[slot], new_cell(std::move(v))));
    } else {
        put(ctx.slots[slot], std::move(v));
    }
}

// Ends the locals of slots [first, end): their values and cells drop now, as they would
// when their scope closes.
inline void clear_slots(const Ctx& ctx, std::uint32_t first, std::uint32_t end) {
    for (std::uint32_t i = first; i < end; ++i) {
        Value().swap(ctx.slots[i]);
        cell_release(std::exchange(ctx.cells[i], nullptr));
    }
}

[[gnu::always_inline]] inline Value& name_ref(const Ctx& ctx, const e5::Name& n) {
    return n.where == NameKind5::Local ? slot_value(ctx, n.index) : ctx.upvalues[n.index]->value;
}

[[gnu::always_inline]] inline Value lookup_name(LuaState& state, const Ctx& ctx, const e5::Name& n) {
    if (n.where != NameKind5::Global) return name_ref(ctx, n);
    return lookup_global(state, ctx, n.name);
}

// A closure of `proto` made by the running function: its upvalues taken from the frame's
// cells and the running closure's upvalues.
[[gnu::noinline]] Value make_closure(const Ctx& ctx, const std::shared_ptr<const Proto5>& proto) {
    Upvalues ups(proto->upvalues.size());
    for (std::size_t i = 0; i < proto->upvalues.size(); ++i) {
        const Upvalue5& u = proto->upvalues[i];
        Cell* c;
        if (u.from_frame) {
            // A captured local is declared before any closure can see it; a cell is made
            // all the same should the slot be empty.
            Cell*& slot = ctx.cells[u.index];
            if (!slot) slot = new_cell(std::move(ctx.slots[u.index]));
            c = slot;
        } else {
            c = ctx.upvalues[u.index];
        }
        ++c->refs;
        ups[i] = c;
    }
    return Value::function(
        Rc<NativeFunction>(new LuaFunction55(ctx.tracker, proto, Rc<Table>(ctx.env), std::move(ups), ctx.dialect)));
}

// --- value lists --------------------------------------------------------------------------------
//
// Argument lists live only for one call; their vectors go back to a per-thread list of spare
// ones, so a call in a loop does not allocate its arguments again.

constexpr std::size_t kSpareLists = 64;
thread_local std::vector<std::vector<Value>> t_spare_lists;

std::vector<Value> spare_list() {
    if (t_spare_lists.empty()) return {};
    std::vector<Value> v = std::move(t_spare_lists.back());
    t_spare_lists.pop_back();
    return v;
}

void recycle(std::vector<Value>&& v) {
    v.clear();
    if (t_spare_lists.size() < kSpareLists && v.capacity() > 0 && v.capacity() <= 64)
        t_spare_lists.push_back(std::move(v));
}

// The 5.5 function behind a value, when it is one (its calls may skip the result list).
LuaFunction55* as_lua_function(const Value& v) {
    if (v.tag() != Tag::Function) return nullptr;
    NativeFunction* f = v.as_function();
    // LuaFunction55 has internal linkage: its one type_info object is compared by address.
    return &typeid(*f) == &typeid(LuaFunction55) ? static_cast<LuaFunction55*>(f) : nullptr;
}

// Up to N values on the native stack, made (nil) only as they are needed: a call's inline
// arguments, the inner results of a flat form.
template <std::size_t N>
class StackValues {
public:
    StackValues() = default;
    StackValues(const StackValues&) = delete;
    StackValues& operator=(const StackValues&) = delete;
    ~StackValues() {
        for (std::size_t i = 0; i < used_; ++i) data()[i].~Value();
    }
    // One more value.
    Value& make() {
        Value* v = new (raw_ + used_ * sizeof(Value)) Value();
        ++used_;
        return *v;
    }
    // Values up to n; the first.
    Value* make(std::size_t n) {
        while (used_ < n) make();
        return data();
    }
    std::span<Value> span(std::size_t n) { return {data(), n}; }

private:
    Value* data() { return std::launder(reinterpret_cast<Value*>(raw_)); }
    alignas(Value) unsigned char raw_[sizeof(Value) * N];
    std::size_t used_ = 0;
};

// --- calls --------------------------------------------------------------------------------------

Multi call_at_line(LuaState& state, const Value& callee, std::vector<Value> args, std::uint64_t line,
                   const LuaString* plain_name) {
    set_line(state, line);
    if (callee.tag() == Tag::Function || get_metamethod(callee, "__call"))
        return call_value(state, callee, std::move(args));
    std::string msg = fmt::format("line {}: attempt to call a {} value", line, callee.type_name());
    if (plain_name) msg += fmt::format(" (global or local '{}')", plain_name->view());
    return fail(ScriptError::runtime(std::move(msg)));
}

// Arguments of a call that are a fixed list (no last call or vararg to expand) of at most
// kInlineArgs values are evaluated into a buffer on the native stack: no list at all.
constexpr std::size_t kInlineArgs = 4;

bool inline_args(const std::vector<Expr5>& args, std::size_t extra) {
    if (args.size() + extra > kInlineArgs) return false;
    if (args.empty()) return true;
    const auto k = args.back().kind();
    return k != Expr5::Kind::Vararg && k != Expr5::Kind::Call && k != Expr5::Kind::MethodCall;
}

// Evaluates a fixed argument list into out[0..], in order, as eval_list would.
bool eval_inline_args(LuaState& state, Ctx& ctx, const std::vector<Expr5>& args, Value* out) {
    if (!args.empty() && stack_exhausted()) return failed(ctx, nesting_error());
    for (std::size_t i = 0; i < args.size(); ++i)
        if (!operand(state, ctx, args[i], out[i])) return false;
    return true;
}

// A call whose first result alone is wanted, with its arguments in `args` (given up: moved
// into the call); the same steps as call_at_line.
bool call_first_at_line(LuaState& state, Ctx& ctx, const Value& f, std::span<Value> args,
                        std::uint64_t line, const LuaString* plain_name, Value& out) {
    if (LuaFunction55* lf = as_lua_function(f)) {
        set_line(state, line);
        return lf->call_into(state, args, out, ctx.error);  // the caller's value keeps f alive
    }
    std::vector<Value> list = spare_list();
    list.assign(std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
    auto r = call_at_line(state, f, std::move(list), line, plain_name);
    if (!r) return failed(ctx, std::move(r.error()));
    put(out, r->empty() ? Value() : std::move(r->front()));
    recycle(std::move(*r));
    return true;
}

// A call whose first result alone is wanted; the same steps as eval_call and call_at_line.
[[gnu::noinline]] bool eval_call_first(LuaState& state, Ctx& ctx, const e5::Call& c, Value& out) {
    Value f;
    if (!operand(state, ctx, *c.callee, f)) return false;
    const LuaString* plain =
        c.callee->kind() == Expr5::Kind::Name ? c.callee->as<e5::Name>().name.get() : nullptr;
    if (inline_args(c.args, 0)) {
        StackValues<kInlineArgs> buf;
        if (!eval_inline_args(state, ctx, c.args, buf.make(c.args.size()))) return false;
        return call_first_at_line(state, ctx, f, buf.span(c.args.size()), c.line, plain, out);
    }
    auto args = eval_list(state, ctx, c.args);
    if (!args) return failed(ctx, std::move(args.error()));
    const bool ok = call_first_at_line(state, ctx, f, *args, c.line, plain, out);
    recycle(std::move(*args));
    return ok;
}

Multi eval_call(LuaState& state, Ctx& ctx, const e5::Call& c) {
    auto f = eval(state, ctx, *c.callee);
    if (!f) return fail(std::move(f.error()));
    auto args = eval_list(state, ctx, c.args);
    if (!args) return fail(std::move(args.error()));
    const LuaString* plain =
        c.callee->kind() == Expr5::Kind::Name ? c.callee->as<e5::Name>().name.get() : nullptr;
    return call_at_line(state, *f, std::move(*args), c.line, plain);
}

// The method call's function and arguments (the object first), or an error.
LuaResult<Value> method_and_args(LuaState& state, Ctx& ctx, const e5::MethodCall& m,
                                 std::vector<Value>& args) {
    auto obj = eval(state, ctx, *m.object);
    if (!obj) return fail(std::move(obj.error()));
    set_line(state, m.line);
    auto f = index(state, *obj, Value::string(m.method));
    if (!f) return fail(std::move(f.error()));
    args = spare_list();
    args.reserve(m.args.size() + 1);
    args.push_back(std::move(*obj));
    for (std::size_t i = 0; i < m.args.size(); ++i) {
        const Expr5& a = m.args[i];
        const auto k = a.kind();
        if (i + 1 == m.args.size() &&
            (k == Expr5::Kind::Vararg || k == Expr5::Kind::Call || k == Expr5::Kind::MethodCall)) {
            auto rest = eval_multi(state, ctx, a);
            if (!rest) return fail(std::move(rest.error()));
            for (auto& v : *rest) args.push_back(std::move(v));
        } else {
            auto v = eval(state, ctx, a);
            if (!v) return fail(std::move(v.error()));
            args.push_back(std::move(*v));
        }
    }
    return f;
}

// A method call whose first result alone is wanted.
[[gnu::noinline]] bool eval_method_call_first(LuaState& state, Ctx& ctx, const e5::MethodCall& m, Value& out) {
    if (inline_args(m.args, 1)) {
        if (stack_exhausted()) return failed(ctx, nesting_error());
        StackValues<kInlineArgs> buf;
        Value* vals = buf.make(m.args.size() + 1);
        if (!operand(state, ctx, *m.object, vals[0])) return false;
        set_line(state, m.line);
        Value f;
        if (!settle(ctx, index(state, vals[0], Value::string(m.method)), f)) return false;
        if (!eval_inline_args(state, ctx, m.args, vals + 1)) return false;
        return call_first_at_line(state, ctx, f, buf.span(m.args.size() + 1), m.line, m.method.get(), out);
    }
    std::vector<Value> args;
    auto f = method_and_args(state, ctx, m, args);
    if (!f) return failed(ctx, std::move(f.error()));
    const bool ok = call_first_at_line(state, ctx, *f, args, m.line, m.method.get(), out);
    recycle(std::move(args));
    return ok;
}

Multi eval_method_call(LuaState& state, Ctx& ctx, const e5::MethodCall& m) {
    auto obj = eval(state, ctx, *m.object);
    if (!obj) return fail(std::move(obj.error()));
    set_line(state, m.line);
    auto f = index(state, *obj, Value::string(m.method));
    if (!f) return fail(std::move(f.error()));
    std::vector<Value> args;
    args.reserve(m.args.size() + 1);
    args.push_back(std::move(*obj));
    if (!m.args.empty()) {
        auto rest = eval_list(state, ctx, m.args);
        if (!rest) return fail(std::move(rest.error()));
        for (auto& v : *rest) args.push_back(std::move(v));
    }
    return call_at_line(state, *f, std::move(args), m.line, m.method.get());
}

// --- expressions --------------------------------------------------------------------------------

LuaResult<void> constructor_store(LuaState& state, Table& t, Value key, Value value) {
    auto added = t.raw_set(std::move(key), std::move(value));
    if (!added) return fail(std::move(added.error()));
    if (*added) return state.charge_memory(48);
    return {};
}

[[gnu::noinline]] Eval eval_table(LuaState& state, Ctx& ctx, const e5::Table& tc) {
    Rc<Table> t = Table::new_ref();
    std::int64_t counter = 1;
    for (std::size_t i = 0; i < tc.fields.size(); ++i) {
        const TableField5& f = tc.fields[i];
        if (f.kind == TableField5::Kind::Keyed) {
            auto k = eval(state, ctx, *f.key);
            if (!k) return fail(std::move(k.error()));
            auto v = eval(state, ctx, f.value);
            if (!v) return fail(std::move(v.error()));
            if (k->is_nil()) return fail(ScriptError::runtime("table index is nil"));
            if (auto r = constructor_store(state, *t, std::move(*k), std::move(*v)); !r)
                return fail(std::move(r.error()));
        } else if (i + 1 == tc.fields.size()) {
            auto vs = eval_multi(state, ctx, f.value);
            if (!vs) return fail(std::move(vs.error()));
            for (auto& v : *vs) {
                if (auto r = constructor_store(state, *t, Value::integer(counter++), std::move(v)); !r)
                    return fail(std::move(r.error()));
            }
        } else {
            auto v = eval(state, ctx, f.value);
            if (!v) return fail(std::move(v.error()));
            if (auto r = constructor_store(state, *t, Value::integer(counter++), std::move(*v)); !r)
                return fail(std::move(r.error()));
        }
    }
    return Value::table(std::move(t));
}

[[gnu::always_inline]] inline bool set(Value& out, Value&& v) {
    put(out, std::move(v));
    return true;
}

// The common cases of the arithmetic and comparison operators, without a call: true when
// `out` got the result.
[[gnu::always_inline]] inline bool fast_binary(BinOp5 op, const Value& a, const Value& b, Value& out) {
    if (a.tag() == Tag::Integer && b.tag() == Tag::Integer) {
        const std::int64_t x = a.as_integer(), y = b.as_integer();
        const auto ux = static_cast<std::uint64_t>(x), uy = static_cast<std::uint64_t>(y);
        switch (op) {
            case BinOp5::Add:
                return set(out, Value::integer(static_cast<std::int64_t>(ux + uy)));
            case BinOp5::Sub:
                return set(out, Value::integer(static_cast<std::int64_t>(ux - uy)));
            case BinOp5::Mul:
                return set(out, Value::integer(static_cast<std::int64_t>(ux * uy)));
            case BinOp5::Mod: {
                if (y <= 0) return false;  // zero and negative divisors take the full path
                const std::int64_t r = x % y;
                return set(out, Value::integer(r < 0 ? r + y : r));
            }
            case BinOp5::IDiv: {
                if (y <= 0) return false;
                const std::int64_t q = x / y;
                return set(out, Value::integer(x % y != 0 && x < 0 ? q - 1 : q));
            }
            case BinOp5::BAnd:
                return set(out, Value::integer(x & y));
            case BinOp5::BOr:
                return set(out, Value::integer(x | y));
            case BinOp5::BXor:
                return set(out, Value::integer(x ^ y));
            case BinOp5::Eq:
                return set(out, Value::boolean(x == y));
            case BinOp5::Ne:
                return set(out, Value::boolean(x != y));
            case BinOp5::Lt:
                return set(out, Value::boolean(x < y));
            case BinOp5::Le:
                return set(out, Value::boolean(x <= y));
            case BinOp5::Gt:
                return set(out, Value::boolean(x > y));
            case BinOp5::Ge:
                return set(out, Value::boolean(x >= y));
            default:
                return false;
        }
    }
    if (a.tag() == Tag::Float && b.tag() == Tag::Float) {
        const double x = a.as_float(), y = b.as_float();
        switch (op) {
            case BinOp5::Add:
                return set(out, Value::number(x + y));
            case BinOp5::Sub:
                return set(out, Value::number(x - y));
            case BinOp5::Mul:
                return set(out, Value::number(x * y));
            case BinOp5::Div:
                return set(out, Value::number(x / y));
            case BinOp5::Lt:
                return set(out, Value::boolean(x < y));
            case BinOp5::Le:
                return set(out, Value::boolean(x <= y));
            case BinOp5::Gt:
                return set(out, Value::boolean(x > y));
            case BinOp5::Ge:
                return set(out, Value::boolean(x >= y));
            default:
                return false;
        }
    }
    return false;
}

// The value of a leaf (a constant or a name) without a call of eval and its result wrapper;
// false for every other expression.
[[gnu::always_inline]] inline bool eval_leaf(LuaState& state, const Ctx& ctx,
                                             const Expr5& e, Value& out) {
    switch (e.kind()) {
        case Expr5::Kind::Integer:
            put(out, Value::integer(e.as<e5::Integer>().value));
            return true;
        case Expr5::Kind::Float:
            put(out, Value::number(e.as<e5::Float>().value));
            return true;
        case Expr5::Kind::String:
            put(out, Value::string(e.as<e5::String>().value));
            return true;
        case Expr5::Kind::Name:
            put(out, lookup_name(state, ctx, e.as<e5::Name>()));
            return true;
        default:
            return false;
    }
}

// An operand: a leaf in place, anything else through ev.
[[gnu::always_inline]] inline bool operand(LuaState& state, Ctx& ctx, const Expr5& e, Value& out) {
    if (eval_leaf(state, ctx, e, out)) return true;
    return ev(state, ctx, e, out);
}

bool binary_slow(LuaState& state, Ctx& ctx, const e5::Binary& b, Value l, Value r, Value& out);

// An operand that can be read without evaluating anything: a local or upvalue in place, or a
// number constant made in `tmp`; null for every other expression.
[[gnu::always_inline]] inline const Value* peek(const Ctx& ctx, const Expr5& e, Value& tmp) {
    switch (e.kind()) {
        case Expr5::Kind::Name: {
            const auto& n = *std::get_if<e5::Name>(&e.node);
            return n.where == NameKind5::Global ? nullptr : &name_ref(ctx, n);
        }
        case Expr5::Kind::Integer:
            put(tmp, Value::integer(std::get_if<e5::Integer>(&e.node)->value));
            return &tmp;
        case Expr5::Kind::Float:
            put(tmp, Value::number(std::get_if<e5::Float>(&e.node)->value));
            return &tmp;
        default:
            return nullptr;
    }
}

// An operand whose reading has no effects: a name or a number or string constant.
[[gnu::always_inline]] inline bool is_pure(const Expr5& e) {
    const auto k = e.kind();
    return k == Expr5::Kind::Name || k == Expr5::Kind::Integer || k == Expr5::Kind::Float ||
           k == Expr5::Kind::String;
}

// Two operands in order, `l` and `r` pointing at their values. When the right one has no
// effects the left one is read in place (a local's slot), else both are evaluated into the
// temporaries.
[[gnu::always_inline]] inline bool operands(LuaState& state, Ctx& ctx, const Expr5& left, const Expr5& right,
                                            Value& lt, Value& rt, const Value*& l, const Value*& r) {
    r = peek(ctx, right, rt);  // a slot's address or a number: read only after the left side
    if (r || is_pure(right)) {
        l = peek(ctx, left, lt);
        if (!l) {
            if (!operand(state, ctx, left, lt)) return false;
            l = &lt;
        }
        if (!r) {
            eval_leaf(state, ctx, right, rt);  // a global or a string: read after the left side
            r = &rt;
        }
        return true;
    }
    l = &lt;
    r = &rt;
    return operand(state, ctx, left, lt) && ev(state, ctx, right, rt);
}

bool eval_binary(LuaState& state, Ctx& ctx, const e5::Binary& b, Value& out) {
    if (b.op == BinOp5::And || b.op == BinOp5::Or) {
        if (!ev(state, ctx, *b.left, out)) return false;
        if ((b.op == BinOp5::And) != out.truthy()) return true;
        return ev(state, ctx, *b.right, out);
    }
    Value lt, rt;
    const Value* l;
    const Value* r;
    if (b.op != BinOp5::Concat && b.left->kind() == Expr5::Kind::Name &&
        b.left->as<e5::Name>().where == NameKind5::Local && !is_pure(*b.right)) {
        // A local on the left is read where the operator runs, after the right side (whose
        // metamethods or calls may assign it); a concatenation takes its operands in order.
        if (!ev(state, ctx, *b.right, rt)) return false;
        l = &slot_value(ctx, b.left->as<e5::Name>().index);
        r = &rt;
    } else if (!operands(state, ctx, *b.left, *b.right, lt, rt, l, r)) {
        return false;
    }
    if (fast_binary(b.op, *l, *r, out)) return true;
    return binary_slow(state, ctx, b, *l, *r, out);
}

// An operator beyond the inline cases (metamethods, strings, errors).
[[gnu::noinline]] bool binary_slow(LuaState& state, Ctx& ctx, const e5::Binary& b, Value l, Value r, Value& out) {
    set_line(state, b.line);
    auto v = binary_op(state, b.op, l, r, ctx.dialect);
    if (!v) return failed(ctx, add_line(std::move(v.error()), b.line));
    put(out, std::move(*v));
    return true;
}

// Operands read in place are copied first: a metamethod may change the locals they live in.
[[gnu::noinline]] bool index_slow(LuaState& state, Ctx& ctx, Value obj, Value key, Value& out) {
    return settle(ctx, index(state, obj, key), out);
}

[[gnu::noinline]] bool eval_unary(LuaState& state, Ctx& ctx, const e5::Unary& u, Value& out) {
    Value v;
    if (!ev(state, ctx, *u.operand, v)) return false;
    set_line(state, u.line);
    auto r = unary_op(state, u.op, v);
    if (!r) return failed(ctx, add_line(std::move(r.error()), u.line));
    put(out, std::move(*r));
    return true;
}

// Runs an operator expression's flat form (see FlatOp5): operands are addresses (a slot, an
// upvalue's cell, a constant in the instruction, an earlier result), and the last instruction
// writes `out`. False, with `out` untouched, at the first case beyond the inline ones: nothing
// read had an effect, so the caller evaluates the tree from the start.
[[gnu::noinline]] bool run_flat(const Ctx& ctx, const std::vector<e5::FlatOp5>& code, Value& out) {
    using K = e5::FlatOp5::Kind;
    const Value* operands[e5::kMaxFlatOperands];
    StackValues<e5::kMaxFlatResults> results;  // the inner instructions' results
    std::size_t sp = 0;
    const e5::FlatOp5* const last = &code.back();
    for (const e5::FlatOp5& op : code) {
        switch (op.kind) {
            case K::Local:
                operands[sp++] = &slot_value(ctx, op.index);
                break;
            case K::Upvalue:
                operands[sp++] = &ctx.upvalues[op.index]->value;
                break;
            case K::Constant:
                operands[sp++] = &op.constant;
                break;
            case K::Binary: {
                Value& dst = &op == last ? out : results.make();
                if (!fast_binary(op.op, *operands[sp - 2], *operands[sp - 1], dst)) return false;
                operands[--sp - 1] = &dst;
                break;
            }
            case K::BinaryLocal:
            case K::BinaryConstant: {
                const Value& right = op.kind == K::BinaryLocal ? slot_value(ctx, op.index) : op.constant;
                Value& dst = &op == last ? out : results.make();
                if (!fast_binary(op.op, *operands[sp - 1], right, dst)) return false;
                operands[sp - 1] = &dst;
                break;
            }
            case K::Index:
            case K::IndexConstant: {
                const bool carried = op.kind == K::IndexConstant;
                const Value& obj = *operands[sp - (carried ? 1 : 2)];
                if (obj.tag() != Tag::Table) return false;
                Value raw = obj.as_table()->raw_get(carried ? op.constant : *operands[sp - 1]);
                if (raw.is_nil()) return false;  // the metatable decides: the tree's way
                Value& dst = &op == last ? out : results.make();
                put(dst, std::move(raw));
                if (!carried) --sp;
                operands[sp - 1] = &dst;
                break;
            }
        }
    }
    return true;
}

// An operator expression whose operands are read in place and whose operator takes an inline
// case: its flat form, or one operator on two locals, upvalues or number constants. False,
// with `out` untouched, for anything else: nothing was evaluated, the tree's way follows.
[[gnu::always_inline]] inline bool quick_binary(const Ctx& ctx, const e5::Binary& b, Value& out) {
    if (!b.flat.empty()) return run_flat(ctx, b.flat, out);
    Value lt, rt;
    const Value* l = peek(ctx, *b.left, lt);
    if (!l) return false;
    const Value* r = peek(ctx, *b.right, rt);
    return r && fast_binary(b.op, *l, *r, out);
}

// A condition's value: an operator expression the quick way when it can be, else the tree's.
[[gnu::always_inline]] inline bool condition(LuaState& state, Ctx& ctx, const Expr5& e, Value& out) {
    if (e.kind() == Expr5::Kind::Binary && quick_binary(ctx, *std::get_if<e5::Binary>(&e.node), out)) return true;
    return ev(state, ctx, e, out);
}

bool ev(LuaState& state, Ctx& ctx, const Expr5& e, Value& out) {
    if (stack_exhausted()) return failed(ctx, nesting_error());
    switch (e.kind()) {
        case Expr5::Kind::Nil:
            put(out, Value());
            return true;
        case Expr5::Kind::True:
            put(out, Value::boolean(true));
            return true;
        case Expr5::Kind::False:
            put(out, Value::boolean(false));
            return true;
        case Expr5::Kind::Integer:
        case Expr5::Kind::Float:
        case Expr5::Kind::String:
        case Expr5::Kind::Name:
            return eval_leaf(state, ctx, e, out);
        case Expr5::Kind::Vararg:
            put(out, ctx.varargs.empty() ? Value() : Value(ctx.varargs.front()));
            return true;
        case Expr5::Kind::Index: {
            const auto& ix = e.as<e5::Index>();
            Value ot, kt;
            const Value* obj;
            const Value* key;
            if (!operands(state, ctx, *ix.table, *ix.key, ot, kt, obj, key)) return false;
            if (obj->tag() == Tag::Table) {  // raw hit first: no metatable involved
                Value raw = obj->as_table()->raw_get(*key);
                if (!raw.is_nil()) {
                    put(out, std::move(raw));
                    return true;
                }
            }
            return index_slow(state, ctx, *obj, *key, out);
        }
        case Expr5::Kind::Call:
            return eval_call_first(state, ctx, e.as<e5::Call>(), out);
        case Expr5::Kind::MethodCall:
            return eval_method_call_first(state, ctx, e.as<e5::MethodCall>(), out);
        case Expr5::Kind::Function:
            put(out, make_closure(ctx, e.as<e5::Function>().proto));
            return true;
        case Expr5::Kind::Binary: {
            const auto& b = e.as<e5::Binary>();
            if (quick_binary(ctx, b, out)) return true;
            return eval_binary(state, ctx, b, out);
        }
        case Expr5::Kind::Unary:
            return eval_unary(state, ctx, e.as<e5::Unary>(), out);
        case Expr5::Kind::Table:
            return settle(ctx, eval_table(state, ctx, e.as<e5::Table>()), out);
        case Expr5::Kind::Paren:
            return ev(state, ctx, *e.as<e5::Paren>().inner, out);
    }
    put(out, Value());
    return true;
}

Eval eval(LuaState& state, Ctx& ctx, const Expr5& e) {
    Value v;
    if (!ev(state, ctx, e, v)) return fail(take_error(ctx));
    return v;
}

Multi eval_multi(LuaState& state, Ctx& ctx, const Expr5& e) {
    switch (e.kind()) {
        case Expr5::Kind::Vararg:
            return ctx.varargs;
        case Expr5::Kind::Call:
            return eval_call(state, ctx, e.as<e5::Call>());
        case Expr5::Kind::MethodCall:
            return eval_method_call(state, ctx, e.as<e5::MethodCall>());
        default: {
            auto v = eval(state, ctx, e);
            if (!v) return fail(std::move(v.error()));
            std::vector<Value> out;
            out.push_back(std::move(*v));
            return out;
        }
    }
}

Multi eval_list(LuaState& state, Ctx& ctx, const std::vector<Expr5>& list) {
    if (list.empty()) return std::vector<Value>{};
    std::vector<Value> out = spare_list();
    out.reserve(list.size());
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        auto v = eval(state, ctx, list[i]);
        if (!v) return fail(std::move(v.error()));
        out.push_back(std::move(*v));
    }
    const Expr5& last = list.back();
    const auto k = last.kind();
    if (k == Expr5::Kind::Vararg || k == Expr5::Kind::Call || k == Expr5::Kind::MethodCall) {
        auto rest = eval_multi(state, ctx, last);
        if (!rest) return fail(std::move(rest.error()));
        if (out.empty()) return rest;
        for (auto& v : *rest) out.push_back(std::move(v));
    } else {
        auto v = eval(state, ctx, last);
        if (!v) return fail(std::move(v.error()));
        out.push_back(std::move(*v));
    }
    return out;
}

// --- statements ---------------------------------------------------------------------------------

Exec exec_stmt(LuaState& state, Ctx& ctx, const Stmt5& s, std::vector<Value>& tbc);


// The step budget's charge, as LuaState::charge_step makes it, with the common case inline:
// false, with the budget's error in the context, when the budget is spent.
[[gnu::noinline]] bool step_failed(LuaState& state, Ctx& ctx) {
    auto c = state.charge_step();
    if (c) return true;
    ctx.error.emplace(std::move(c.error()));
    return false;
}
[[gnu::always_inline]] inline bool charge(LuaState& state, Ctx& ctx) {
    if (state.step_count < state.step_budget) [[likely]] {
        ++state.step_count;
        return true;
    }
    return step_failed(state, ctx);
}

// One loop iteration's outcome: keep looping, stop normally, or pass a control/error on.
enum class Loop : std::uint8_t { Continue, Stop, Pass };
Loop loop_outcome(Exec r) {
    switch (r) {
        case Control::Normal:
            return Loop::Continue;
        case Control::Break:
            return Loop::Stop;
        default:
            return Loop::Pass;
    }
}

// The control variable of a for loop, declared anew for each iteration; a captured one
// reuses the previous iteration's cell when no closure kept it, which is not observable.
[[gnu::always_inline]] inline void set_for_var(const Ctx& ctx, std::uint32_t slot, Value v) {
    if (Cell* c = ctx.cells[slot]; c && c->refs == 1) {
        put(c->value, std::move(v));
        return;
    }
    declare(ctx, slot, std::move(v));
}

// Clears the loop's variables on every way out of the loop.
struct LoopVars {
    const Ctx& ctx;
    std::uint32_t first, end;
    ~LoopVars() { clear_slots(ctx, first, end); }
};

LuaResult<void> check_for_number(const Value& v, std::string_view what) {
    if (v.is_number()) return {};
    return fail(ScriptError::runtime(fmt::format("'for' {} must be a number", what)));
}

[[gnu::noinline]] Exec exec_numeric_for(LuaState& state, Ctx& ctx, const s5::NumericFor& f) {
    const LoopVars vars{ctx, f.slot, f.slot + 1};
    auto start = eval(state, ctx, f.start);
    if (!start) return raise(ctx, std::move(start.error()));
    auto limit = eval(state, ctx, f.limit);
    if (!limit) return raise(ctx, std::move(limit.error()));
    Value step = Value::integer(1);
    if (f.step) {
        auto st = eval(state, ctx, *f.step);
        if (!st) return raise(ctx, std::move(st.error()));
        step = std::move(*st);
    }
    if (auto c = check_for_number(*start, "initial value"); !c) return raise(ctx, std::move(c.error()));
    if (auto c = check_for_number(*limit, "limit"); !c) return raise(ctx, std::move(c.error()));
    if (auto c = check_for_number(step, "step"); !c) return raise(ctx, std::move(c.error()));

    if (start->tag() == Tag::Integer && step.tag() == Tag::Integer) {
        const std::int64_t i0 = start->as_integer(), st = step.as_integer();
        if (st == 0) return raise(ctx, ScriptError::runtime("'for' step is zero"));
        std::int64_t lim;
        if (limit->tag() == Tag::Integer) {
            lim = limit->as_integer();
        } else {
            const double l = st > 0 ? std::floor(limit->as_float()) : std::ceil(limit->as_float());
            if (std::isnan(l)) return Control::Normal;
            if (st > 0) {
                if (l <= -9.3e18) return Control::Normal;
                lim = l >= 9.3e18 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(l);
            } else {
                if (l >= 9.3e18) return Control::Normal;
                lim = l <= -9.3e18 ? std::numeric_limits<std::int64_t>::min() : static_cast<std::int64_t>(l);
            }
        }
        if (st > 0 ? i0 > lim : i0 < lim) return Control::Normal;
        // Iterations left after the first, computed once in unsigned arithmetic: no overflow.
        std::uint64_t remaining = st > 0
                                      ? (static_cast<std::uint64_t>(lim) - static_cast<std::uint64_t>(i0)) /
                                            static_cast<std::uint64_t>(st)
                                      : (static_cast<std::uint64_t>(i0) - static_cast<std::uint64_t>(lim)) /
                                            (static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(st));
        std::int64_t i = i0;
        for (;;) {
            if (!charge(state, ctx)) return Control::Error;
            set_for_var(ctx, f.slot, Value::integer(i));
            Exec r = exec_block(state, ctx, f.body);
            switch (loop_outcome(r)) {
                case Loop::Continue:
                    break;
                case Loop::Stop:
                    return Control::Normal;
                case Loop::Pass:
                    return r;
            }
            if (remaining-- == 0) return Control::Normal;
            i = static_cast<std::int64_t>(static_cast<std::uint64_t>(i) + static_cast<std::uint64_t>(st));
        }
    }
    const double l =
        limit->tag() == Tag::Integer ? static_cast<double>(limit->as_integer()) : limit->as_float();
    const double st = step.tag() == Tag::Integer ? static_cast<double>(step.as_integer()) : step.as_float();
    double x = start->tag() == Tag::Integer ? static_cast<double>(start->as_integer()) : start->as_float();
    if (st == 0) return raise(ctx, ScriptError::runtime("'for' step is zero"));
    while ((st > 0 && x <= l) || (st < 0 && x >= l)) {
        if (!charge(state, ctx)) return Control::Error;
        set_for_var(ctx, f.slot, Value::number(x));
        Exec r = exec_block(state, ctx, f.body);
        switch (loop_outcome(r)) {
            case Loop::Continue:
                break;
            case Loop::Stop:
                return Control::Normal;
            case Loop::Pass:
                return r;
        }
        x += st;
    }
    return Control::Normal;
}

[[gnu::noinline]] Exec exec_generic_for(LuaState& state, Ctx& ctx, const s5::GenericFor& g) {
    auto list = eval_list(state, ctx, g.exprs);
    if (!list) return raise(ctx, std::move(list.error()));
    std::vector<Value>& vs = *list;
    vs.resize(std::max<std::size_t>(vs.size(), 4));
    if (ctx.dialect == kDialect50 && vs[0].tag() == Tag::Table) {
        // Lua 5.0 walks a table given in place of an iterator with the function named "next".
        vs[1] = vs[0];
        vs[0] = lookup_global(state, ctx, LuaString::make("next"));
        vs[3] = Value();
    }
    const Value f = vs[0], s = vs[1], closing = vs[3];
    Value control = vs[2];
    Exec outcome = Control::Normal;
    const auto n = static_cast<std::uint32_t>(g.names.size());
    // The 5.5 `next` over a table: each step straight from the table, as the call would give it.
    const NativeFunction* fn = f.tag() == Tag::Function ? f.as_function() : nullptr;
    const bool walk = fn && typeid(*fn) == typeid(stdlib55::NextFunction) && s.tag() == Tag::Table;
    for (;;) {
        if (!charge(state, ctx)) {
            outcome = Control::Error;
            break;
        }
        if (walk) {
            Table::Next step = s.as_table()->next(&control);
            if (step.kind == Table::Next::Kind::End) break;
            if (step.kind == Table::Next::Kind::InvalidKey) {
                const Value pair[2] = {s, control};
                auto r = stdlib55::next_step(std::span<const Value>(pair, 2));  // its error
                outcome = r ? Control::Normal : raise(ctx, std::move(r.error()));
                break;
            }
            control = step.key;
            for (std::uint32_t i = 0; i < n; ++i)
                declare(ctx, g.first_slot + i,
                        i == 0 ? std::move(step.key) : i == 1 ? std::move(step.value) : Value());
            Exec b = exec_block(state, ctx, g.body);
            clear_slots(ctx, g.first_slot, g.first_slot + n);
            const Loop lo = loop_outcome(b);
            if (lo == Loop::Continue) continue;
            if (lo == Loop::Pass) outcome = std::move(b);
            break;
        }
        // A 5.x-form function (the common `next`) takes its two arguments in place; anything
        // else goes through call_value.
        const Value pair[2] = {s, control};
        auto r = f.tag() == Tag::Function && f.as_function()->flag()
                     ? f.as_function()->call(state, std::span<const Value>(pair, 2))
                     : call_value(state, f, {s, control});
        if (!r) {
            outcome = raise(ctx, std::move(r.error()));
            break;
        }
        if (r->empty() || r->front().is_nil()) break;
        control = r->front();
        for (std::uint32_t i = 0; i < n; ++i) declare(ctx, g.first_slot + i, i < r->size() ? std::move((*r)[i]) : Value());
        Exec b = exec_block(state, ctx, g.body);
        clear_slots(ctx, g.first_slot, g.first_slot + n);  // this iteration's variables end here
        const Loop lo = loop_outcome(b);
        if (lo == Loop::Continue) continue;
        if (lo == Loop::Pass) outcome = std::move(b);
        break;
    }
    if (closing.truthy()) {
        std::optional<std::string> msg;
        if (outcome == Control::Error) msg = ctx.error->message();
        if (auto c = close_value(state, closing, msg); !c) return raise(ctx, std::move(c.error()));
    }
    return outcome;
}

// Stores into a name: its local cell, else the global (and the environment's field when the
// environment has one of that name).
void assign_name(LuaState& state, const Ctx& ctx, const e5::Name& name, Value&& v) {
    if (name.where != NameKind5::Global) {
        put(name_ref(ctx, name), std::move(v));
        return;
    }
    Value key = Value::string(name.name);
    if (ctx.env && !ctx.env->raw_get(key).is_nil()) (void)ctx.env->raw_set(key, v);
    state.raw_set_global(key, std::move(v));
}

// One target, one value: the common assignment, without target and value lists. The order of
// evaluation is the general path's: the target's table and key, then the value.
Exec exec_assign_one(LuaState& state, Ctx& ctx, const Expr5& target, const Expr5& value) {
    if (target.kind() == Expr5::Kind::Name) {
        const auto& name = target.as<e5::Name>();
        // A local given a quick operator value: the operator writes the local itself.
        if (name.where != NameKind5::Global && value.kind() == Expr5::Kind::Binary &&
            quick_binary(ctx, *std::get_if<e5::Binary>(&value.node), name_ref(ctx, name)))
            return Control::Normal;
        Value v;
        if (!ev(state, ctx, value, v)) return Control::Error;
        assign_name(state, ctx, name, std::move(v));
        return Control::Normal;
    }
    const auto& ix = target.as<e5::Index>();
    Value ot, kt, v;
    const Value* obj;
    const Value* key;
    if (is_pure(value)) {
        // Nothing after the table and key has an effect: a local table or key is read in place.
        if (!operands(state, ctx, *ix.table, *ix.key, ot, kt, obj, key)) return Control::Error;
        eval_leaf(state, ctx, value, v);
    } else {
        if (!operand(state, ctx, *ix.table, ot) || !operand(state, ctx, *ix.key, kt) ||
            !operand(state, ctx, value, v))
            return Control::Error;
        obj = &ot;
        key = &kt;
    }
    if (obj->tag() == Tag::Table && !obj->as_table()->metatable() && !state.has_tag_methods()) {
        // What new_index comes to for a table without metatable while no tag method exists.
        auto added = obj->as_table()->raw_set(*key, std::move(v));
        if (!added) return raise(ctx, std::move(added.error()));
        if (*added) {
            if (auto c = state.charge_memory(48); !c) return raise(ctx, std::move(c.error()));
        }
        return Control::Normal;
    }
    if (auto r = new_index(state, *obj, *key, std::move(v)); !r) return raise(ctx, std::move(r.error()));
    return Control::Normal;
}

[[gnu::noinline]] Exec exec_assign_list(LuaState& state, Ctx& ctx, const s5::Assign& a);

[[gnu::always_inline]] inline Exec exec_assign(LuaState& state, Ctx& ctx, const s5::Assign& a) {
    if (a.targets.size() == 1 && a.values.size() == 1 &&
        (a.targets[0].kind() == Expr5::Kind::Name || a.targets[0].kind() == Expr5::Kind::Index))
        return exec_assign_one(state, ctx, a.targets[0], a.values[0]);
    return exec_assign_list(state, ctx, a);
}

// The general assignment: every target's table and key, then the values, stored last first.
Exec exec_assign_list(LuaState& state, Ctx& ctx, const s5::Assign& a) {
    struct Target {
        const e5::Name* name = nullptr;  // name target
        Value object, key;                // index target
    };
    std::vector<Target> targets;
    targets.reserve(a.targets.size());
    for (const Expr5& t : a.targets) {
        if (t.kind() == Expr5::Kind::Name) {
            targets.push_back(Target{&t.as<e5::Name>(), {}, {}});
        } else if (t.kind() == Expr5::Kind::Index) {
            const auto& ix = t.as<e5::Index>();
            auto obj = eval(state, ctx, *ix.table);
            if (!obj) return raise(ctx, std::move(obj.error()));
            auto key = eval(state, ctx, *ix.key);
            if (!key) return raise(ctx, std::move(key.error()));
            targets.push_back(Target{nullptr, std::move(*obj), std::move(*key)});
        } else {
            return raise(ctx, ScriptError::runtime("cannot assign to this expression"));
        }
    }
    auto values = eval_list(state, ctx, a.values);
    if (!values) return raise(ctx, std::move(values.error()));
    for (std::size_t i = targets.size(); i-- > 0;) {
        Value v = i < values->size() ? std::move((*values)[i]) : Value();
        Target& t = targets[i];
        if (t.name) {
            assign_name(state, ctx, *t.name, std::move(v));
        } else {
            if (auto r = new_index(state, t.object, std::move(t.key), std::move(v)); !r)
                return raise(ctx, std::move(r.error()));
        }
    }
    return Control::Normal;
}

[[gnu::noinline]] Exec exec_local(LuaState& state, Ctx& ctx, const s5::Local& l, std::vector<Value>& tbc) {
    if (l.decls.size() == 1 && l.values.size() <= 1 && l.decls[0].attrib != LocalAttrib5::Close) {
        // One name, at most one value: no value list.
        Value v;
        if (!l.values.empty() && !ev(state, ctx, l.values[0], v)) return Control::Error;
        declare(ctx, l.decls[0].slot, std::move(v));
        return Control::Normal;
    }
    std::vector<Value> values;
    if (!l.values.empty()) {
        auto vs = eval_list(state, ctx, l.values);
        if (!vs) return raise(ctx, std::move(vs.error()));
        values = std::move(*vs);
    }
    for (std::size_t i = 0; i < l.decls.size(); ++i) {
        Value v = i < values.size() ? std::move(values[i]) : Value();
        if (l.decls[i].attrib == LocalAttrib5::Close && v.truthy()) {
            if (!get_metamethod(v, "__close"))
                return raise(ctx, ScriptError::runtime(
                    fmt::format("variable '{}' got a non-closable value", l.decls[i].name->view())));
            tbc.push_back(v);
        }
        declare(ctx, l.decls[i].slot, std::move(v));
    }
    return Control::Normal;
}

Exec exec_stmt(LuaState& state, Ctx& ctx, const Stmt5& s, std::vector<Value>& tbc) {
    switch (s.kind()) {
        case Stmt5::Kind::ExprStat: {
            const Expr5& c = s.as<s5::ExprStat>().call;
            // The results are dropped: the one-value call path runs the same call without a
            // result list (and with its arguments on the native stack).
            Value dropped;
            if (c.kind() == Expr5::Kind::Call)
                return eval_call_first(state, ctx, c.as<e5::Call>(), dropped) ? Control::Normal : Control::Error;
            if (c.kind() == Expr5::Kind::MethodCall)
                return eval_method_call_first(state, ctx, c.as<e5::MethodCall>(), dropped) ? Control::Normal
                                                                                           : Control::Error;
            auto r = c.kind() == Expr5::Kind::MethodCall
                         ? eval_method_call(state, ctx, c.as<e5::MethodCall>())
                     : c.kind() == Expr5::Kind::Call ? eval_call(state, ctx, c.as<e5::Call>())
                                                     : eval_multi(state, ctx, c);
            if (!r) return raise(ctx, std::move(r.error()));
            recycle(std::move(*r));
            return Control::Normal;
        }
        case Stmt5::Kind::Assign:
            return exec_assign(state, ctx, s.as<s5::Assign>());
        case Stmt5::Kind::Local:
            return exec_local(state, ctx, s.as<s5::Local>(), tbc);
        case Stmt5::Kind::LocalFunction: {
            const auto& lf = s.as<s5::LocalFunction>();
            // Declared first, so that the function sees itself.
            declare(ctx, lf.slot, Value());
            Value f = make_closure(ctx, lf.proto);
            put(slot_value(ctx, lf.slot), std::move(f));
            return Control::Normal;
        }
        case Stmt5::Kind::Do:
            return exec_block(state, ctx, s.as<s5::Do>().body);
        case Stmt5::Kind::While: {
            const auto& w = s.as<s5::While>();
            for (;;) {
                if (!charge(state, ctx)) return Control::Error;
                Value cond;
                if (!condition(state, ctx, w.cond, cond)) return Control::Error;
                if (!cond.truthy()) return Control::Normal;
                Exec r = exec_block(state, ctx, w.body);
                switch (loop_outcome(r)) {
                    case Loop::Continue:
                        break;
                    case Loop::Stop:
                        return Control::Normal;
                    case Loop::Pass:
                        return r;
                }
            }
        }
        case Stmt5::Kind::Repeat: {
            const auto& rp = s.as<s5::Repeat>();
            for (;;) {
                if (!charge(state, ctx)) return Control::Error;
                // The body's locals stay for the condition and end with the iteration.
                const LoopVars locals{ctx, rp.body.first_slot, rp.body.end_slot};
                Exec r = exec_block(state, ctx, rp.body, true);
                switch (loop_outcome(r)) {
                    case Loop::Continue:
                        break;
                    case Loop::Stop:
                        return Control::Normal;
                    case Loop::Pass:
                        return r;
                }
                auto cond = eval(state, ctx, rp.cond);
                if (!cond) return raise(ctx, std::move(cond.error()));
                if (cond->truthy()) return Control::Normal;
            }
        }
        case Stmt5::Kind::If: {
            const auto& i = s.as<s5::If>();
            for (const auto& clause : i.clauses) {
                Value cond;
                if (!condition(state, ctx, clause.cond, cond)) return Control::Error;
                if (cond.truthy()) return exec_block(state, ctx, clause.body);
            }
            if (i.else_body) return exec_block(state, ctx, *i.else_body);
            return Control::Normal;
        }
        case Stmt5::Kind::NumericFor:
            return exec_numeric_for(state, ctx, s.as<s5::NumericFor>());
        case Stmt5::Kind::GenericFor:
            return exec_generic_for(state, ctx, s.as<s5::GenericFor>());
        case Stmt5::Kind::Return: {
            const auto& values = s.as<s5::Return>().values;
            if (ctx.want_one && values.size() == 1) {
                // The caller keeps one value: that of the expression (a call's first result).
                if (!ev(state, ctx, values[0], ctx.ret1)) return Control::Error;
                ctx.ret1_set = true;
                return Control::Return;
            }
            auto vs = eval_list(state, ctx, values);
            if (!vs) return raise(ctx, std::move(vs.error()));
            ctx.ret = std::move(*vs);
            return Control::Return;
        }
        case Stmt5::Kind::Break:
            return Control::Break;
        case Stmt5::Kind::Goto:
            ctx.label = s.as<s5::Goto>().label.get();
            return Control::Goto;
        case Stmt5::Kind::Label:
            return Control::Normal;
        case Stmt5::Kind::Global: {
            const auto& g = s.as<s5::Global>();
            if (g.values.empty()) return Control::Normal;
            auto vs = eval_list(state, ctx, g.values);
            if (!vs) return raise(ctx, std::move(vs.error()));
            for (std::size_t i = 0; i < g.names.size(); ++i)
                state.raw_set_global(Value::string(g.names[i]), i < vs->size() ? (*vs)[i] : Value());
            return Control::Normal;
        }
    }
    return Control::Normal;
}

// A block without labels and to-be-closed locals: each statement in turn, and any other
// outcome than normal (break, return, goto, error) passes on at once, as the general loop
// below would do with no label to find and nothing to close.
[[gnu::always_inline]] inline Exec exec_plain_block(LuaState& state, Ctx& ctx, const std::vector<Stmt5>& stmts) {
    static thread_local std::vector<Value> no_tbc;  // stays empty: a plain block declares nothing to close
    for (const Stmt5& s : stmts) {
        if (!charge(state, ctx)) return Control::Error;
        if (s.line != 0) set_line(state, s.line);
        Exec r = exec_stmt(state, ctx, s, no_tbc);
        if (r != Control::Normal) return r;
    }
    return Control::Normal;
}

// The first frame slot that the statements from `from` on declare (the block's end slot
// when they declare none).
std::uint32_t first_slot_from(const Block5& block, std::size_t from) {
    for (std::size_t k = from; k < block.stmts.size(); ++k) {
        const Stmt5& s = block.stmts[k];
        if (s.kind() == Stmt5::Kind::Local && !s.as<s5::Local>().decls.empty())
            return s.as<s5::Local>().decls.front().slot;
        if (s.kind() == Stmt5::Kind::LocalFunction) return s.as<s5::LocalFunction>().slot;
    }
    return block.end_slot;
}

[[gnu::noinline]] Exec exec_block_body(LuaState& state, Ctx& ctx, const Block5& block) {
    const std::vector<Stmt5>& stmts = block.stmts;
    std::vector<Value> tbc;
    Exec outcome = Control::Normal;
    std::size_t pc = 0;
    while (pc < stmts.size()) {
        if (!charge(state, ctx)) {
            outcome = Control::Error;
            break;
        }
        const Stmt5& s = stmts[pc];
        if (s.line != 0) set_line(state, s.line);
        if (s.kind() == Stmt5::Kind::Label) {
            ++pc;
            continue;
        }
        Exec r = exec_stmt(state, ctx, s, tbc);
        if (r == Control::Normal) {
            ++pc;
            continue;
        }
        if (r == Control::Goto) {
            const LuaString* target = ctx.label;
            std::optional<std::size_t> at;
            for (std::size_t k = 0; k < stmts.size(); ++k) {
                if (stmts[k].kind() == Stmt5::Kind::Label && stmts[k].as<s5::Label>().name.get() == target) {
                    at = k;
                    break;
                }
            }
            if (at) {
                // The locals declared after the label are out of scope there: they end now.
                if (*at < pc) clear_slots(ctx, first_slot_from(block, *at + 1), block.end_slot);
                pc = *at + 1;
                continue;
            }
        }
        outcome = std::move(r);
        break;
    }
    for (std::size_t i = tbc.size(); i-- > 0;) {
        std::optional<std::string> msg;
        if (outcome == Control::Error) msg = ctx.error->message();
        if (auto c = close_value(state, tbc[i], msg); !c) outcome = raise(ctx, std::move(c.error()));
    }
    return outcome;
}

// A block; its locals end on every way out (after its to-be-closed values closed), unless the
// caller keeps them (a repeat's condition sees them).
Exec exec_block(LuaState& state, Ctx& ctx, const Block5& block, bool keep_locals) {
    if (stack_exhausted()) return raise(ctx, nesting_error());
    Exec r = block.plain ? exec_plain_block(state, ctx, block.stmts) : exec_block_body(state, ctx, block);
    if (!keep_locals) clear_slots(ctx, block.first_slot, block.end_slot);
    return r;
}

// An argument for the callee's frame: moved from a list the caller gives up, else copied.
[[gnu::always_inline]] inline Value take_arg(std::span<Value> args, std::size_t i) {
    return std::move(args[i]);
}
[[gnu::always_inline]] inline Value take_arg(std::span<const Value> args, std::size_t i) {
    return args[i];
}

template <typename Arg, typename Finish>
bool LuaFunction55::invoke(LuaState& state, std::span<Arg> args, bool want_one, Finish finish,
                           std::optional<ScriptError>& error) {
    if (auto d = state.enter_call(); !d) {
        error.emplace(std::move(d.error()));
        return false;
    }
    StackGuard guard;
    state.call_stack.push_back(CallFrame{proto_->chunk_name, name_, line32(proto_->line), 0});
    const bool ok = [&]() -> bool {
        struct FrameGuard {
            SlotStack::Frame frame;
            explicit FrameGuard(std::size_t n) : frame(t_slots.push(n)) {}
            ~FrameGuard() { t_slots.pop(frame); }
        } frame(proto_->slot_count);
        Ctx ctx;
        ctx.slots = frame.frame.values;
        ctx.cells = frame.frame.cells;
        ctx.upvalues = upvalues_.data();
        ctx.proto = proto_.get();
        const auto& params = proto_->params;
        for (std::size_t i = 0; i < params.size(); ++i)
            declare(ctx, static_cast<std::uint32_t>(i), i < args.size() ? take_arg(args, i) : Value());
        ctx.want_one = want_one;
        ctx.tracker = tracker_;
        ctx.env = env_.get();
        ctx.dialect = dialect_;
        if (proto_->is_vararg && args.size() > params.size())
            ctx.varargs.assign(args.begin() + static_cast<std::ptrdiff_t>(params.size()), args.end());
        if (proto_->vararg_name) {
            const std::uint64_t n = ctx.varargs.size();
            const std::uint64_t bytes = (n + 1) > UINT64_MAX / 48 ? UINT64_MAX : (n + 1) * 48;
            if (auto c = state.charge_memory(bytes); !c) {
                error.emplace(std::move(c.error()));
                return false;
            }
            Rc<Table> t = Table::new_ref();
            const auto key = [&](std::uint64_t i) {
                return dialect_ == kDialect50 ? Value::number(static_cast<double>(i))
                                              : Value::integer(static_cast<std::int64_t>(i));
            };
            for (std::uint64_t i = 0; i < n; ++i) (void)t->raw_set(key(i + 1), ctx.varargs[i]);
            (void)t->raw_set(Value::from_bytes("n"), key(n));
            declare(ctx, proto_->vararg_slot, Value::table(std::move(t)));
        }
        switch (exec_block(state, ctx, proto_->body)) {
            case Control::Error:
                error = std::move(ctx.error);
                return false;
            case Control::Return:
                finish(ctx, true);
                return true;
            case Control::Goto:
                error.emplace(
                    ScriptError::runtime(fmt::format("no visible label '{}' for goto", ctx.label->view())));
                return false;
            default:
                finish(ctx, false);
                return true;
        }
    }();
    if (!ok && error->trace().empty()) error->trace() = state.trace_from_frames();
    state.call_stack.pop_back();
    state.leave_call();
    return ok;
}

LuaResult<std::vector<Value>> LuaFunction55::call(LuaState& state, std::span<const Value> args) {
    std::optional<ScriptError> error;
    std::vector<Value> out;
    const bool ok = invoke(
        state, args, false,
        [&out](Ctx& ctx, bool returned) {
            if (returned) out = std::move(ctx.ret);
        },
        error);
    if (!ok) return fail(std::move(*error));
    return out;
}

bool LuaFunction55::call_into(LuaState& state, std::span<Value> args, Value& out,
                              std::optional<ScriptError>& error) {
    return invoke(
        state, args, true,
        [&out](Ctx& ctx, bool returned) {
            if (!returned) {
                put(out, Value());
            } else if (ctx.ret1_set) {
                put(out, std::move(ctx.ret1));
            } else {
                put(out, first_result(std::move(ctx.ret)));
            }
        },
        error);
}

}  // namespace

Value make_function(LuaState& state, std::shared_ptr<const Proto5> proto, Rc<Table> env,
                    std::uint8_t dialect) {
    // A chunk's main function captures nothing; any other function node gets fresh (nil) cells
    // for the locals it would have captured.
    Upvalues ups(proto->upvalues.size());
    for (std::size_t i = 0; i < proto->upvalues.size(); ++i) ups[i] = new_cell(Value());
    return Value::function(Rc<NativeFunction>(
        new LuaFunction55(tracker_of(state), std::move(proto), std::move(env), std::move(ups), dialect)));
}

LuaResult<std::vector<Value>> run_chunk(LuaState& state, std::shared_ptr<const Proto5> chunk,
                                        std::uint8_t dialect) {
    Rc<Table> env = dialect == kDialect50 ? stdlib50::environment(state) : stdlib55::environment(state);
    Value f = make_function(state, std::move(chunk), std::move(env), dialect);
    return call_value(state, f, {});
}

LuaResult<std::vector<Value>> call(LuaState& state, const Value& function, std::vector<Value> args) {
    return call_value(state, function, std::move(args));
}

}  // namespace ks::lua::interp55
