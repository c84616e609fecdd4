// The Lua 5.0 / 5.5 parser: recursive descent over the token vector, building the tree of
// ast5.hpp without resolving names.
//
// Operator precedence is a table of left and right priorities per token and dialect; an
// operator a dialect lacks simply ends the expression. Scopes are kept only for the read-only
// check of Lua 5.5 (const/close locals and loop variables). Every nested construct opens a
// syntax level; more than 200 fail with "chunk has too many syntax levels", which also bounds
// the native stack. Errors unwind as a C++ exception to the entry point, which returns them as
// values.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <type_traits>

#include "ks/lua/ast5.hpp"
#include "strings_pool.hpp"

namespace ks::lua {

namespace {

struct ParseFailure {
    ScriptError error;
};

struct LocalVar5 {
    const LuaString* name = nullptr;  // from the chunk's pool: compared by pointer
    bool read_only = false;
    std::uint32_t slot = 0;
};

struct FuncState5 {
    std::vector<std::vector<LocalVar5>> scopes;
    std::vector<Name5> local_names;
    bool is_vararg = false;
    std::uint32_t active = 0;  // frame slots held by the locals in scope
    std::uint32_t slot_count = 0;
    std::vector<std::uint8_t> cell_slots;
    std::vector<Upvalue5> upvalues;
};

std::uint32_t depth_of(const ExprBox5& b) {
    return b ? b->depth : 0;
}
std::uint32_t depth_of(const std::vector<Expr5>& v) {
    std::uint32_t d = 0;
    for (const auto& e : v) d = std::max(d, e.depth);
    return d;
}
// Height of a node from its children's heights.
std::uint32_t height(const Expr5& e) {
    std::uint32_t c = 0;
    std::visit(
        [&](const auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, e5::Index>) {
                c = std::max(depth_of(n.table), depth_of(n.key));
            } else if constexpr (std::is_same_v<T, e5::Call>) {
                c = std::max(depth_of(n.callee), depth_of(n.args));
            } else if constexpr (std::is_same_v<T, e5::MethodCall>) {
                c = std::max(depth_of(n.object), depth_of(n.args));
            } else if constexpr (std::is_same_v<T, e5::Binary>) {
                c = std::max(depth_of(n.left), depth_of(n.right));
            } else if constexpr (std::is_same_v<T, e5::Unary>) {
                c = depth_of(n.operand);
            } else if constexpr (std::is_same_v<T, e5::Paren>) {
                c = depth_of(n.inner);
            } else if constexpr (std::is_same_v<T, e5::Table>) {
                for (const auto& f : n.fields) c = std::max({c, f.value.depth, depth_of(f.key)});
            }
        },
        e.node);
    return c + 1;
}
using e5::FlatOp5;
using e5::kMaxFlatOperands;
using e5::kMaxFlatOps;
using e5::kMaxFlatResults;

// The flat form of an operator expression (see FlatOp5), built when the operator is made.
struct Flattener {
    std::vector<FlatOp5> ops;
    std::size_t results = 0, depth = 0, max_depth = 0;

