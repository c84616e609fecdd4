// The Lua 5.0 register machine.
//
// Strategy: each call owns a register window allocated once, the declared stack size plus 1024
// spare registers, so no handler ever grows it; operands past the window read nil and writes
// there are dropped. A register that a closure has captured is "open": its value lives in an
// upvalue cell kept in an ordered map from register index to cell, and every register access
// looks there first, so the running function and its closures see one variable. CLOSE (and the
// end of the call) detaches cells from a register index upward; the closures keep them.
//
// The run loop charges one step per instruction, keeps the current line of the top call frame
// from the function's line info, and dispatches on the 6-bit opcode. Operands that the loader
// does not check (registers, constants, upvalues, jump targets, unknown opcodes) are checked
// here as each instruction runs. Values are handled by the metamethod-aware operations of the
// 5.x tree interpreter with dialect byte 1, so numbers print with 14 digits as 5.0 source does.
#include "ks/lua/exec50.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "ks/lua/interp55.hpp"
#include "ks/lua/numtext.hpp"
#include "ks/lua/ops.hpp"
#include "ks/lua/table.hpp"

namespace ks::lua {

namespace {

enum Op50 : std::uint8_t {
    MOVE,
    LOADK,
    LOADBOOL,
    LOADNIL,
    GETUPVAL,
    GETGLOBAL,
    GETTABLE,
    SETGLOBAL,
    SETUPVAL,
    SETTABLE,
    NEWTABLE,
    SELF,
    ADD,
    SUB,
    MUL,
    DIV,
    POW,
    UNM,
    NOT,
    CONCAT,
    JMP,
    EQ,
    LT,
    LE,
    TEST,
    CALL,
    TAILCALL,
    RETURN,
    FORLOOP,
    TFORLOOP,
    TFORPREP,
    SETLIST,
    SETLISTO,
    CLOSE,
    CLOSURE,
    kLastOp = CLOSURE,
};

// The shared binary operation of each arithmetic opcode, ADD to POW in order.
constexpr BinOp5 kArithOps[] = {BinOp5::Add, BinOp5::Sub, BinOp5::Mul, BinOp5::Div, BinOp5::Pow};

constexpr std::size_t kSpareRegisters = 1024;
constexpr std::uint32_t kFirstConstantOperand = 250;
constexpr std::uint32_t kFieldsPerFlush = 32;
constexpr std::int64_t kBiasSbx = 131071;
constexpr std::uint64_t kEntryBytes = 48;

ScriptError runtime(std::string message) {
    return ScriptError::runtime(std::move(message));
}

std::uint64_t entry_bytes(std::uint64_t n) {
    return n > UINT64_MAX / kEntryBytes ? UINT64_MAX : n * kEntryBytes;
}

std::uint32_t line32(std::int32_t line) {
    return line < 0 ? 0u : static_cast<std::uint32_t>(line);
}

}  // namespace

// The closures of one state, so that the cycles they take part in (a cell holding the closure
// that captured it, an environment holding a closure bound to it) are broken when the state
// goes: the state's registry holds this object, and its destructor drops every live closure's
// cells and environment. Closures unlink themselves when they die first.
class ClosureTracker50 final : public HostObject {
  public:
    ~ClosureTracker50() override {
        while (LuaClosure50* f = head_) {
            unlink(f);
            f->tracker_ = nullptr;
            // Dropping these may release other closures (f itself too), which then find
            // themselves unlinked.
            std::vector<UpvalueCellRef> cells;
            cells.swap(f->upvalues_);
            Rc<Table> env = std::move(f->env_);
        }
    }
    void link(LuaClosure50* f) {
        f->next_ = head_;
        if (head_) head_->prev_ = f;
        head_ = f;
    }
    void unlink(LuaClosure50* f) {
        if (f->prev_)
            f->prev_->next_ = f->next_;
        else
            head_ = f->next_;
        if (f->next_) f->next_->prev_ = f->prev_;
        f->prev_ = f->next_ = nullptr;
    }

    static ClosureTracker50* of(LuaState& state) {
        static constexpr std::string_view kKey = "lua50.closures";
        const Value key = Value::from_bytes(kKey);
        Value v = state.registry()->raw_get(key);
        if (v.tag() == Tag::UserData) {
            if (auto* t = dynamic_cast<ClosureTracker50*>(v.as_userdata()->host())) return t;
        }
        auto owned = std::make_unique<ClosureTracker50>();
        ClosureTracker50* t = owned.get();
        // A registry that refuses the entry would drop the tracker at once: closures then go
        // untracked rather than point at it.
        if (!state.registry()->raw_set(key, Value::userdata(UserData::make(std::move(owned), 0))))
            return nullptr;
        return t;
    }

