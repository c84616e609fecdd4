// The Lua 4.0 bytecode executor: a stack machine over the 49 operations of Lua 4.0 chunks.
//
// Strategy: one frame per call holds the value stack (locals are its bottom slots, the top is
// the vector's length), a copy of the closure's upvalues and the program counter. The run loop
// charges one step per instruction and dispatches on the 6-bit opcode in one switch. Checked
// pushes refuse to grow the stack beyond the prototype's stack size (capped, since hostile
// chunks may claim any size) plus a fixed headroom, and stores into slots far above the top are
// refused the same way, so precompiled code can never make the stack grow without bound.
// Arithmetic, comparison, indexing and calls of non-functions go through the value operations
// that the tree interpreter uses, so both executors agree on every result and message.
// Before that general path, fast_step does the hot instructions in place on their common
// operands (float arithmetic and loops, locals, raw table hits, plain stores) and declines
// everything else, so the general path keeps every rule and message.
#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "ks/lua/chunk40.hpp"
#include "ks/lua/numtext.hpp"
#include "ks/lua/ops.hpp"
#include "ks/lua/table.hpp"

namespace ks::lua {

namespace {

enum Op : std::uint8_t {
    END,
    RETURN,
    CALL,
    TAILCALL,
    PUSHNIL,
    POP,
    PUSHINT,
    PUSHSTRING,
    PUSHNUM,
    PUSHNEGNUM,
    PUSHUPVALUE,
    GETLOCAL,
    GETGLOBAL,
    GETTABLE,
    GETDOTTED,
    GETINDEXED,
    PUSHSELF,
    CREATETABLE,
    SETLOCAL,
    SETGLOBAL,
    SETTABLE,
    SETLIST,
    SETMAP,
    ADD,
    ADDI,
    SUB,
    MULT,
    DIV,
    POW,
    CONCAT,
    MINUS,
    NOT,
    JMPNE,
    JMPEQ,
    JMPLT,
    JMPLE,
    JMPGT,
    JMPGE,
    JMPT,
    JMPF,
    JMPONT,
    JMPONF,
    JMP,
    PUSHNILJMP,
    FORPREP,
    FORLOOP,
    LFORPREP,
    LFORLOOP,
    CLOSURE
};

ScriptError runtime(std::string msg) {
    return ScriptError::runtime(std::move(msg));
}

struct Frame {
    std::vector<Value> stack;
    std::vector<Value> upvalues;
    std::uint64_t pc = 0;
    std::uint64_t limit = 0;