    static bool flat_operator(BinOp5 op) {
        switch (op) {
            case BinOp5::Add:
            case BinOp5::Sub:
            case BinOp5::Mul:
            case BinOp5::Div:
            case BinOp5::Mod:
            case BinOp5::IDiv:
            case BinOp5::BAnd:
            case BinOp5::BOr:
            case BinOp5::BXor:
            case BinOp5::Eq:
            case BinOp5::Ne:
            case BinOp5::Lt:
            case BinOp5::Le:
            case BinOp5::Gt:
            case BinOp5::Ge:
                return true;
            default:
                return false;
        }
    }
    bool push(FlatOp5 op) {
        using K = FlatOp5::Kind;
        if (ops.size() == kMaxFlatOps) return false;
        if (op.kind == K::Binary || op.kind == K::Index) {
            if (++results > kMaxFlatResults) return false;
            --depth;  // two operands taken, one result left
        } else if (op.kind == K::BinaryLocal || op.kind == K::BinaryConstant || op.kind == K::IndexConstant) {
            if (++results > kMaxFlatResults) return false;  // one operand taken, one result left
        } else {
            if (++depth > kMaxFlatOperands) return false;
        }
        ops.push_back(std::move(op));
        return true;
    }
    // A right operand that an instruction can carry: a local or a number or string constant.
    static std::optional<FlatOp5> immediate(const Expr5& e) {
        switch (e.kind()) {
            case Expr5::Kind::Integer:
                return FlatOp5{FlatOp5::Kind::Constant, BinOp5::Add, 0, Value::integer(e.as<e5::Integer>().value)};
            case Expr5::Kind::Float:
                return FlatOp5{FlatOp5::Kind::Constant, BinOp5::Add, 0, Value::number(e.as<e5::Float>().value)};
            case Expr5::Kind::String:
                return FlatOp5{FlatOp5::Kind::Constant, BinOp5::Add, 0, Value::string(e.as<e5::String>().value)};
            case Expr5::Kind::Name:
                if (e.as<e5::Name>().where != NameKind5::Local) return std::nullopt;
                return FlatOp5{FlatOp5::Kind::Local, BinOp5::Add, e.as<e5::Name>().index, Value()};
            default:
                return std::nullopt;
        }
    }
    // An instruction of kind `two` (operands both taken from the stack), or its form with the
    // right operand carried when `right` is one it can carry.
    bool take(const Expr5& right, FlatOp5 two, FlatOp5::Kind with_local, FlatOp5::Kind with_constant) {
        if (auto imm = immediate(right)) {
            imm->kind = imm->kind == FlatOp5::Kind::Local ? with_local : with_constant;
            imm->op = two.op;
            return push(std::move(*imm));
        }
        return add(right) && push(std::move(two));
    }
    bool add(const Expr5& e) {
        switch (e.kind()) {
            case Expr5::Kind::Integer:
                return push({FlatOp5::Kind::Constant, BinOp5::Add, 0, Value::integer(e.as<e5::Integer>().value)});
            case Expr5::Kind::Float:
                return push({FlatOp5::Kind::Constant, BinOp5::Add, 0, Value::number(e.as<e5::Float>().value)});
            case Expr5::Kind::String:
                return push({FlatOp5::Kind::Constant, BinOp5::Add, 0, Value::string(e.as<e5::String>().value)});
            case Expr5::Kind::Name: {
                const auto& n = e.as<e5::Name>();
                if (n.where == NameKind5::Global) return false;
                return push({n.where == NameKind5::Local ? FlatOp5::Kind::Local : FlatOp5::Kind::Upvalue,
                             BinOp5::Add, n.index, Value()});
            }
            case Expr5::Kind::Paren:
                return add(*e.as<e5::Paren>().inner);
            case Expr5::Kind::Index: {
                const auto& ix = e.as<e5::Index>();
                // A local key stays on the operands: the slot form is kept for operators.
                if (ix.key->kind() == Expr5::Kind::Name)
                    return add(*ix.table) && add(*ix.key) && push({FlatOp5::Kind::Index, BinOp5::Add, 0, Value()});
                return add(*ix.table) && take(*ix.key, {FlatOp5::Kind::Index, BinOp5::Add, 0, Value()},
                                              FlatOp5::Kind::Index, FlatOp5::Kind::IndexConstant);
            }
            case Expr5::Kind::Binary: {
                const auto& b = e.as<e5::Binary>();
                return flat_operator(b.op) && add(*b.left) &&
                       take(*b.right, {FlatOp5::Kind::Binary, b.op, 0, Value()}, FlatOp5::Kind::BinaryLocal,
                            FlatOp5::Kind::BinaryConstant);
            }
            default:
                return false;
        }
    }
};

// Gives a new operator node its flat form when it has one with more than one operator or
// index (a single one on two leaves is as quick on the tree).
void flatten_binary(Expr5& e) {
    Flattener f;
    if (!f.add(e) || f.results < 2) return;
    std::get<e5::Binary>(e.node).flat = std::move(f.ops);
}

ExprBox5 box(Expr5 e) {
    return std::make_unique<Expr5>(std::move(e));
}

struct OpInfo {
    std::uint8_t left = 0, right = 0;
    BinOp5 op = BinOp5::Add;
    bool only55 = false;
};

OpInfo binary_op(TokenKind k) {
    switch (k) {
        case TokenKind::Or:
            return {1, 1, BinOp5::Or, false};
        case TokenKind::And:
            return {2, 2, BinOp5::And, false};
        case TokenKind::Lt:
            return {3, 3, BinOp5::Lt, false};
        case TokenKind::Gt:
            return {3, 3, BinOp5::Gt, false};
        case TokenKind::Le:
            return {3, 3, BinOp5::Le, false};
        case TokenKind::Ge:
            return {3, 3, BinOp5::Ge, false};
        case TokenKind::Ne:
            return {3, 3, BinOp5::Ne, false};
        case TokenKind::Eq:
            return {3, 3, BinOp5::Eq, false};
        case TokenKind::Pipe:
            return {4, 4, BinOp5::BOr, true};
        case TokenKind::Tilde:
            return {5, 5, BinOp5::BXor, true};
        case TokenKind::Ampersand:
            return {6, 6, BinOp5::BAnd, true};
        case TokenKind::Shl:
            return {7, 7, BinOp5::Shl, true};
        case TokenKind::Shr:
            return {7, 7, BinOp5::Shr, true};
        case TokenKind::Concat:
            return {9, 8, BinOp5::Concat, false};
        case TokenKind::Plus:
            return {10, 10, BinOp5::Add, false};
        case TokenKind::Minus:
            return {10, 10, BinOp5::Sub, false};
        case TokenKind::Star:
            return {11, 11, BinOp5::Mul, false};
        case TokenKind::Slash:
            return {11, 11, BinOp5::Div, false};
        case TokenKind::Percent:
            return {11, 11, BinOp5::Mod, true};
        case TokenKind::DoubleSlash:
            return {11, 11, BinOp5::IDiv, true};
        case TokenKind::Caret:
            return {14, 13, BinOp5::Pow, false};
        default:
            return {};
    }
}
constexpr std::uint8_t kUnaryPriority = 12;

// The line a statement reports while it runs (Stmt5::line): its leading expression's first
// call, method call, operator or index line.
std::optional<std::uint64_t> statement_expr_line(const Expr5& e) {
    switch (e.kind()) {
        case Expr5::Kind::Call:
            return e.as<e5::Call>().line;
        case Expr5::Kind::MethodCall:
            return e.as<e5::MethodCall>().line;
        case Expr5::Kind::Binary:
            return e.as<e5::Binary>().line;
        case Expr5::Kind::Unary:
            return e.as<e5::Unary>().line;
        case Expr5::Kind::Index: {
            const auto& ix = e.as<e5::Index>();
            if (auto l = statement_expr_line(*ix.table)) return l;
            return statement_expr_line(*ix.key);
        }
        case Expr5::Kind::Paren:
            return statement_expr_line(*e.as<e5::Paren>().inner);
        default:
            return std::nullopt;
    }
}

const Expr5* statement_leading_expr(const Stmt5& s) {
    switch (s.kind()) {
        case Stmt5::Kind::ExprStat:
            return &s.as<s5::ExprStat>().call;
        case Stmt5::Kind::Assign: {
            const auto& a = s.as<s5::Assign>();
            if (!a.values.empty()) return &a.values.front();
            return a.targets.empty() ? nullptr : &a.targets.front();
        }
        case Stmt5::Kind::Local: {
            const auto& l = s.as<s5::Local>();
            return l.values.empty() ? nullptr : &l.values.front();
        }
        case Stmt5::Kind::Global: {
            const auto& g = s.as<s5::Global>();
            return g.values.empty() ? nullptr : &g.values.front();
        }
        case Stmt5::Kind::While:
            return &s.as<s5::While>().cond;
        case Stmt5::Kind::Repeat:
            return &s.as<s5::Repeat>().cond;
        case Stmt5::Kind::If: {
            const auto& i = s.as<s5::If>();
            return i.clauses.empty() ? nullptr : &i.clauses.front().cond;
        }
        case Stmt5::Kind::NumericFor:
            return &s.as<s5::NumericFor>().start;
        case Stmt5::Kind::GenericFor: {
            const auto& g = s.as<s5::GenericFor>();
            return g.exprs.empty() ? nullptr : &g.exprs.front();
        }
        case Stmt5::Kind::Return: {
            const auto& r = s.as<s5::Return>();
            return r.values.empty() ? nullptr : &r.values.front();
        }
        default:
            return nullptr;
    }
}

std::uint64_t statement_line(const Stmt5& s) {
    const Expr5* lead = statement_leading_expr(s);
    if (!lead) return 0;
    return statement_expr_line(*lead).value_or(0);
}

class Parser5 {
  public:
    Parser5(TokenStream& tokens, std::string_view chunk_name, Dialect d)
        : tokens_(tokens),
          chunk_(utf8_lossy(chunk_name)),
          chunk_name_(LuaString::make(chunk_name)),
          dialect_(d == Dialect::Lua50 ? Dialect::Lua50 : Dialect::Lua55) {}