  private:
    LuaClosure50* head_ = nullptr;
};

LuaClosure50::LuaClosure50(ClosureTracker50* tracker, std::vector<UpvalueCellRef> upvalues,
                           std::shared_ptr<const Proto50> proto, Rc<Table> env)
    : upvalues_(std::move(upvalues)), proto_(std::move(proto)), env_(std::move(env)), tracker_(tracker) {
    if (tracker_) tracker_->link(this);
}

LuaClosure50::~LuaClosure50() {
    if (tracker_) tracker_->unlink(this);
}

std::string LuaClosure50::name() const {
    return fmt::format("<lua function @{}>", proto_->line_defined);
}

LuaResult<std::vector<Value>> LuaClosure50::call(LuaState& state, std::span<const Value> args) {
    if (auto d = state.enter_call(); !d) return fail(std::move(d.error()));
    Rc<LuaString> chunk = proto_->source ? proto_->source : LuaString::make("");
    state.call_stack.push_back(CallFrame{std::move(chunk), nullptr, line32(proto_->line_defined), 0});
    auto result = bcexec50::execute(state, *this, args);
    if (!result && result.error().trace().empty()) result.error().trace() = state.trace_from_frames();
    state.call_stack.pop_back();
    state.leave_call();
    return result;
}

namespace bcexec50 {

namespace {

// One running call: its register window, open cells and position.
class Frame {
  public:
    Frame(LuaState& state, const LuaClosure50& closure)
        : state_(state),
          proto_(closure.proto()),
          p_(*proto_),
          tracker_(closure.tracker()),
          upvalues_(closure.upvalues()),
          env_(closure.env() ? closure.env() : Table::new_ref()),
          regs_(std::max<std::size_t>(p_.max_stack_size, 2) + kSpareRegisters),
          top_(p_.max_stack_size) {}

    LuaResult<void> enter(std::span<const Value> args) {
        const std::size_t fixed = std::min<std::size_t>(p_.num_params, kFirstConstantOperand);
        for (std::size_t i = 0; i < fixed && i < args.size(); ++i) regs_[i] = args[i];
        if (!p_.is_vararg) return {};
        const std::size_t extra = args.size() > fixed ? args.size() - fixed : 0;
        if (auto c = state_.charge_memory(entry_bytes(extra + 1)); !c) return c;
        Rc<Table> t = Table::new_ref();
        for (std::size_t i = 0; i < extra; ++i)
            (void)t->raw_set(Value::number(static_cast<double>(i + 1)), args[fixed + i]);
        (void)t->raw_set(Value::from_bytes("n"), Value::number(static_cast<double>(extra)));
        regs_[fixed] = Value::table(std::move(t));
        return {};
    }

    LuaResult<std::vector<Value>> run();

  private:
    Value get(std::size_t n) const {
        if (!open_.empty()) {
            auto it = open_.find(n);
            if (it != open_.end()) return it->second->value;
        }
        return n < regs_.size() ? regs_[n] : Value();
    }
    void set(std::size_t n, Value v) {
        if (!open_.empty()) {
            auto it = open_.find(n);
            if (it != open_.end()) {
                it->second->value = std::move(v);
                return;
            }
        }
        if (n < regs_.size()) regs_[n] = std::move(v);
    }
    Value constant(std::size_t k) const { return k < p_.constants.size() ? p_.constants[k] : Value(); }
    Value rk(std::uint32_t x) const {
        return x < kFirstConstantOperand ? get(x) : constant(x - kFirstConstantOperand);
    }
    LuaResult<void> jump(std::int64_t sbx) {
        const std::int64_t target = static_cast<std::int64_t>(pc_) + sbx;
        if (target < 0 || static_cast<std::uint64_t>(target) > p_.code.size())
            return fail(runtime("bad jump in bytecode"));
        pc_ = static_cast<std::size_t>(target);
        return {};
    }
    // Takes the JMP at pc, which the tests and loops pair with their instruction.
    LuaResult<void> follow_jump() {
        if (pc_ >= p_.code.size() || (p_.code[pc_] & 0x3f) != JMP)
            return fail(runtime("bad jump in bytecode"));
        const std::int64_t sbx = static_cast<std::int64_t>((p_.code[pc_] >> 6) & 0x3ffff) - kBiasSbx;
        ++pc_;
        return jump(sbx);
    }
    void close_from(std::size_t first) {
        for (auto it = open_.lower_bound(first); it != open_.end(); it = open_.erase(it)) {
            if (it->first < regs_.size()) regs_[it->first] = it->second->value;
        }
    }