    std::uint64_t top() const { return stack.size(); }
    LuaResult<void> push(Value v) {
        if (stack.size() >= limit) return fail(runtime("stack overflow"));
        stack.push_back(std::move(v));
        return {};
    }
    Value pop() {
        if (stack.empty()) return Value();
        Value v = std::move(stack.back());
        stack.pop_back();
        return v;
    }
    Value slot(std::uint64_t i) const { return i < stack.size() ? stack[i] : Value(); }
    LuaResult<void> set_slot(std::uint64_t i, Value v) {
        if (i >= stack.size()) {
            if (i >= limit) return fail(runtime("stack overflow"));
            stack.resize(i + 1);
        }
        stack[i] = std::move(v);
        return {};
    }
    void truncate(std::uint64_t n) {
        if (n < stack.size()) stack.resize(n);
    }
    LuaResult<void> jump(std::int64_t s, std::uint64_t code_len) {
        std::uint64_t target = pc + static_cast<std::uint64_t>(s);
        if (target > code_len) return fail(runtime("bad jump in bytecode"));
        pc = target;
        return {};
    }
};

std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}

// Number test of FORPREP: as numeric_value, and a string slot is replaced by its number.
LuaResult<double> for_number(Frame& f, std::uint64_t i, const char* name) {
    Value v = f.slot(i);
    auto d = interp::numeric_value(v);
    if (!d) return fail(runtime(fmt::format("{} must be a number", name)));
    if (v.tag() == Tag::String && i < f.stack.size()) f.stack[i] = Value::number(*d);
    return *d;
}

LuaResult<bool> less_than(LuaState& state, Value a, Value b) {
    auto r = interp::binary_op(state, 8, std::move(a), std::move(b));
    if (!r) return fail(std::move(r.error()));
    return r->truthy();
}

// The outcome of one instruction: keep going, or the call's results.
struct Outcome {
    bool done = false;
    std::vector<Value> values;
};

#define KS_CHECK(expr)                                     \
    do {                                                   \
        auto ks_r_ = (expr);                               \
        if (!ks_r_) return fail(std::move(ks_r_.error())); \
    } while (0)

LuaResult<Outcome> execute(Frame& f, LuaState& state, const BinaryProto40& p, std::uint32_t ins,
                           std::uint64_t code_len) {
    const std::uint32_t op = ins & 0x3F;
    const std::uint64_t u = ins >> 6;
    const std::int64_t s = static_cast<std::int64_t>(u) - 33554431;
    const std::uint64_t b = (ins >> 6) & 0x1FF;
    const std::uint64_t a = ins >> 15;
    const std::uint64_t t = f.top();
    switch (op) {
        case END:
            return Outcome{true, {}};
        case RETURN: {
            std::uint64_t from = std::min(u, t);
            return Outcome{
                true, std::vector<Value>(f.stack.begin() + static_cast<std::ptrdiff_t>(from), f.stack.end())};
        }
        case CALL:
        case TAILCALL: {
            Value fn = f.slot(a);
            LuaResult<std::vector<Value>> r;
            if (fn.tag() == Tag::Function) {
                Rc<NativeFunction> obj = fn.function_ref();
                std::span<const Value> args;
                if (a + 1 < t) args = std::span<const Value>(f.stack.data() + a + 1, t - a - 1);
                r = obj->call(state, args);
            } else {
                r = state.call_function(fn, {});
            }
            if (!r) return fail(std::move(r.error()));
            f.truncate(a);
            if (op == CALL && b != 255) {
                for (std::uint64_t i = 0; i < b; ++i)
                    f.stack.push_back(i < r->size() ? std::move((*r)[i]) : Value());
            } else {
                for (auto& v : *r) f.stack.push_back(std::move(v));
            }
            if (op == TAILCALL) {
                std::uint64_t from = std::min<std::uint64_t>(b, f.top());
                return Outcome{true, std::vector<Value>(f.stack.begin() + static_cast<std::ptrdiff_t>(from),
                                                        f.stack.end())};
            }
            return Outcome{};
        }
        case PUSHNIL:
            for (std::uint64_t i = 0; i < u; ++i) KS_CHECK(f.push(Value()));
            return Outcome{};
        case POP:
            f.truncate(sat_sub(t, u));
            return Outcome{};
        case PUSHINT:
            KS_CHECK(f.push(Value::number(static_cast<double>(s))));
            return Outcome{};
        case PUSHSTRING:
            KS_CHECK(f.push(p.constant_value(u)));
            return Outcome{};
        case PUSHNUM:
            KS_CHECK(f.push(Value::number(p.number_constant(u))));
            return Outcome{};
        case PUSHNEGNUM:
            KS_CHECK(f.push(Value::number(-p.number_constant(u))));
            return Outcome{};
        case PUSHUPVALUE:
            KS_CHECK(f.push(u < f.upvalues.size() ? f.upvalues[u] : Value()));
            return Outcome{};
        case GETLOCAL:
            KS_CHECK(f.push(f.slot(u)));
            return Outcome{};
        case GETGLOBAL:
            KS_CHECK(f.push(state.raw_get_global(p.global_name(u))));
            return Outcome{};
        case GETTABLE:
        case GETDOTTED:
        case GETINDEXED:
        case PUSHSELF: {
            Value key;
            if (op == GETTABLE) key = f.pop();
            Value obj = f.pop();
            if (op == GETDOTTED || op == PUSHSELF) key = p.constant_value(u);
            if (op == GETINDEXED) key = f.slot(u);
            auto r = interp::get_index(state, obj, std::move(key));
            if (!r) return fail(std::move(r.error()));
            KS_CHECK(f.push(std::move(*r)));
            if (op == PUSHSELF) KS_CHECK(f.push(std::move(obj)));
            return Outcome{};
        }
        case CREATETABLE:
            KS_CHECK(f.push(Value::table(Table::new_ref())));
            return Outcome{};
        case SETLOCAL:
            KS_CHECK(f.set_slot(u, f.pop()));
            return Outcome{};
        case SETGLOBAL: {
            Value v = f.pop();
            state.raw_set_global(p.global_name(u), std::move(v));
            return Outcome{};
        }
        case SETTABLE: {
            Value table = a > t ? f.slot(0) : f.slot(t - a);
            Value key = a > t ? f.slot(1) : f.slot(t - a + 1);
            Value value = t == 0 ? f.slot(0) : f.slot(t - 1);
            KS_CHECK(interp::set_index(state, table, std::move(key), std::move(value)));
            f.truncate(sat_sub(t, b));
            return Outcome{};
        }
        case SETLIST: {
            if (b == 0) return Outcome{};
            std::uint64_t pos = sat_sub(t, b + 1);
            if (pos >= t || f.stack[pos].tag() != Tag::Table)
                return fail(runtime("attempt to index a non-table value"));
            std::uint64_t c = t - pos - 1;
            KS_CHECK(state.charge_memory(c * 48));
            Table* tbl = f.stack[pos].as_table();
            for (std::uint64_t i = 1; i <= c; ++i)
                (void)tbl->raw_set(Value::number(static_cast<double>(62 * a + i)), f.stack[pos + i]);
            f.truncate(pos + 1);
            return Outcome{};
        }
        case SETMAP: {
            if (u == 0) return Outcome{};
            // The table and u key/value pairs must all be on the stack: a count beyond it would
            // store u nil pairs, each refused, without the loop ever charging a step.
            if (t < 2 * u + 1) return fail(runtime("stack underflow in bytecode"));
            std::uint64_t pos = t - 2 * u - 1;
            if (f.stack[pos].tag() != Tag::Table)
                return fail(runtime("attempt to index a non-table value"));
            std::uint64_t cost = u > UINT64_MAX / 48 ? UINT64_MAX : u * 48;
            KS_CHECK(state.charge_memory(cost));
            Value tv = f.stack[pos];
            for (std::uint64_t i = 0; i < u; ++i) {
                Value v = f.pop();
                Value k = f.pop();
                (void)tv.as_table()->raw_set(std::move(k), std::move(v));
            }
            return Outcome{};
        }
        case ADD:
        case SUB:
        case MULT:
        case DIV:
        case POW: {
            static constexpr std::uint8_t kCode[] = {0, 0, 1, 2, 3, 4};  // ADD ADDI SUB MULT DIV POW
            Value rhs = f.pop();
            Value lhs = f.pop();
            if (op == ADD && lhs.tag() == Tag::Float && rhs.tag() == Tag::Float) {
                f.stack.push_back(Value::number(lhs.as_float() + rhs.as_float()));
                return Outcome{};
            }
            auto r = interp::binary_op(state, kCode[op - ADD], std::move(lhs), std::move(rhs));
            if (!r) return fail(std::move(r.error()));
            KS_CHECK(f.push(std::move(*r)));
            return Outcome{};
        }
        case ADDI: {
            Value lhs = f.pop();
            auto r = interp::binary_op(state, 0, std::move(lhs), Value::number(static_cast<double>(s)));
            if (!r) return fail(std::move(r.error()));
            KS_CHECK(f.push(std::move(*r)));
            return Outcome{};
        }
        case CONCAT: {
            if (u == 0) return Outcome{};
            std::uint64_t from = sat_sub(t, u);
            std::vector<Value> parts(
                std::make_move_iterator(f.stack.begin() + static_cast<std::ptrdiff_t>(from)),
                std::make_move_iterator(f.stack.end()));
            f.truncate(from);
            Value acc = parts.empty() ? Value() : std::move(parts[0]);
            for (std::size_t i = 1; i < parts.size(); ++i) {
                auto r = interp::binary_op(state, 5, std::move(acc), std::move(parts[i]));
                if (!r) return fail(std::move(r.error()));
                acc = std::move(*r);
            }
            KS_CHECK(f.push(std::move(acc)));
            return Outcome{};
        }
        case MINUS:
        case NOT: {
            auto r = interp::unary_op(state, op == MINUS ? 0 : 1, f.pop());
            if (!r) return fail(std::move(r.error()));
            KS_CHECK(f.push(std::move(*r)));
            return Outcome{};
        }
        case JMPNE:
        case JMPEQ: {
            Value rhs = f.pop();
            Value lhs = f.pop();
            bool eq = Value::raw_equal(lhs, rhs);
            if (eq == (op == JMPEQ)) KS_CHECK(f.jump(s, code_len));
            return Outcome{};
        }
        case JMPLT:
        case JMPLE:
        case JMPGT:
        case JMPGE: {
            Value rhs = f.pop();
            Value lhs = f.pop();
            bool swapped = op == JMPLE || op == JMPGT;
            auto lt = swapped ? less_than(state, std::move(rhs), std::move(lhs))
                              : less_than(state, std::move(lhs), std::move(rhs));
            if (!lt) return fail(std::move(lt.error()));
            bool take = (op == JMPLT || op == JMPGT) ? *lt : !*lt;
            if (take) KS_CHECK(f.jump(s, code_len));
            return Outcome{};
        }
        case JMPT:
        case JMPF: {
            bool truth = f.pop().truthy();
            if (truth == (op == JMPT)) KS_CHECK(f.jump(s, code_len));
            return Outcome{};
        }
        case JMPONT:
        case JMPONF: {
            bool truth = t > 0 && f.stack.back().truthy();
            if (truth == (op == JMPONT)) {
                KS_CHECK(f.jump(s, code_len));
            } else {
                f.pop();
            }
            return Outcome{};
        }
        case JMP:
            KS_CHECK(f.jump(s, code_len));
            return Outcome{};
        case PUSHNILJMP:
            KS_CHECK(f.push(Value()));
            ++f.pc;
            if (f.pc >= code_len) return Outcome{true, {}};
            return Outcome{};
        case FORPREP: {
            auto step = for_number(f, sat_sub(t, 1), "`for' step");
            if (!step) return fail(std::move(step.error()));
            auto limit = for_number(f, sat_sub(t, 2), "`for' limit");
            if (!limit) return fail(std::move(limit.error()));
            auto init = for_number(f, sat_sub(t, 3), "`for' initial value");
            if (!init) return fail(std::move(init.error()));
            if ((*step > 0 && *init > *limit) || (!(*step > 0) && *limit > *init)) {
                f.truncate(sat_sub(t, 3));
                KS_CHECK(f.jump(s, code_len));
            }
            return Outcome{};
        }
        case FORLOOP: {
            auto step = interp::numeric_value(f.slot(sat_sub(t, 1)));
            auto limit = interp::numeric_value(f.slot(sat_sub(t, 2)));
            if (!step || !limit) return fail(runtime("invalid `for' step"));
            auto index = interp::numeric_value(f.slot(sat_sub(t, 3)));
            if (!index) return fail(runtime("`for' index must be a number"));
            double next = *index + *step;
            KS_CHECK(f.set_slot(sat_sub(t, 3), Value::number(next)));
            if ((*step > 0 && next > *limit) || (!(*step > 0) && *limit > next)) {
                f.truncate(sat_sub(t, 3));
            } else {
                KS_CHECK(f.jump(s, code_len));
            }
            return Outcome{};
        }
        case LFORPREP: {
            Value tv = t > 0 ? f.stack.back() : Value();
            if (tv.tag() != Tag::Table) return fail(runtime("`for' table must be a table"));
            auto n = tv.as_table()->next(nullptr);
            if (n.kind == Table::Next::Kind::Entry) {
                KS_CHECK(f.push(std::move(n.key)));
                KS_CHECK(f.push(std::move(n.value)));
            } else {
                f.pop();
                KS_CHECK(f.jump(s, code_len));
            }
            return Outcome{};
        }
        case LFORLOOP: {
            std::uint64_t pos = sat_sub(t, 3);
            Value tv = f.slot(pos);
            if (tv.tag() != Tag::Table) return fail(runtime("`for' table must be a table"));
            Value key = f.slot(pos + 1);
            auto n = tv.as_table()->next(&key);
            if (n.kind == Table::Next::Kind::Entry) {
                KS_CHECK(f.set_slot(pos + 1, std::move(n.key)));
                KS_CHECK(f.set_slot(pos + 2, std::move(n.value)));
                KS_CHECK(f.jump(s, code_len));
            } else {
                f.truncate(pos);
            }
            return Outcome{};
        }
        case CLOSURE: {
            if (a >= p.protos.size()) return fail(runtime("bad closure in bytecode"));
            std::uint64_t from = sat_sub(t, b);
            std::vector<Value> ups(
                std::make_move_iterator(f.stack.begin() + static_cast<std::ptrdiff_t>(from)),
                std::make_move_iterator(f.stack.end()));
            f.truncate(from);
            KS_CHECK(f.push(
                Value::function(Rc<NativeFunction>(new BytecodeClosure40(std::move(ups), p.protos[a])))));
            return Outcome{};
        }
        default:
            return fail(runtime(fmt::format("invalid opcode {} in bytecode", op)));
    }
}

#undef KS_CHECK

// The hot instructions on their common operands (locals, number constants, float arithmetic
// and comparisons, numeric loops), done in place. Answers false, having changed nothing, for
// every other case, which `execute` then runs with its full checks and messages.
bool fast_step(Frame& f, LuaState& state, const BinaryProto40& p, std::uint32_t ins, std::uint64_t code_len) {
    const std::uint32_t op = ins & 0x3F;
    const std::uint64_t u = ins >> 6;
    const std::int64_t s = static_cast<std::int64_t>(u) - 33554431;
    std::vector<Value>& st = f.stack;
    const std::uint64_t t = st.size();
    const bool room = t < f.limit;
    auto jump = [&] {
        const std::uint64_t target = f.pc + static_cast<std::uint64_t>(s);
        if (target > code_len) return false;
        f.pc = target;
        return true;
    };
    switch (op) {
        case GETLOCAL:
            if (!room) return false;
            st.push_back(u < t ? st[u] : Value());
            return true;
        case SETLOCAL:
            // Below the popped value only: storing into its own slot regrows the stack.
            if (u + 1 >= t) return false;
            st[u] = std::move(st.back());
            st.pop_back();
            return true;
        case PUSHINT:
            if (!room) return false;
            st.push_back(Value::number(static_cast<double>(s)));
            return true;
        case PUSHNUM:
            if (!room) return false;
            st.push_back(Value::number(p.number_constant(u)));
            return true;
        case ADD:
        case SUB:
        case MULT:
            if (t < 2 || t - 2 >= f.limit || st[t - 1].tag() != Tag::Float || st[t - 2].tag() != Tag::Float)
                return false;
            {
                const double x = st[t - 2].as_float(), y = st[t - 1].as_float();
                st[t - 2] = Value::number(op == ADD ? x + y : op == SUB ? x - y : x * y);
            }
            st.pop_back();
            return true;
        case ADDI:
            if (t < 1 || t - 1 >= f.limit || st[t - 1].tag() != Tag::Float) return false;
            st[t - 1] = Value::number(st[t - 1].as_float() + static_cast<double>(s));
            return true;
        case JMPLT:
        case JMPLE:
        case JMPGT:
        case JMPGE: {
            if (t < 2 || st[t - 1].tag() != Tag::Float || st[t - 2].tag() != Tag::Float) return false;
            const double x = st[t - 2].as_float(), y = st[t - 1].as_float();
            const bool take = op == JMPLT ? x < y : op == JMPLE ? !(y < x) : op == JMPGT ? y < x : !(x < y);
            if (take && f.pc + static_cast<std::uint64_t>(s) > code_len) return false;
            st.pop_back();
            st.pop_back();
            if (take) jump();
            return true;
        }
        case JMP:
            return jump();
        case GETGLOBAL:
            if (!room) return false;
            st.push_back(state.raw_get_global(p.global_name(u)));
            return true;
        case SETGLOBAL:
            if (t == 0) return false;
            state.raw_set_global(p.global_name(u), std::move(st.back()));
            st.pop_back();
            return true;
        case GETTABLE:
        case GETDOTTED:
        case GETINDEXED: {
            // A raw hit needs no tag method; anything else takes the general path.
            const std::uint64_t obj = op == GETTABLE ? t - 2 : t - 1;
            if (t < (op == GETTABLE ? 2u : 1u) || obj >= f.limit || st[obj].tag() != Tag::Table) return false;
            Value v = st[obj].as_table()->raw_get(op == GETTABLE    ? st[t - 1]
                                                  : op == GETDOTTED ? p.constant_value(u)
                                                  : u + 1 < t       ? st[u]  // read after the pop
                                                                    : Value());
            if (v.is_nil()) return false;
            st[obj] = std::move(v);
            st.resize(obj + 1);
            return true;
        }
        case SETTABLE: {
            // A plain table store while no tag methods exist and the memory budget has room
            // for a new entry; a refused store changes nothing and takes the general path.
            const std::uint64_t a = ins >> 15, b = (ins >> 6) & 0x1FF;
            if (state.has_tag_methods() || a > t || a < 2 || t == 0) return false;
            if (state.memory_budget - std::min(state.memory_used, state.memory_budget) < 48) return false;
            const Value& table = st[t - a];
            if (table.tag() != Tag::Table) return false;
            auto added = table.as_table()->raw_set(st[t - a + 1], st[t - 1]);
            if (!added) return false;
            if (*added) (void)state.charge_memory(48);
            st.resize(t > b ? t - b : 0);
            return true;
        }
        case CONCAT: {
            // Two strings, with room in the memory budget for the result's bytes.
            if (u != 2 || t < 2 || t - 2 >= f.limit || st[t - 2].tag() != Tag::String ||
                st[t - 1].tag() != Tag::String)
                return false;
            const std::string_view l = st[t - 2].as_string()->view(), r = st[t - 1].as_string()->view();
            const std::uint64_t n = l.size() + r.size();
            if (state.memory_budget - std::min(state.memory_used, state.memory_budget) < n) return false;
            (void)state.charge_memory(n);
            std::string joined;
            joined.reserve(n);
            joined.append(l).append(r);
            st[t - 2] = Value::from_bytes(joined);
            st.pop_back();
            return true;
        }
        case LFORLOOP: {
            if (t < 3 || st[t - 3].tag() != Tag::Table) return false;
            auto n = st[t - 3].as_table()->next(&st[t - 2]);
            if (n.kind == Table::Next::Kind::Entry) {
                if (f.pc + static_cast<std::uint64_t>(s) > code_len) return false;
                st[t - 2] = std::move(n.key);
                st[t - 1] = std::move(n.value);
                jump();
            } else {
                st.resize(t - 3);
            }
            return true;
        }
        case FORLOOP: {
            if (t < 3) return false;
            Value& index = st[t - 3];
            const Value& limit = st[t - 2];
            const Value& step = st[t - 1];
            if (index.tag() != Tag::Float || limit.tag() != Tag::Float || step.tag() != Tag::Float)
                return false;
            const double next = index.as_float() + step.as_float();
            const double stp = step.as_float(), lim = limit.as_float();
            const bool done = (stp > 0 && next > lim) || (!(stp > 0) && lim > next);
            if (!done && f.pc + static_cast<std::uint64_t>(s) > code_len) return false;
            index = Value::number(next);
            if (done) {
                st.resize(t - 3);
            } else {
                jump();
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

LuaResult<std::vector<Value>> BytecodeClosure40::call(LuaState& state, std::span<const Value> args) {
    if (auto d = state.enter_call(); !d) return fail(std::move(d.error()));
    auto r = bcexec::run_closure(state, *this, args);
    state.leave_call();
    return r;
}

namespace bcexec {

LuaResult<std::vector<Value>> run_closure(LuaState& state, const BytecodeClosure40& closure,
                                          std::span<const Value> args) {
    const BinaryProto40& p = *closure.proto();
    const std::uint64_t n = args.size();
    const std::uint64_t params = p.num_params > 0 ? static_cast<std::uint64_t>(p.num_params) : 0;
    const std::uint64_t extra = n > params ? n - params : 0;
    if (p.is_vararg) {
        std::uint64_t cost = extra + 1 > UINT64_MAX / 48 ? UINT64_MAX : (extra + 1) * 48;
        if (auto c = state.charge_memory(cost); !c) return fail(std::move(c.error()));
    }
    state.call_stack.push_back(
        CallFrame{p.source_text, {}, static_cast<std::uint32_t>(p.line_defined > 0 ? p.line_defined : 0), 0});
    Frame f;
    const std::uint64_t declared = std::min<std::uint64_t>(
        p.max_stack_size > 0 ? static_cast<std::uint64_t>(p.max_stack_size) : 0, kMaxDeclaredStack);
    f.limit = declared + kStackHeadroom;
    f.stack.reserve(declared + 8);
    f.upvalues = closure.upvalues();
    LuaResult<std::vector<Value>> result = [&]() -> LuaResult<std::vector<Value>> {
        for (std::uint64_t i = 0; i < params; ++i) {
            if (auto r = f.push(i < n ? args[i] : Value()); !r) return fail(std::move(r.error()));
        }
        if (p.is_vararg) {
            Rc<Table> arg = Table::new_ref();
            for (std::uint64_t j = 1; j <= extra; ++j)
                (void)arg->raw_set(Value::number(static_cast<double>(j)), args[params + j - 1]);
            (void)arg->raw_set(Value::from_bytes("n"), Value::number(static_cast<double>(extra)));
            if (auto r = f.push(Value::table(std::move(arg))); !r) return fail(std::move(r.error()));
        }
        const std::uint64_t len = p.code.size();
        while (f.pc < len) {
            if (state.step_count >= state.step_budget)
                return fail(ScriptError::limit(
                    fmt::format("step budget of {} instructions exhausted", state.step_budget)));
            ++state.step_count;
            const std::uint32_t ins = p.code[f.pc++];
            if (state.opcode_counting) {
                auto& c = state.opcode_counts[ins & 0x3F];
                if (c != UINT64_MAX) ++c;
            }
            if (fast_step(f, state, p, ins, len)) continue;
            auto out = execute(f, state, p, ins, len);
            if (!out) return fail(std::move(out.error()));
            if (out->done) return std::move(out->values);
        }
        return std::vector<Value>{};
    }();
    if (!result) {
        std::uint64_t i = f.pc > 0 ? f.pc - 1 : 0;
        if (i < p.line_info.size() && !state.call_stack.empty())
            state.call_stack.back().current_line =
                static_cast<std::uint32_t>(p.line_info[i] > 0 ? p.line_info[i] : 0);
        if (result.error().trace().empty() && !state.call_stack.empty())
            result.error().trace() = state.trace_from_frames();
    }
    if (!state.call_stack.empty()) state.call_stack.pop_back();
    return result;
}

}  // namespace bcexec

}  // namespace ks::lua