    std::shared_ptr<const Proto5> chunk() {
        funcs_.push_back(FuncState5{{{}}, {}, true, 0, 0, {}, {}});
        auto p = std::make_shared<Proto5>();
        if (is50()) {
            // The 5.0 main chunk sees its arguments as the local "arg" (not a declared name).
            p->vararg_name = pool_.get("arg");
            p->vararg_slot = new_slot(*p->vararg_name, false);
        }
        Block5 body = block(BlockKind::Function);
        if (cur().kind != TokenKind::Eof) throw_near("'<eof>' expected");
        p->name = pool_.get("main");
        p->body = std::move(body);
        p->local_names = std::move(funcs_.back().local_names);
        take_frame(*p);
        p->chunk_name = chunk_name_;
        p->line = 0;
        p->is_vararg = true;
        funcs_.pop_back();
        return p;
    }

  private:
    bool is50() const { return dialect_ == Dialect::Lua50; }
    bool is55() const { return dialect_ == Dialect::Lua55; }

    // ---- cursor and errors --------------------------------------------------------------
    const Token& cur() const { return tokens_.cur(); }
    const Token& peek() { return tokens_.peek(); }
    void advance() { tokens_.advance(); }
    bool test_next(TokenKind k) {
        if (cur().kind != k) return false;
        advance();
        return true;
    }
    void check_next(TokenKind k) {
        if (!test_next(k)) throw_near(fmt::format("'{}' expected", token_kind_text(k)));
    }
    Name5 check_name() {
        if (cur().kind != TokenKind::Name) throw_near("<name> expected");
        Name5 n = pool_.get(cur().text());
        advance();
        return n;
    }
    [[noreturn]] void throw_near(std::string_view msg) {
        throw ParseFailure{ScriptError::syntax(
            fmt::format("{}:{}: {} near '{}'", chunk_, cur().line, msg, cur().display()))};
    }

    // A finished expression node; fails when the tree grows beyond kMaxExprDepth.
    template <typename T>
    Expr5 node(T n) {
        Expr5 e{std::move(n)};
        e.depth = height(e);
        if (e.depth > parse5::kMaxExprDepth) throw_near("chunk has too many syntax levels");
        return e;
    }