    LuaResult<void> set_global(const Value& key, Value v);
    LuaResult<void> call(std::uint8_t op, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                         std::vector<Value>& tail);
    LuaResult<void> for_loop(std::uint32_t a, std::int64_t sbx);
    LuaResult<void> list_store(std::uint32_t a, std::uint32_t bx, std::size_t n);
    LuaResult<void> closure(std::uint32_t a, std::uint32_t bx);

    LuaState& state_;
    std::shared_ptr<const Proto50> proto_;
    const Proto50& p_;
    ClosureTracker50* tracker_;
    std::vector<UpvalueCellRef> upvalues_;
    Rc<Table> env_;
    std::vector<Value> regs_;
    std::map<std::size_t, UpvalueCellRef> open_;
    std::size_t pc_ = 0;
    std::size_t top_;
};

LuaResult<void> Frame::set_global(const Value& key, Value v) {
    if (!env_->raw_get(key).is_nil()) (void)env_->raw_set(key, v);
    if (key.tag() == Tag::String)
        state_.set_global(utf8_lossy(key.as_string()->view()), std::move(v));
    else
        state_.raw_set_global(key, std::move(v));
    return {};
}

// CALL and TAILCALL. A tail call leaves every result in `tail` for the caller to return.
LuaResult<void> Frame::call(std::uint8_t op, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                            std::vector<Value>& tail) {
    if (b != 0) top_ = static_cast<std::size_t>(a) + b;
    std::vector<Value> args;
    if (top_ > a + 1u) {
        args.reserve(top_ - (a + 1u));
        for (std::size_t r = a + 1u; r < top_; ++r) args.push_back(get(r));
    }
    auto results = interp55::call_value(state_, get(a), std::move(args));
    if (!results) return fail(std::move(results.error()));
    if (op == TAILCALL) {
        tail = std::move(*results);
        return {};
    }
    if (c == 0) {
        for (std::size_t i = 0; i < results->size(); ++i) set(a + i, std::move((*results)[i]));
        top_ = a + results->size();
    } else {
        for (std::size_t i = 0; i + 1 < c; ++i) set(a + i, i < results->size() ? (*results)[i] : Value());
        top_ = p_.max_stack_size;
    }
    return {};
}

LuaResult<void> Frame::for_loop(std::uint32_t a, std::int64_t sbx) {
    const auto step = interp::numeric_value(get(a + 2u));
    if (!step) return fail(runtime("`for' step must be a number"));
    const auto limit = interp::numeric_value(get(a + 1u));
    if (!limit) return fail(runtime("`for' limit must be a number"));
    const auto index = interp::numeric_value(get(a));
    if (!index) return fail(runtime("`for' initial value must be a number"));
    const double next = *index + *step;
    if ((*step > 0 && next <= *limit) || (*step <= 0 && next >= *limit)) {
        if (auto j = jump(sbx); !j) return j;
        set(a, Value::number(next));
    }
    return {};
}

LuaResult<void> Frame::list_store(std::uint32_t a, std::uint32_t bx, std::size_t n) {
    const Value t = get(a);
    if (t.tag() != Tag::Table) return fail(runtime("attempt to index a non-table value"));
    if (auto c = state_.charge_memory(entry_bytes(n)); !c) return c;
    const std::size_t base = bx - bx % kFieldsPerFlush;
    for (std::size_t i = 1; i <= n; ++i)
        (void)t.as_table()->raw_set(Value::number(static_cast<double>(base + i)), get(a + i));
    return {};
}

LuaResult<void> Frame::closure(std::uint32_t a, std::uint32_t bx) {
    if (bx >= p_.protos.size()) return fail(runtime("bad code: closure of an undefined nested function"));
    const std::shared_ptr<const Proto50>& nested = p_.protos[bx];
    const std::size_t n = nested->nups;
    std::vector<UpvalueCellRef> cells;
    cells.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (pc_ + k >= p_.code.size()) return fail(runtime("bad code: closure captures past the code"));
        const std::uint32_t i = p_.code[pc_ + k];
        const std::uint32_t b = (i >> 15) & 0x1ff;
        switch (i & 0x3f) {
            case MOVE: {
                auto it = open_.find(b);
                if (it == open_.end()) {
                    auto cell = std::make_shared<UpvalueCell>(UpvalueCell{get(b)});
                    it = open_.emplace(b, std::move(cell)).first;
                }
                cells.push_back(it->second);
                break;
            }
            case GETUPVAL:
                if (b >= upvalues_.size()) return fail(runtime("bad code: closure captures an upvalue"));
                cells.push_back(upvalues_[b]);
                break;
            default:
                return fail(runtime("bad code: closure capture is not GETUPVAL or MOVE"));
        }
    }
    pc_ += n;
    set(a, Value::function(Rc<NativeFunction>(new LuaClosure50(tracker_, std::move(cells), nested, env_))));
    return {};
}

#define KS_EXEC_TRY(expr)                                                       \
    do {                                                                        \
        if (auto ks_r_ = (expr); !ks_r_) return fail(std::move(ks_r_.error())); \
    } while (0)

#define KS_EXEC_SET(reg, expr)                             \
    do {                                                   \
        auto ks_v_ = (expr);                               \
        if (!ks_v_) return fail(std::move(ks_v_.error())); \
        set(reg, std::move(*ks_v_));                       \
    } while (0)

LuaResult<std::vector<Value>> Frame::run() {
    const std::vector<std::uint32_t>& code = p_.code;
    for (;;) {
        KS_EXEC_TRY(state_.charge_step());
        if (pc_ >= code.size()) return std::vector<Value>{};
        const std::uint32_t i = code[pc_];
        if (pc_ < p_.line_info.size() && !state_.call_stack.empty())
            state_.call_stack.back().current_line = line32(p_.line_info[pc_]);
        const std::size_t at = pc_++;
        const std::uint8_t op = i & 0x3f;
        const std::uint32_t a = i >> 24;
        const std::uint32_t b = (i >> 15) & 0x1ff;
        const std::uint32_t c = (i >> 6) & 0x1ff;
        const std::uint32_t bx = (i >> 6) & 0x3ffff;
        const std::int64_t sbx = static_cast<std::int64_t>(bx) - kBiasSbx;
        switch (op) {
            case MOVE:
                set(a, get(b));
                break;
            case LOADK:
                set(a, constant(bx));
                break;
            case LOADBOOL:
                set(a, Value::boolean(b != 0));
                if (c != 0) ++pc_;
                break;
            case LOADNIL: {
                const std::size_t last = std::min<std::size_t>(std::max(a, b), regs_.size() - 1);
                for (std::size_t r = a; r <= last; ++r) set(r, Value());
                break;
            }
            case GETUPVAL:
                set(a, b < upvalues_.size() ? upvalues_[b]->value : Value());
                break;
            case GETGLOBAL:
                KS_EXEC_SET(a, get_global(state_, *env_, constant(bx)));
                break;
            case GETTABLE:
                KS_EXEC_SET(a, interp55::index(state_, get(b), rk(c)));
                break;
            case SETGLOBAL:
                KS_EXEC_TRY(set_global(constant(bx), get(a)));
                break;
            case SETUPVAL:
                if (b < upvalues_.size()) upvalues_[b]->value = get(a);
                break;
            case SETTABLE:
                KS_EXEC_TRY(interp55::new_index(state_, get(a), rk(b), rk(c)));
                break;
            case NEWTABLE:
                set(a, Value::table(Table::new_ref()));
                break;
            case SELF: {
                set(a + 1u, get(b));
                KS_EXEC_SET(a, interp55::index(state_, get(b), rk(c)));
                break;
            }
            case ADD:
            case SUB:
            case MUL:
            case DIV:
            case POW:
                KS_EXEC_SET(
                    a, interp55::binary_op(state_, kArithOps[op - ADD], rk(b), rk(c), interp55::kDialect50));
                break;
            case UNM:
                KS_EXEC_SET(a, interp55::unary_op(state_, UnOp5::Neg, get(b)));
                break;
            case NOT:
                set(a, Value::boolean(!get(b).truthy()));
                break;
            case CONCAT: {
                Value v = get(c);
                for (std::int64_t r = static_cast<std::int64_t>(c) - 1; r >= static_cast<std::int64_t>(b);
                     --r) {
                    auto joined = interp55::binary_op(
                        state_, BinOp5::Concat, get(static_cast<std::size_t>(r)), v, interp55::kDialect50);
                    if (!joined) return fail(std::move(joined.error()));
                    v = std::move(*joined);
                }
                set(a, std::move(v));
                break;
            }
            case JMP:
                KS_EXEC_TRY(jump(sbx));
                break;
            case EQ:
            case LT:
            case LE: {
                const BinOp5 cmp = op == EQ ? BinOp5::Eq : op == LT ? BinOp5::Lt : BinOp5::Le;
                auto r = interp55::binary_op(state_, cmp, rk(b), rk(c), interp55::kDialect50);
                if (!r) return fail(std::move(r.error()));
                if (r->truthy() == (a != 0))
                    KS_EXEC_TRY(follow_jump());
                else
                    ++pc_;
                break;
            }
            case TEST: {
                Value v = get(b);
                if (v.truthy() == (c != 0)) {
                    set(a, std::move(v));
                    KS_EXEC_TRY(follow_jump());
                } else {
                    ++pc_;
                }
                break;
            }
            case CALL:
            case TAILCALL: {
                std::vector<Value> tail;
                KS_EXEC_TRY(call(op, a, b, c, tail));
                if (op == TAILCALL) return tail;
                break;
            }
            case RETURN: {
                std::size_t end = b == 0 ? top_ : static_cast<std::size_t>(a) + b - 1;
                end = std::min(end, regs_.size());
                std::vector<Value> out;
                if (end > a) {
                    out.reserve(end - a);
                    for (std::size_t r = a; r < end; ++r) out.push_back(get(r));
                }
                return out;
            }
            case FORLOOP:
                KS_EXEC_TRY(for_loop(a, sbx));
                break;
            case TFORLOOP: {
                auto results = interp55::call_value(state_, get(a), {get(a + 1u), get(a + 2u)});
                if (!results) return fail(std::move(results.error()));
                for (std::size_t k = 0; k <= c; ++k)
                    set(a + 2u + k, k < results->size() ? (*results)[k] : Value());
                if (!get(a + 2u).is_nil())
                    KS_EXEC_TRY(follow_jump());
                else
                    ++pc_;
                break;
            }
            case TFORPREP: {
                Value t = get(a);
                if (t.tag() == Tag::Table) {
                    set(a + 1u, std::move(t));
                    KS_EXEC_SET(a, get_global(state_, *env_, Value::from_bytes("next")));
                }
                KS_EXEC_TRY(jump(sbx));
                break;
            }
            case SETLIST:
                KS_EXEC_TRY(list_store(a, bx, bx % kFieldsPerFlush + 1));
                break;
            case SETLISTO:
                KS_EXEC_TRY(list_store(a, bx, top_ > a + 1u ? top_ - (a + 1u) : 0));
                top_ = p_.max_stack_size;
                break;
            case CLOSE:
                close_from(a);
                break;
            case CLOSURE:
                KS_EXEC_TRY(closure(a, bx));
                break;
            default:
                return fail(runtime(fmt::format("bad opcode {} in bytecode at {}", op, at)));
        }
    }
}

#undef KS_EXEC_TRY
#undef KS_EXEC_SET

static_assert(kLastOp == 34);

}  // namespace

Value make_main_closure(LuaState& state, std::shared_ptr<const Proto50> proto, Rc<Table> env) {
    return Value::function(Rc<NativeFunction>(
        new LuaClosure50(ClosureTracker50::of(state), {}, std::move(proto), std::move(env))));
}

LuaResult<std::vector<Value>> execute(LuaState& state, const LuaClosure50& closure,
                                      std::span<const Value> args) {
    Frame frame(state, closure);
    if (auto e = frame.enter(args); !e) return fail(std::move(e.error()));
    return frame.run();
}

LuaResult<Value> get_global(LuaState& state, const Table& env, const Value& key) {
    Value v = env.raw_get(key);
    if (!v.is_nil()) return v;
    return interp55::index(state, Value::table(state.globals()), key);
}

}  // namespace bcexec50

}  // namespace ks::lua
