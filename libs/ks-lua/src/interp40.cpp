// The Lua 4.0 tree interpreter: statements, expressions, closures and calls.
//
// Strategy: the parser already resolved every variable to a local slot, an upvalue index or a
// global name, so a call's locals are one vector indexed by slot, grown by local statements
// and loops and cut back when their block ends. Expressions evaluate to one value except in
// the places where a call may give many (the last of an argument, value or return list):
// eval_multi appends all results there. Statements are dispatched on the node's variant; each
// statement and each loop pass charges one step of the state's budget first and writes its
// line into the topmost call frame, so traces and budgets need no other bookkeeping.
// Expressions and blocks recurse on the native stack, so each checks the shared native stack
// guard first: a deep expression in deeply nested calls is a budget error, never a crash.
#include "ks/lua/interp40.hpp"

#include <fmt/format.h>

#include <cmath>

#include "ks/lua/numtext.hpp"
#include "ks/lua/ops.hpp"
#include "ks/lua/table.hpp"
#include "native_stack.hpp"

namespace ks::lua::interp {

namespace {

ScriptError runtime(std::string msg) {
    return ScriptError::runtime(std::move(msg));
}

void set_line(LuaState& state, std::uint32_t line) {
    if (!state.call_stack.empty()) state.call_stack.back().current_line = line;
}

const LuaString* global_name_of(const Expr40& e) {
    if (e.kind() == Expr40::Kind::Var) {
        const auto& ref = e.as<e40::Var>().ref;
        if (ref.kind == VarRef40::Kind::Global) return ref.name.get();
    }
    return nullptr;
}

Value read_var(LuaState& state, const Activation40& act, const VarRef40& ref) {
    switch (ref.kind) {
        case VarRef40::Kind::Local:
            return ref.index < act.locals.size() ? act.locals[ref.index] : Value();
        case VarRef40::Kind::Upvalue:
            return ref.index < act.upvalues.size() ? act.upvalues[ref.index] : Value();
        case VarRef40::Kind::Global:
        default:
            return state.globals()->raw_get(Value::string(ref.name));
    }
}

// The value of a leaf (a number, a string, a variable) without a call of eval_expr and its
// result wrapper; false for every other expression.
[[gnu::always_inline]] inline bool eval_leaf40(LuaState& state, const Activation40& act, const Expr40& e,
                                               Value& out) {
    switch (e.kind()) {
        case Expr40::Kind::Number:
            out = Value::number(e.as<e40::Number>().value);
            return true;
        case Expr40::Kind::String:
            out = Value::string(e.as<e40::String>().value);
            return true;
        case Expr40::Kind::Var:
            out = read_var(state, act, e.as<e40::Var>().ref);
            return true;
        default:
            return false;
    }
}

// An operand: a leaf in place, anything else through eval_expr.
[[gnu::always_inline]] inline LuaResult<void> eval_operand40(LuaState& state, Activation40& act,
                                                             const Expr40& e, Value& out) {
    if (eval_leaf40(state, act, e, out)) return {};
    auto v = eval_expr(state, act, e);
    if (!v) return fail(std::move(v.error()));
    out = std::move(*v);
    return {};
}

// The values of an expression list: every expression but the last gives one value, the last
// all of its values.
LuaResult<void> eval_list(LuaState& state, Activation40& act, const std::vector<Expr40>& exprs,
                          std::vector<Value>& out) {
    out.reserve(out.size() + exprs.size());
    for (std::size_t i = 0; i < exprs.size(); ++i) {
        if (i + 1 == exprs.size()) return eval_multi(state, act, exprs[i], out);
        auto v = eval_expr(state, act, exprs[i]);
        if (!v) return fail(std::move(v.error()));
        out.push_back(std::move(*v));
    }
    return {};
}

LuaResult<std::vector<Value>> eval_call(LuaState& state, Activation40& act, const Expr40& expr) {
    std::vector<Value> args;
    Value fn;
    if (expr.kind() == Expr40::Kind::Call) {
        const auto& c = expr.as<e40::Call>();
        auto f = eval_expr(state, act, *c.func);
        if (!f) return fail(std::move(f.error()));
        fn = std::move(*f);
        if (auto r = eval_list(state, act, c.args, args); !r) return fail(std::move(r.error()));
    } else {
        const auto& m = expr.as<e40::MethodCall>();
        auto obj = eval_expr(state, act, *m.object);
        if (!obj) return fail(std::move(obj.error()));
        auto f = get_index(state, *obj, Value::string(m.name), global_name_of(*m.object));
        if (!f) return fail(std::move(f.error()));
        fn = std::move(*f);
        args.push_back(std::move(*obj));
        if (auto r = eval_list(state, act, m.args, args); !r) return fail(std::move(r.error()));
    }
    return state.call_function(fn, std::move(args));
}

LuaResult<Value> eval_table(LuaState& state, Activation40& act, const e40::Table& node) {
    Rc<Table> t = Table::new_ref();
    double positional = 0;
    for (const auto& field : node.fields) {
        Value key;
        if (field.kind == TableField40::Kind::Keyed) {
            auto k = eval_expr(state, act, *field.key);
            if (!k) return fail(std::move(k.error()));
            key = std::move(*k);
        }
        auto v = eval_expr(state, act, field.value);
        if (!v) return fail(std::move(v.error()));
        if (field.kind == TableField40::Kind::Positional)
            key = Value::number(++positional);
        else if (field.kind == TableField40::Kind::Named)
            key = Value::string(field.name);
        if (auto r = t->set_charged(state, std::move(key), std::move(*v)); !r)
            return fail(std::move(r.error()));
    }
    return Value::table(std::move(t));
}

// A for-loop control value as a float.
LuaResult<double> for_number(const Value& v, const char* what) {
    switch (v.tag()) {
        case Tag::Float:
            return v.as_float();
        case Tag::Integer:
            return static_cast<double>(v.as_integer());
        case Tag::String:
            if (auto d = num::parse_number_text(v.as_string()->view())) return *d;
            break;
        default:
            break;
    }
    return fail(
        runtime(fmt::format("attempt to perform arithmetic on a {} value ({})", v.type_name(), what)));
}

// Runs the statements of a block without cutting its locals back (repeat needs them for its
// condition).
LuaResult<Flow40> run_stmts(LuaState& state, Activation40& act, const Block40& block);

LuaResult<Flow40> exec_stmt(LuaState& state, Activation40& act, const Stmt40& stmt, std::uint32_t line) {
    using K = Stmt40::Kind;
    switch (stmt.kind()) {
        case K::Call: {
            auto r = eval_call(state, act, stmt.as<s40::Call>().call);
            if (!r) return fail(std::move(r.error()));
            return Flow40{};
        }
        case K::Assign: {
            const auto& s = stmt.as<s40::Assign>();
            if (s.targets.size() == 1 && s.values.size() == 1) {
                // One target, one value: the common case, without a value vector.
                auto v = eval_expr(state, act, s.values[0]);
                if (!v) return fail(std::move(v.error()));
                if (auto r = assign(state, act, s.targets[0], std::move(*v)); !r)
                    return fail(std::move(r.error()));
                return Flow40{};
            }
            std::vector<Value> values;
            if (auto r = eval_list(state, act, s.values, values); !r) return fail(std::move(r.error()));
            for (std::size_t i = 0; i < s.targets.size(); ++i) {
                Value v = i < values.size() ? std::move(values[i]) : Value();
                if (auto r = assign(state, act, s.targets[i], std::move(v)); !r)
                    return fail(std::move(r.error()));
            }
            return Flow40{};
        }
        case K::Do:
            return exec_block(state, act, stmt.as<s40::Do>().body);
        case K::While: {
            const auto& s = stmt.as<s40::While>();
            ++act.loop_depth;
            Flow40 out;
            for (;;) {
                if (auto c = state.charge_step(); !c) return fail(std::move(c.error()));
                set_line(state, line);
                auto cond = eval_expr(state, act, s.cond);
                if (!cond) return fail(std::move(cond.error()));
                if (!cond->truthy()) break;
                auto f = exec_block(state, act, s.body);
                if (!f) return f;
                if (f->kind == Flow40::Kind::Break) break;
                if (f->kind == Flow40::Kind::Return) {
                    out = std::move(*f);
                    break;
                }
            }
            --act.loop_depth;
            return out;
        }
        case K::Repeat: {
            const auto& s = stmt.as<s40::Repeat>();
            ++act.loop_depth;
            std::size_t mark = act.locals.size();
            Flow40 out;
            for (;;) {
                if (auto c = state.charge_step(); !c) return fail(std::move(c.error()));
                auto f = run_stmts(state, act, s.body);
                if (!f) return f;
                if (f->kind == Flow40::Kind::Break) break;
                if (f->kind == Flow40::Kind::Return) {
                    out = std::move(*f);
                    break;
                }
                set_line(state, line);
                auto cond = eval_expr(state, act, s.cond);
                if (!cond) return fail(std::move(cond.error()));
                act.locals.resize(mark);
                if (cond->truthy()) break;
            }
            act.locals.resize(mark);
            --act.loop_depth;
            return out;
        }
        case K::If: {
            const auto& s = stmt.as<s40::If>();
            for (const auto& clause : s.clauses) {
                set_line(state, line);
                auto cond = eval_expr(state, act, clause.cond);
                if (!cond) return fail(std::move(cond.error()));
                if (cond->truthy()) return exec_block(state, act, clause.body);
            }
            if (s.else_body) return exec_block(state, act, *s.else_body);
            return Flow40{};
        }
        case K::NumericFor: {
            const auto& s = stmt.as<s40::NumericFor>();
            auto v0 = eval_expr(state, act, s.start);
            if (!v0) return fail(std::move(v0.error()));
            auto v1 = eval_expr(state, act, s.limit);
            if (!v1) return fail(std::move(v1.error()));
            Value v2 = Value::number(1.0);
            if (s.step) {
                auto st = eval_expr(state, act, *s.step);
                if (!st) return fail(std::move(st.error()));
                v2 = std::move(*st);
            }
            auto start = for_number(*v0, "'for' initial value");
            if (!start) return fail(std::move(start.error()));
            auto limit = for_number(*v1, "'for' limit");
            if (!limit) return fail(std::move(limit.error()));
            auto step = for_number(v2, "'for' step");
            if (!step) return fail(std::move(step.error()));
            if (*step == 0) return fail(runtime("'for' step is zero"));
            ++act.loop_depth;
            std::size_t mark = act.locals.size();
            Flow40 out;
            double v = *start;
            for (;;) {
                if (auto c = state.charge_step(); !c) return fail(std::move(c.error()));
                if (*step > 0 ? v > *limit : v < *limit) break;
                // The control variable is the slot at the mark, set anew each pass (the body's
                // own locals above it are cut back by its block).
                if (act.locals.size() != mark + 1) act.locals.resize(mark + 1);
                act.locals[mark] = Value::number(v);
                auto f = exec_block(state, act, s.body);
                if (!f) return f;
                if (f->kind == Flow40::Kind::Break) break;
                if (f->kind == Flow40::Kind::Return) {
                    out = std::move(*f);
                    break;
                }
                v += *step;
            }
            act.locals.resize(mark);
            --act.loop_depth;
            return out;
        }
        case K::GenericFor: {
            const auto& s = stmt.as<s40::GenericFor>();
            Value table;
            for (std::size_t i = 0; i < s.exprs.size(); ++i) {
                auto v = eval_expr(state, act, s.exprs[i]);
                if (!v) return fail(std::move(v.error()));
                if (i == 0) table = std::move(*v);
            }
            if (table.tag() != Tag::Table) return fail(runtime("`for' table must be a table"));
            ++act.loop_depth;
            std::size_t mark = act.locals.size();
            Flow40 out;
            Value position;
            bool started = false;
            for (;;) {
                if (auto c = state.charge_step(); !c) return fail(std::move(c.error()));
                auto n = table.as_table()->next(started ? &position : nullptr);
                if (n.kind != Table::Next::Kind::Entry) break;
                started = true;
                position = n.key;
                act.locals.push_back(std::move(n.key));
                if (s.names.size() > 1) act.locals.push_back(std::move(n.value));
                for (std::size_t i = 2; i < s.names.size(); ++i) act.locals.emplace_back();
                auto f = exec_block(state, act, s.body);
                if (!f) return f;
                act.locals.resize(mark);
                if (f->kind == Flow40::Kind::Break) break;
                if (f->kind == Flow40::Kind::Return) {
                    out = std::move(*f);
                    break;
                }
            }
            act.locals.resize(mark);
            --act.loop_depth;
            return out;
        }
        case K::Function: {
            const auto& s = stmt.as<s40::Function>();
            Value fn = make_closure(state, act, s.proto);
            if (auto r = assign(state, act, s.target, std::move(fn)); !r) return fail(std::move(r.error()));
            return Flow40{};
        }
        case K::Local: {
            const auto& s = stmt.as<s40::Local>();
            if (s.names.size() == 1 && s.values.size() <= 1) {
                Value v;
                if (!s.values.empty()) {
                    auto r = eval_expr(state, act, s.values[0]);
                    if (!r) return fail(std::move(r.error()));
                    v = std::move(*r);
                }
                act.locals.push_back(std::move(v));
                return Flow40{};
            }
            std::vector<Value> values;
            if (auto r = eval_list(state, act, s.values, values); !r) return fail(std::move(r.error()));
            for (std::size_t i = 0; i < s.names.size(); ++i)
                act.locals.push_back(i < values.size() ? std::move(values[i]) : Value());
            return Flow40{};
        }
        case K::Return: {
            Flow40 out;
            out.kind = Flow40::Kind::Return;
            if (auto r = eval_list(state, act, stmt.as<s40::Return>().values, out.values); !r)
                return fail(std::move(r.error()));
            return out;
        }
        case K::Break:
        default:
            if (act.loop_depth == 0) return fail(runtime("no loop to break"));
            return Flow40{Flow40::Kind::Break, {}};
    }
}

LuaResult<Flow40> run_stmts(LuaState& state, Activation40& act, const Block40& block) {
    if (native_stack::stack_exhausted()) return fail(native_stack::nesting_error());
    for (std::size_t i = 0; i < block.stmts.size(); ++i) {
        if (auto c = state.charge_step(); !c) return fail(std::move(c.error()));
        std::uint32_t line = i < block.lines.size() ? block.lines[i] : 0;
        set_line(state, line);
        auto f = exec_stmt(state, act, block.stmts[i], line);
        if (!f) return f;
        if (f->kind != Flow40::Kind::Normal) return f;
    }
    return Flow40{};
}

}  // namespace

LuaResult<Flow40> exec_block(LuaState& state, Activation40& act, const Block40& block) {
    std::size_t mark = act.locals.size();
    auto f = run_stmts(state, act, block);
    if (f && act.locals.size() > mark) act.locals.resize(mark);
    return f;
}

LuaResult<Value> eval_expr(LuaState& state, Activation40& act, const Expr40& expr) {
    using K = Expr40::Kind;
    if (native_stack::stack_exhausted()) return fail(native_stack::nesting_error());
    switch (expr.kind()) {
        case K::Nil:
            return Value();
        case K::Number:
            return Value::number(expr.as<e40::Number>().value);
        case K::String:
            return Value::string(expr.as<e40::String>().value);
        case K::Var:
            return read_var(state, act, expr.as<e40::Var>().ref);
        case K::Upvalue:
            return read_var(state, act, expr.as<e40::Upvalue>().ref);
        case K::Index: {
            const auto& n = expr.as<e40::Index>();
            Value t, k;
            if (auto r = eval_operand40(state, act, *n.table, t); !r) return fail(std::move(r.error()));
            if (auto r = eval_operand40(state, act, *n.key, k); !r) return fail(std::move(r.error()));
            if (t.tag() == Tag::Table) {  // a raw hit needs no tag method
                Value raw = t.as_table()->raw_get(k);
                if (!raw.is_nil()) return raw;
            }
            return get_index(state, t, std::move(k), global_name_of(*n.table));
        }
        case K::Function:
            return make_closure(state, act, expr.as<e40::Function>().proto);
        case K::Table:
            return eval_table(state, act, expr.as<e40::Table>());
        case K::Call:
        case K::MethodCall: {
            auto r = eval_call(state, act, expr);
            if (!r) return fail(std::move(r.error()));
            return first_value(std::move(*r));
        }
        case K::And: {
            const auto& n = expr.as<e40::And>();
            auto l = eval_expr(state, act, *n.lhs);
            if (!l || !l->truthy()) return l;
            return eval_expr(state, act, *n.rhs);
        }
        case K::Or: {
            const auto& n = expr.as<e40::Or>();
            auto l = eval_expr(state, act, *n.lhs);
            if (!l || l->truthy()) return l;
            return eval_expr(state, act, *n.rhs);
        }
        case K::Binary: {
            const auto& n = expr.as<e40::Binary>();
            Value lv, rv;
            if (auto c = eval_operand40(state, act, *n.lhs, lv); !c) return fail(std::move(c.error()));
            if (auto c = eval_operand40(state, act, *n.rhs, rv); !c) return fail(std::move(c.error()));
            const Value* l = &lv;
            const Value* r = &rv;
            // Fast path for the common number cases; the operator routine gives the same answer.
            if (l->tag() == Tag::Float && r->tag() == Tag::Float) {
                double a = l->as_float(), b = r->as_float();
                switch (n.op) {
                    case BinOp40::Add:
                        return Value::number(a + b);
                    case BinOp40::Sub:
                        return Value::number(a - b);
                    case BinOp40::Mul:
                        return Value::number(a * b);
                    case BinOp40::Lt:
                        return a < b ? Value::number(1) : Value();
                    default:
                        break;
                }
            }
            return binary_op(state, static_cast<std::uint8_t>(n.op), std::move(lv), std::move(rv));
        }
        case K::Paren:
            return eval_expr(state, act, *expr.as<e40::Paren>().inner);
        case K::Unary:
        default: {
            const auto& n = expr.as<e40::Unary>();
            auto v = eval_expr(state, act, *n.operand);
            if (!v) return v;
            return unary_op(state, static_cast<std::uint8_t>(n.op), std::move(*v));
        }
    }
}

LuaResult<void> eval_multi(LuaState& state, Activation40& act, const Expr40& expr, std::vector<Value>& out) {
    if (expr.kind() == Expr40::Kind::Call || expr.kind() == Expr40::Kind::MethodCall) {
        auto r = eval_call(state, act, expr);
        if (!r) return fail(std::move(r.error()));
        if (out.empty()) {
            out = std::move(*r);
        } else {
            for (auto& v : *r) out.push_back(std::move(v));
        }
        return {};
    }
    auto v = eval_expr(state, act, expr);
    if (!v) return fail(std::move(v.error()));
    out.push_back(std::move(*v));
    return {};
}

LuaResult<void> assign(LuaState& state, Activation40& act, const Expr40& target, Value value) {
    if (target.kind() == Expr40::Kind::Var) {
        const auto& ref = target.as<e40::Var>().ref;
        if (ref.kind == VarRef40::Kind::Local) {
            if (act.locals.size() <= ref.index) act.locals.resize(ref.index + 1);
            act.locals[ref.index] = std::move(value);
        } else {
            state.raw_set_global(Value::string(ref.name), std::move(value));
        }
        return {};
    }
    if (target.kind() != Expr40::Kind::Index) return fail(runtime("cannot assign to this expression"));
    const auto& n = target.as<e40::Index>();
    auto t = eval_expr(state, act, *n.table);
    if (!t) return fail(std::move(t.error()));
    auto k = eval_expr(state, act, *n.key);
    if (!k) return fail(std::move(k.error()));
    return set_index(state, *t, std::move(*k), std::move(value));
}

Value make_closure(LuaState& state, const Activation40& act, std::shared_ptr<const Proto40> proto) {
    std::vector<Value> ups;
    ups.reserve(proto->upvalues.size());
    for (const auto& desc : proto->upvalues) ups.push_back(read_var(state, act, desc.source));
    return Value::function(Rc<NativeFunction>(new ScriptClosure40(std::move(ups), std::move(proto))));
}

LuaResult<std::vector<Value>> ScriptClosure40::call(LuaState& state, std::span<const Value> args) {
    return call_closure(*this, state, args);
}

LuaResult<std::vector<Value>> call_closure(const ScriptClosure40& closure, LuaState& state,
                                           std::span<const Value> args) {
    if (auto d = state.enter_call(); !d) return fail(std::move(d.error()));
    native_stack::StackGuard guard;
    const Proto40& proto = *closure.proto();
    state.call_stack.push_back(CallFrame{proto.source, proto.name, proto.line_defined, 0});
    auto result = [&]() -> LuaResult<std::vector<Value>> {
        Activation40 act;
        act.upvalues = closure.upvalues();
        const std::size_t p = proto.params.size();
        act.locals.reserve(p + 8);
        for (std::size_t i = 0; i < p; ++i) act.locals.push_back(i < args.size() ? args[i] : Value());
        if (proto.is_vararg) {
            std::uint64_t extra = args.size() > p ? args.size() - p : 0;
            std::uint64_t cost = (extra + 1) > UINT64_MAX / 48 ? UINT64_MAX : (extra + 1) * 48;
            if (auto c = state.charge_memory(cost); !c) return fail(std::move(c.error()));
            Rc<Table> arg = Table::new_ref();
            for (std::uint64_t j = 0; j < extra; ++j)
                (void)arg->raw_set(Value::number(static_cast<double>(j + 1)), args[p + j]);
            (void)arg->raw_set(Value::from_bytes("n"), Value::number(static_cast<double>(extra)));
            act.locals.push_back(Value::table(std::move(arg)));
        }
        auto f = exec_block(state, act, proto.body);
        if (!f) return fail(std::move(f.error()));
        if (f->kind == Flow40::Kind::Return) return std::move(f->values);
        return std::vector<Value>{};
    }();
    if (!result && result.error().trace().empty() && !state.call_stack.empty())
        result.error().trace() = state.trace_from_frames();
    if (!state.call_stack.empty()) state.call_stack.pop_back();
    state.leave_call();
    return result;
}

LuaResult<std::vector<Value>> run_main(LuaState& state, const Chunk40& chunk) {
    Rc<ScriptClosure40> closure(new ScriptClosure40({}, chunk.main));
    return call_closure(*closure, state, {});
}

}  // namespace ks::lua::interp