    struct Level {
        explicit Level(Parser5& p) : p_(p) {
            if (++p_.depth_ > parse5::kMaxLevels) p_.throw_near("chunk has too many syntax levels");
        }
        ~Level() { --p_.depth_; }
        Parser5& p_;
    };

    // ---- scopes -------------------------------------------------------------------------
    FuncState5& fs() { return funcs_.back(); }
    void open_scope() { fs().scopes.emplace_back(); }
    void close_scope() {
        fs().active -= static_cast<std::uint32_t>(fs().scopes.back().size());
        fs().scopes.pop_back();
    }
    // A local in the innermost scope on the next free frame slot; returns the slot.
    std::uint32_t new_slot(const Name5& name, bool read_only) {
        auto& f = fs();
        const std::uint32_t slot = f.active++;
        if (f.active > f.slot_count) {
            f.slot_count = f.active;
            f.cell_slots.resize(f.slot_count, 0);
        }
        f.scopes.back().push_back(LocalVar5{name.get(), read_only, slot});
        return slot;
    }
    std::uint32_t declare_local(const Name5& name, bool read_only) {
        auto& f = fs();
        bool known = false;
        for (const auto& n : f.local_names)
            if (n->view() == name->view()) known = true;
        if (!known) f.local_names.push_back(name);
        return new_slot(name, read_only);
    }
    static const LocalVar5* find_local(const FuncState5& f, const LuaString* name) {
        for (auto s = f.scopes.rbegin(); s != f.scopes.rend(); ++s)
            for (auto v = s->rbegin(); v != s->rend(); ++v)
                if (v->name == name) return &*v;
        return nullptr;
    }
    // The upvalue of the function at `level` that reaches the local `name` of an enclosing
    // function, made on first use (with one in each function between); none for a global.
    // The local's slot becomes a cell slot.
    std::optional<std::uint32_t> find_upvalue(std::size_t level, const LuaString* name) {
        if (level == 0) return std::nullopt;
        FuncState5& parent = funcs_[level - 1];
        Upvalue5 from;
        if (const LocalVar5* v = find_local(parent, name)) {
            parent.cell_slots[v->slot] = 1;
            from = Upvalue5{true, v->slot};
        } else if (auto up = find_upvalue(level - 1, name)) {
            from = Upvalue5{false, *up};
        } else {
            return std::nullopt;
        }
        auto& ups = funcs_[level].upvalues;
        for (std::size_t i = 0; i < ups.size(); ++i)
            if (ups[i].from_frame == from.from_frame && ups[i].index == from.index)
                return static_cast<std::uint32_t>(i);
        ups.push_back(from);
        return static_cast<std::uint32_t>(ups.size() - 1);
    }
    // A name as a local of this function, an upvalue, or a global.
    e5::Name resolve(Name5 name) {
        e5::Name n{std::move(name)};
        if (const LocalVar5* v = find_local(fs(), n.name.get())) {
            n.where = NameKind5::Local;
            n.index = v->slot;
        } else if (auto up = find_upvalue(funcs_.size() - 1, n.name.get())) {
            n.where = NameKind5::Upvalue;
            n.index = *up;
        }
        return n;
    }
    // The frame of a finished function.
    void take_frame(Proto5& p) {
        p.slot_count = fs().slot_count;
        p.cell_slots = std::move(fs().cell_slots);
        p.upvalues = std::move(fs().upvalues);
    }
    void check_assignable(const Expr5& target) {
        if (target.kind() == Expr5::Kind::Index) return;
        if (target.kind() != Expr5::Kind::Name) throw_near("syntax error");
        const LuaString* name = target.as<e5::Name>().name.get();
        for (auto f = funcs_.rbegin(); f != funcs_.rend(); ++f)
            if (const LocalVar5* v = find_local(*f, name)) {
                if (is55() && v->read_only)
                    throw_near(fmt::format("attempt to assign to const variable '{}'", name->view()));
                return;
            }
    }

    // ---- expressions --------------------------------------------------------------------
    Expr5 expr() {
        Level level(*this);
        return subexpr(0);
    }
    Expr5 leveled_subexpr(std::uint8_t limit) {
        Level level(*this);
        return subexpr(limit);
    }

    std::optional<UnOp5> unary_op(TokenKind k) const {
        switch (k) {
            case TokenKind::Minus:
                return UnOp5::Neg;
            case TokenKind::Not:
                return UnOp5::Not;
            case TokenKind::Hash:
                return is55() ? std::optional(UnOp5::Len) : std::nullopt;
            case TokenKind::Tilde:
                return is55() ? std::optional(UnOp5::BNot) : std::nullopt;
            default:
                return std::nullopt;
        }
    }

    Expr5 subexpr(std::uint8_t limit) {
        Expr5 e;
        if (auto uop = unary_op(cur().kind)) {
            const std::uint64_t line = cur().line;
            advance();
            Expr5 operand = leveled_subexpr(kUnaryPriority);
            e = node(e5::Unary{box(std::move(operand)), line, *uop});
        } else {
            e = simple_expr();
        }
        while (true) {
            const OpInfo op = binary_op(cur().kind);
            if (op.left == 0 || (op.only55 && !is55()) || op.left <= limit) return e;
            const std::uint64_t line = cur().line;
            advance();
            Expr5 right = leveled_subexpr(op.right);
            e = node(e5::Binary{box(std::move(e)), box(std::move(right)), line, op.op, {}});
            if (is55()) flatten_binary(e);
        }
    }

    Expr5 simple_expr() {
        switch (cur().kind) {
            case TokenKind::Number: {
                Expr5 e = node(e5::Float{cur().number});
                advance();
                return e;
            }
            case TokenKind::Integer: {
                Expr5 e = node(e5::Integer{cur().integer});
                advance();
                return e;
            }
            case TokenKind::String: {
                Expr5 e = node(e5::String{pool_.get(cur().text())});
                advance();
                return e;
            }
            case TokenKind::Nil:
                advance();
                return node(e5::Nil{});
            case TokenKind::True:
                advance();
                return node(e5::True{});
            case TokenKind::False:
                advance();
                return node(e5::False{});
            case TokenKind::Dots:
                if (is50()) throw_near("<name> or '(' expected");
                advance();
                return node(e5::Vararg{});
            case TokenKind::LBrace:
                return table_constructor();
            case TokenKind::Function: {
                const std::uint64_t line = cur().line;
                advance();
                return node(e5::Function{function_body(pool_.get("anonymous"), line, false)});
            }
            default:
                return suffixed_expr();
        }
    }

    Expr5 suffixed_expr() {
        Expr5 e;
        if (cur().kind == TokenKind::Name) {
            e = node(resolve(pool_.get(cur().text())));
            advance();
        } else if (test_next(TokenKind::LParen)) {
            Expr5 inner = leveled_subexpr(0);
            check_next(TokenKind::RParen);
            e = node(e5::Paren{box(std::move(inner))});
        } else {
            throw_near("unexpected symbol");
        }
        while (true) {
            switch (cur().kind) {
                case TokenKind::Dot: {
                    advance();
                    Name5 n = check_name();
                    e = node(e5::Index{box(std::move(e)), box(node(e5::String{std::move(n)}))});
                    break;
                }
                case TokenKind::LBracket: {
                    advance();
                    Expr5 key = leveled_subexpr(0);
                    check_next(TokenKind::RBracket);
                    e = node(e5::Index{box(std::move(e)), box(std::move(key))});
                    break;
                }
                case TokenKind::Colon: {
                    const std::uint64_t line = cur().line;
                    advance();
                    Name5 n = check_name();
                    auto args = call_args();
                    e = node(e5::MethodCall{std::move(n), std::move(args), box(std::move(e)), line});
                    break;
                }
                case TokenKind::LParen:
                case TokenKind::String:
                case TokenKind::LBrace: {
                    const std::uint64_t line = cur().line;
                    auto args = call_args();
                    e = node(e5::Call{std::move(args), box(std::move(e)), line});
                    break;
                }
                default:
                    return e;
            }
        }
    }

    std::vector<Expr5> call_args() {
        std::vector<Expr5> args;
        switch (cur().kind) {
            case TokenKind::String:
                args.push_back(node(e5::String{pool_.get(cur().text())}));
                advance();
                return args;
            case TokenKind::LParen:
                advance();
                if (cur().kind != TokenKind::RParen) args = expr_list();
                check_next(TokenKind::RParen);
                return args;
            case TokenKind::LBrace:
                args.push_back(table_constructor());
                return args;
            default:
                throw_near("function arguments expected");
        }
    }

    std::vector<Expr5> expr_list() {
        std::vector<Expr5> list;
        list.push_back(leveled_subexpr(0));
        while (test_next(TokenKind::Comma)) list.push_back(leveled_subexpr(0));
        return list;
    }

    Expr5 table_constructor() {
        check_next(TokenKind::LBrace);
        std::vector<TableField5> fields;
        while (cur().kind != TokenKind::RBrace) {
            TableField5 f;
            if (cur().kind == TokenKind::Name && peek().kind == TokenKind::Assign) {
                f.kind = TableField5::Kind::Keyed;
                f.key = box(node(e5::String{pool_.get(cur().text())}));
                advance();
                advance();
                f.value = leveled_subexpr(0);
            } else if (test_next(TokenKind::LBracket)) {
                f.kind = TableField5::Kind::Keyed;
                f.key = box(leveled_subexpr(0));
                check_next(TokenKind::RBracket);
                check_next(TokenKind::Assign);
                f.value = leveled_subexpr(0);
            } else {
                f.value = leveled_subexpr(0);
            }
            fields.push_back(std::move(f));
            if (!test_next(TokenKind::Comma) && !test_next(TokenKind::Semicolon)) break;
        }
        check_next(TokenKind::RBrace);
        return node(e5::Table{std::move(fields)});
    }

    // ---- statements ---------------------------------------------------------------------
    static bool block_follow(TokenKind k) {
        return k == TokenKind::Else || k == TokenKind::ElseIf || k == TokenKind::End ||
               k == TokenKind::Until || k == TokenKind::Eof;
    }

    // ---- goto and labels -----------------------------------------------------------------
    //
    // Gotos resolve when the program runs, but one that jumps forward into the scope of a local
    // is refused here, as the reference interpreter does: the local would be visible without
    // its declaration having run. Each open block keeps its pending gotos, tagged with the
    // index of the statement that holds them; at the block's end a goto finds the block's
    // first label of its name (as the interpreter does), and one that finds none passes on to
    // the enclosing block (never out of a function).
    enum class BlockKind : std::uint8_t { Plain, Repeat, Function };
    struct PendingGoto {
        Name5 label;
        std::uint64_t line = 0;
        std::size_t stmt = 0;  // index of the statement holding the goto in the block
    };
    struct GotoFrame {
        std::vector<PendingGoto> pending;
        std::vector<std::pair<std::size_t, std::uint64_t>> label_lines;  // statement, line after it
        std::size_t stmt = 0;                                            // statement being parsed
    };

    void check_gotos(const std::vector<Stmt5>& stmts, BlockKind kind) {
        GotoFrame frame = std::move(gotos_.back());
        gotos_.pop_back();
        for (PendingGoto& g : frame.pending) {
            std::optional<std::size_t> at;
            for (std::size_t k = 0; k < stmts.size() && !at; ++k)
                if (stmts[k].kind() == Stmt5::Kind::Label && stmts[k].as<s5::Label>().name.get() == g.label.get())
                    at = k;
            if (!at) {
                if (kind != BlockKind::Function && !gotos_.empty())
                    gotos_.back().pending.push_back(PendingGoto{std::move(g.label), g.line, gotos_.back().stmt});
                continue;
            }
            if (*at < g.stmt) continue;  // backward: the label's scope is already the goto's
            // A label followed only by labels up to the block's end (not a repeat's, whose
            // condition still sees the locals) is outside the scope of the block's locals.
            bool last = kind != BlockKind::Repeat;
            for (std::size_t k = *at + 1; k < stmts.size() && last; ++k)
                last = stmts[k].kind() == Stmt5::Kind::Label;
            if (last) continue;
            for (std::size_t k = g.stmt + 1; k < *at; ++k) {
                const Name5* local = nullptr;
                if (stmts[k].kind() == Stmt5::Kind::Local) local = &stmts[k].as<s5::Local>().decls.front().name;
                if (stmts[k].kind() == Stmt5::Kind::LocalFunction) local = &stmts[k].as<s5::LocalFunction>().name;
                if (!local) continue;
                std::size_t end = *at;  // labels in a row report the line after the last
                while (end + 1 < stmts.size() && stmts[end + 1].kind() == Stmt5::Kind::Label) ++end;
                std::uint64_t line = 0;
                for (const auto& [stmt, after] : frame.label_lines)
                    if (stmt == end) line = after;
                throw ParseFailure{ScriptError::syntax(
                    fmt::format("{}:{}: <goto {}> at line {} jumps into the scope of local '{}'", chunk_, line,
                                utf8_lossy(g.label->view()), g.line, utf8_lossy((*local)->view())))};
            }
        }
    }

    Block5 block(BlockKind kind = BlockKind::Plain) {
        // Statements gather in a spare vector and move into one of the exact size, so a block
        // costs one allocation however long it grows.
        std::vector<Stmt5> stmts;
        if (!spare_stmts_.empty()) {
            stmts = std::move(spare_stmts_.back());
            spare_stmts_.pop_back();
        }
        gotos_.emplace_back();
        const std::uint32_t first_slot = fs().active;
        while (!block_follow(cur().kind)) {
            if (test_next(TokenKind::Semicolon)) continue;
            const bool is_return = cur().kind == TokenKind::Return;
            gotos_.back().stmt = stmts.size();
            {
                Level level(*this);
                stmts.push_back(statement());
                stmts.back().line = statement_line(stmts.back());
            }
            if (is_return) break;
        }
        Block5 b;
        b.first_slot = first_slot;
        b.end_slot = fs().active;
        b.stmts.reserve(stmts.size());
        b.plain = true;
        for (auto& s : stmts) {
            if (s.kind() == Stmt5::Kind::Label) b.plain = false;
            if (s.kind() == Stmt5::Kind::Local) {
                for (const auto& d : s.as<s5::Local>().decls)
                    if (d.attrib == LocalAttrib5::Close) b.plain = false;
            }
            b.stmts.push_back(std::move(s));
        }
        check_gotos(b.stmts, kind);
        stmts.clear();
        spare_stmts_.push_back(std::move(stmts));
        return b;
    }

    Block5 scoped_block() {
        open_scope();
        Block5 b = block();
        close_scope();
        return b;
    }

    Stmt5 statement() {
        const std::uint64_t line = cur().line;
        switch (cur().kind) {
            case TokenKind::Break:
                advance();
                return Stmt5{s5::Break{}};
            case TokenKind::Do: {
                advance();
                Block5 body = scoped_block();
                check_next(TokenKind::End);
                return Stmt5{s5::Do{std::move(body)}};
            }
            case TokenKind::While: {
                advance();
                Expr5 cond = leveled_subexpr(0);
                check_next(TokenKind::Do);
                Block5 body = scoped_block();
                check_next(TokenKind::End);
                return Stmt5{s5::While{std::move(body), std::move(cond)}};
            }
            case TokenKind::Repeat: {
                advance();
                open_scope();
                Block5 body = block(BlockKind::Repeat);
                check_next(TokenKind::Until);
                Expr5 cond = expr();
                close_scope();
                return Stmt5{s5::Repeat{std::move(body), std::move(cond)}};
            }
            case TokenKind::If:
                return if_stmt();
            case TokenKind::For:
                return for_stmt();
            case TokenKind::Function:
                return function_stmt(line);
            case TokenKind::Local:
                advance();
                return local_stmt(line);
            case TokenKind::Return: {
                advance();
                std::vector<Expr5> values;
                if (!block_follow(cur().kind) && cur().kind != TokenKind::Semicolon) values = expr_list();
                test_next(TokenKind::Semicolon);
                return Stmt5{s5::Return{std::move(values)}};
            }
            case TokenKind::Goto:
                if (is55()) {
                    advance();
                    Name5 label = check_name();
                    gotos_.back().pending.push_back(PendingGoto{label, line, gotos_.back().stmt});
                    return Stmt5{s5::Goto{std::move(label)}};
                }
                break;
            case TokenKind::DoubleColon:
                if (is55()) {
                    advance();
                    Name5 n = check_name();
                    check_next(TokenKind::DoubleColon);
                    // The line reported for a goto into a local's scope: that of the first
                    // token after the label and the empty statements that follow it.
                    while (test_next(TokenKind::Semicolon)) {
                    }
                    gotos_.back().label_lines.emplace_back(gotos_.back().stmt, cur().line);
                    return Stmt5{s5::Label{std::move(n)}};
                }
                break;
            case TokenKind::Global:
                if (is55()) return global_stmt(line);
                break;
            default:
                break;
        }
        Expr5 e = suffixed_expr();
        if (cur().kind == TokenKind::Assign || cur().kind == TokenKind::Comma) {
            std::vector<Expr5> targets;
            targets.push_back(std::move(e));
            while (test_next(TokenKind::Comma)) targets.push_back(suffixed_expr());
            check_next(TokenKind::Assign);
            std::vector<Expr5> values = expr_list();
            for (const auto& t : targets) check_assignable(t);
            return Stmt5{s5::Assign{std::move(targets), std::move(values)}};
        }
        if (e.kind() != Expr5::Kind::Call && e.kind() != Expr5::Kind::MethodCall) throw_near("syntax error");
        return Stmt5{s5::ExprStat{std::move(e)}};
    }

    Stmt5 if_stmt() {
        advance();
        s5::If s;
        do {
            Expr5 cond = leveled_subexpr(0);
            check_next(TokenKind::Then);
            Block5 body = scoped_block();
            s.clauses.push_back(IfClause5{std::move(cond), std::move(body)});
        } while (test_next(TokenKind::ElseIf));
        if (test_next(TokenKind::Else)) s.else_body = std::make_unique<Block5>(scoped_block());
        check_next(TokenKind::End);
        return Stmt5{std::move(s)};
    }

    Stmt5 for_stmt() {
        advance();
        Name5 first = check_name();
        if (test_next(TokenKind::Assign)) {
            Expr5 start = expr();
            check_next(TokenKind::Comma);
            Expr5 limit = expr();
            ExprBox5 step;
            if (test_next(TokenKind::Comma)) step = box(expr());
            check_next(TokenKind::Do);
            open_scope();
            const std::uint32_t slot = declare_local(first, is55());
            Block5 body = block();
            close_scope();
            check_next(TokenKind::End);
            return Stmt5{s5::NumericFor{std::move(first), std::move(body), std::move(start), std::move(limit),
                                        std::move(step), slot}};
        }
        std::vector<Name5> names{std::move(first)};
        while (test_next(TokenKind::Comma)) names.push_back(check_name());
        check_next(TokenKind::In);
        std::vector<Expr5> exprs = expr_list();
        check_next(TokenKind::Do);
        open_scope();
        const std::uint32_t first_slot = fs().active;
        for (const auto& n : names) declare_local(n, is55());
        Block5 body = block();
        close_scope();
        check_next(TokenKind::End);
        return Stmt5{s5::GenericFor{std::move(names), std::move(exprs), std::move(body), first_slot}};
    }

    Stmt5 function_stmt(std::uint64_t line) {
        advance();
        Name5 first = check_name();
        Expr5 target = node(resolve(first));
        check_assignable(target);
        std::string display(first->view());
        bool method = false;
        while (test_next(TokenKind::Dot)) {
            Name5 key = check_name();
            display = fmt::format("{}.{}", display, key->view());
            target = node(e5::Index{box(std::move(target)), box(node(e5::String{std::move(key)}))});
        }
        if (test_next(TokenKind::Colon)) {
            Name5 key = check_name();
            display = fmt::format("{}:{}", display, key->view());
            target = node(e5::Index{box(std::move(target)), box(node(e5::String{std::move(key)}))});
            method = true;
        }
        auto proto = function_body(pool_.get(display), line, method);
        std::vector<Expr5> targets, values;
        targets.push_back(std::move(target));
        values.push_back(node(e5::Function{std::move(proto)}));
        return Stmt5{s5::Assign{std::move(targets), std::move(values)}};
    }

    Stmt5 local_stmt(std::uint64_t line) {
        if (test_next(TokenKind::Function)) {
            Name5 name = check_name();
            const std::uint32_t slot = declare_local(name, false);
            auto proto = function_body(name, line, false);
            return Stmt5{s5::LocalFunction{std::move(name), std::move(proto), slot}};
        }
        std::vector<LocalDecl5> decls;
        do {
            LocalDecl5 d{check_name(), LocalAttrib5::None};
            if (is55() && test_next(TokenKind::Lt)) {
                Name5 attr = check_name();
                if (attr->view() == "const") {
                    d.attrib = LocalAttrib5::Const;
                } else if (attr->view() == "close") {
                    d.attrib = LocalAttrib5::Close;
                } else {
                    throw_near(fmt::format("unknown attribute '{}'", attr->view()));
                }
                check_next(TokenKind::Gt);
            }
            decls.push_back(std::move(d));
        } while (test_next(TokenKind::Comma));
        std::vector<Expr5> values;
        if (test_next(TokenKind::Assign)) values = expr_list();
        for (auto& d : decls) d.slot = declare_local(d.name, d.attrib != LocalAttrib5::None);
        return Stmt5{s5::Local{std::move(decls), std::move(values)}};
    }

    Stmt5 global_stmt(std::uint64_t line) {
        advance();
        if (test_next(TokenKind::Function)) {
            Name5 name = check_name();
            auto proto = function_body(name, line, false);
            std::vector<Expr5> targets, values;
            targets.push_back(node(resolve(std::move(name))));
            values.push_back(node(e5::Function{std::move(proto)}));
            return Stmt5{s5::Assign{std::move(targets), std::move(values)}};
        }
        if (test_next(TokenKind::Lt)) {
            check_name();
            check_next(TokenKind::Gt);
        }
        if (test_next(TokenKind::Star)) return Stmt5{s5::Global{}};
        s5::Global g;
        do {
            g.names.push_back(check_name());
            if (test_next(TokenKind::Lt)) {
                check_name();
                check_next(TokenKind::Gt);
            }
        } while (test_next(TokenKind::Comma));
        if (test_next(TokenKind::Assign)) g.values = expr_list();
        return Stmt5{std::move(g)};
    }

    std::shared_ptr<const Proto5> function_body(Name5 name, std::uint64_t line, bool method) {
        Level level(*this);
        funcs_.push_back(FuncState5{{{}}, {}, false, 0, 0, {}, {}});
        auto p = std::make_shared<Proto5>();
        if (method) {
            Name5 self = pool_.get("self");
            declare_local(self, false);
            p->params.push_back(self);
        }
        check_next(TokenKind::LParen);
        if (cur().kind != TokenKind::RParen) {
            while (true) {
                if (test_next(TokenKind::Dots)) {
                    fs().is_vararg = true;
                    if (is50()) {
                        Name5 arg = pool_.get("arg");
                        p->vararg_slot = declare_local(arg, false);
                        p->vararg_name = arg;
                    } else if (cur().kind == TokenKind::Name) {
                        Name5 n = check_name();
                        p->vararg_slot = declare_local(n, false);
                        p->vararg_name = n;
                    }
                    break;
                }
                Name5 n = check_name();
                declare_local(n, false);
                p->params.push_back(n);
                if (!test_next(TokenKind::Comma)) break;
            }
        }
        check_next(TokenKind::RParen);
        p->body = block(BlockKind::Function);
        check_next(TokenKind::End);
        p->is_vararg = fs().is_vararg;
        p->local_names = std::move(fs().local_names);
        take_frame(*p);
        funcs_.pop_back();
        p->name = std::move(name);
        p->chunk_name = chunk_name_;
        p->line = line;
        return p;
    }

    TokenStream& tokens_;
    std::vector<std::vector<Stmt5>> spare_stmts_;  // emptied statement lists, for block()
    std::string chunk_;
    Rc<LuaString> chunk_name_;
    Dialect dialect_;
    std::vector<FuncState5> funcs_;
    std::vector<GotoFrame> gotos_;  // one per open block
    std::size_t depth_ = 0;
    StringPool pool_;
};

}  // namespace

namespace parse5 {
LuaResult<std::shared_ptr<const Proto5>> parse_chunk(std::string_view chunk_name, std::string_view source,
                                                     Dialect dialect) {
    if (dialect == Dialect::Lua40) dialect = Dialect::Lua55;
    // A lexical error anywhere in the chunk is its error, before any syntax error.
    TokenStream tokens(source, dialect);
    try {
        Parser5 p(tokens, chunk_name, dialect);
        auto chunk = p.chunk();
        if (auto e = tokens.finish()) return fail(std::move(*e));
        return chunk;
    } catch (ParseFailure& f) {
        if (auto e = tokens.finish()) return fail(std::move(*e));
        return fail(std::move(f.error));
    } catch (const std::bad_alloc&) {
        return fail(ScriptError::syntax("not enough memory"));
    }
}
}  // namespace parse5

}  // namespace ks::lua
