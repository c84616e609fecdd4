// The Lua 4.0 parser: recursive descent over the token vector of the whole chunk.
//
// Names are resolved while parsing: each function being parsed keeps a stack of scopes with the
// slots of its locals, so a plain name becomes a local slot or a global, and %name an upvalue
// of the immediately enclosing function. Errors use the 4.0 forms ("`end' expected (to close
// `while' at line 3);\n  last token read: ..."). Inside the parser an error unwinds as a C++
// exception to the entry point, which returns it as a value; nothing escapes the entry.
// Nesting is bounded (kMaxLevels syntax levels), so hostile input cannot exhaust the stack.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <type_traits>

#include "ks/lua/ast40.hpp"
#include "ks/lua/lexer.hpp"
#include "strings_pool.hpp"

namespace ks::lua {

namespace {

struct ParseFailure {
    ScriptError error;
};

struct FuncState40 {
    std::vector<std::vector<std::pair<std::string, std::size_t>>> scopes;
    std::vector<UpvalueDesc40> upvalues;
    std::string name;
    std::size_t active = 0;
};

std::uint32_t clamp_line(std::uint64_t line) {
    return line > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(line);
}

std::uint32_t depth_of(const ExprBox40& b) {
    return b ? b->depth : 0;
}
std::uint32_t depth_of(const std::vector<Expr40>& v) {
    std::uint32_t d = 0;
    for (const auto& e : v) d = std::max(d, e.depth);
    return d;
}
// Height of a node from its children's heights.
std::uint32_t height(const Expr40& e) {
    std::uint32_t c = 0;
    std::visit(
        [&](const auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, e40::Index>) {
                c = std::max(depth_of(n.table), depth_of(n.key));
            } else if constexpr (std::is_same_v<T, e40::Call>) {
                c = std::max(depth_of(n.func), depth_of(n.args));
            } else if constexpr (std::is_same_v<T, e40::MethodCall>) {
                c = std::max(depth_of(n.object), depth_of(n.args));
            } else if constexpr (std::is_same_v<T, e40::And> || std::is_same_v<T, e40::Or> ||
                                 std::is_same_v<T, e40::Binary>) {
                c = std::max(depth_of(n.lhs), depth_of(n.rhs));
            } else if constexpr (std::is_same_v<T, e40::Unary>) {
                c = depth_of(n.operand);
            } else if constexpr (std::is_same_v<T, e40::Paren>) {
                c = depth_of(n.inner);
            } else if constexpr (std::is_same_v<T, e40::Table>) {
                for (const auto& f : n.fields) c = std::max({c, f.value.depth, depth_of(f.key)});
            }
        },
        e.node);
    return c + 1;
}
ExprBox40 box(Expr40 e) {
    return std::make_unique<Expr40>(std::move(e));
}

class Parser40 {
  public:
    Parser40(TokenStream& tokens, std::string_view chunk_name)
        : tokens_(tokens), chunk_(utf8_lossy(chunk_name)), source_(LuaString::make(chunk_name)) {}

    Chunk40 chunk() {
        funcs_.push_back(FuncState40{{{}, {}}, {}, "main", 0});
        Block40 body = block();
        close_scope();
        funcs_.pop_back();
        if (cur().kind != TokenKind::Eof) throw_expected("<eof>");
        auto main = std::make_shared<Proto40>();
        main->body = std::move(body);
        main->name = pool_.get("main");
        main->source = source_;
        return Chunk40{std::move(main)};
    }

  private:
    // ---- cursor -------------------------------------------------------------------------
    const Token& cur() const { return tokens_.cur(); }
    const Token& peek() { return tokens_.peek(); }
    void advance() { tokens_.advance(); }
    bool test_next(TokenKind k) {
        if (cur().kind != k) return false;
        advance();
        return true;
    }
    void check(TokenKind k) {
        if (!test_next(k)) throw_expected(token_kind_text(k));
    }
    void check_match(TokenKind k, std::string_view open, std::uint64_t line) {
        if (!test_next(k)) throw_expected(token_kind_text(k), open, line);
    }
    std::string expect_name() {
        if (cur().kind != TokenKind::Name) throw_expected("<name>");
        std::string n(cur().text());
        advance();
        return n;
    }

    // ---- errors -------------------------------------------------------------------------
    std::string note() const {
        return fmt::format(";\n  last token read: `{}' at line {} in {}", cur().display(), cur().line,
                           chunk_);
    }
    [[noreturn]] void throw_expected(std::string_view what, std::string_view open = {},
                                     std::uint64_t line = 0) {
        std::string msg =
            what.starts_with('<') ? fmt::format("{} expected", what) : fmt::format("`{}' expected", what);
        if (!open.empty()) msg += fmt::format(" (to close `{}' at line {})", open, line);
        throw ParseFailure{ScriptError::syntax(msg + note())};
    }
    [[noreturn]] void throw_at_current(std::string_view msg) {
        throw ParseFailure{ScriptError::syntax(std::string(msg) + note())};
    }
    [[noreturn]] void throw_at_name(std::string_view msg, std::string_view name, std::uint64_t line) {
        throw ParseFailure{ScriptError::syntax(fmt::format("{};\n  last token read: `{}' at line {} in {}",
                                                           msg, utf8_lossy(name), line, chunk_))};
    }

    // A finished expression node; fails when the tree grows beyond kMaxExprDepth.
    template <typename T>
    Expr40 node(T n) {
        Expr40 e{std::move(n)};
        e.depth = height(e);
        if (e.depth > parse40::kMaxExprDepth) throw_at_current("chunk has too many syntax levels");
        return e;
    }

    // ---- levels -------------------------------------------------------------------------
    struct Level {
        explicit Level(Parser40& p) : p_(p) {
            if (++p_.depth_ > parse40::kMaxLevels) p_.throw_at_current("chunk has too many syntax levels");
        }
        ~Level() { --p_.depth_; }
        Parser40& p_;
    };

    // ---- scopes and names ---------------------------------------------------------------
    FuncState40& fs() { return funcs_.back(); }
    void open_scope() { fs().scopes.emplace_back(); }
    void close_scope() {
        auto& f = fs();
        const std::size_t n = f.scopes.back().size();
        f.active = n > f.active ? 0 : f.active - n;
        f.scopes.pop_back();
    }
    void declare_local(std::string name) {
        auto& f = fs();
        f.scopes.back().emplace_back(std::move(name), f.active);
        ++f.active;
    }
    static std::optional<std::size_t> find_local(const FuncState40& f, std::string_view name) {
        for (auto s = f.scopes.rbegin(); s != f.scopes.rend(); ++s)
            for (auto e = s->rbegin(); e != s->rend(); ++e)
                if (e->first == name) return e->second;
        return std::nullopt;
    }
    VarRef40 resolve_name(std::string_view name, std::uint64_t line) {
        if (auto slot = find_local(fs(), name)) return VarRef40::local(*slot);
        for (std::size_t i = funcs_.size() - 1; i-- > 0;)
            if (find_local(funcs_[i], name))
                throw_at_name("cannot access a variable in outer scope", name, line);
        return VarRef40::global(pool_.get(name));
    }
    VarRef40 resolve_upvalue(std::string_view name, std::uint64_t line) {
        if (funcs_.size() == 1) {
            if (find_local(funcs_[0], name))
                throw_at_name("upvalue must be global or local to immediately outer scope", name, line);
            throw_at_name("cannot access upvalue in main", name, line);
        }
        VarRef40 source;
        if (auto slot = find_local(funcs_[funcs_.size() - 2], name)) {
            source = VarRef40::local(*slot);
        } else {
            for (std::size_t i = funcs_.size() - 2; i-- > 0;)
                if (find_local(funcs_[i], name))
                    throw_at_name(
                        fmt::format("`{}' is not visible where `{}' is defined", utf8_lossy(name), fs().name),
                        name, line);
            source = VarRef40::global(pool_.get(name));
        }
        auto& ups = fs().upvalues;
        for (std::size_t i = 0; i < ups.size(); ++i)
            if (ups[i].name == name) return VarRef40::upvalue(i);
        ups.push_back(UpvalueDesc40{std::string(name), std::move(source)});
        return VarRef40::upvalue(ups.size() - 1);
    }

    // ---- expressions --------------------------------------------------------------------
    Expr40 expr() { return subexpr(1); }

    struct BinInfo {
        std::uint8_t prio = 0;
        std::uint8_t code = 0;
    };
    static BinInfo binary_op(TokenKind k) {
        switch (k) {
            case TokenKind::Or:
                return {1, 13};
            case TokenKind::And:
                return {1, 12};
            case TokenKind::Eq:
                return {2, 6};
            case TokenKind::Ne:
                return {2, 7};
            case TokenKind::Lt:
                return {2, 8};
            case TokenKind::Gt:
                return {2, 9};
            case TokenKind::Le:
                return {2, 10};
            case TokenKind::Ge:
                return {2, 11};
            case TokenKind::Concat:
                return {3, 5};
            case TokenKind::Plus:
                return {4, 0};
            case TokenKind::Minus:
                return {4, 1};
            case TokenKind::Star:
                return {5, 2};
            case TokenKind::Slash:
                return {5, 3};
            default:
                return {};
        }
    }

    Expr40 subexpr(std::uint8_t limit) {
        Expr40 left = unary_expr();
        while (true) {
            const BinInfo op = binary_op(cur().kind);
            if (op.prio == 0 || op.prio < limit) return left;
            advance();
            Expr40 right = subexpr(static_cast<std::uint8_t>(op.prio + 1));
            if (op.code == 12) {
                left = node(e40::And{box(std::move(left)), box(std::move(right))});
            } else if (op.code == 13) {
                left = node(e40::Or{box(std::move(left)), box(std::move(right))});
            } else {
                left = node(
                    e40::Binary{box(std::move(left)), box(std::move(right)), static_cast<BinOp40>(op.code)});
            }
        }
    }

    Expr40 unary_expr() {
        Level level(*this);
        if (test_next(TokenKind::Not)) return node(e40::Unary{box(unary_expr()), UnOp40::Not});
        if (test_next(TokenKind::Minus)) {
            Expr40 operand = unary_expr();
            if (operand.kind() == Expr40::Kind::Number) {
                const double x = operand.as<e40::Number>().value;
                return node(e40::Number{x == 0 ? 0.0 : -x});
            }
            return node(e40::Unary{box(std::move(operand)), UnOp40::Neg});
        }
        return simple_expr();
    }

    Expr40 simple_expr() {
        Expr40 e;
        switch (cur().kind) {
            case TokenKind::Function: {
                const std::uint64_t line = cur().line;
                advance();
                e = node(e40::Function{function_body(std::nullopt, false, line)});
                break;
            }
            case TokenKind::Nil:
                advance();
                e = node(e40::Nil{});
                break;
            case TokenKind::Number:
                e = node(e40::Number{cur().number});
                advance();
                break;
            case TokenKind::String:
                e = node(e40::String{pool_.get(cur().text())});
                advance();
                break;
            case TokenKind::Name:
            case TokenKind::LParen:
                e = primary_expr();
                break;
            case TokenKind::Percent: {
                const std::uint64_t line = cur().line;
                advance();
                std::string n = expect_name();
                e = suffixes(node(e40::Upvalue{resolve_upvalue(n, line)}));
                break;
            }
            case TokenKind::LBrace:
                e = table_constructor();
                break;
            default:
                throw_expected("<expression>");
        }
        if (test_next(TokenKind::Caret))
            e = node(e40::Binary{box(std::move(e)), box(unary_expr()), BinOp40::Pow});
        return e;
    }

    Expr40 primary_expr() {
        if (cur().kind == TokenKind::Percent) {
            advance();
            const std::uint64_t line = cur().line;
            std::string n = expect_name();
            return suffixes(node(e40::Upvalue{resolve_upvalue(n, line)}));
        }
        const std::uint64_t L = cur().line;
        Expr40 e;
        if (cur().kind == TokenKind::Name) {
            std::string n(cur().text());
            advance();
            e = node(e40::Var{resolve_name(n, L)});
        } else if (test_next(TokenKind::LParen)) {
            e = expr();
            check_match(TokenKind::RParen, "(", L);
            // A call in parentheses gives one value only.
            if (e.kind() == Expr40::Kind::Call || e.kind() == Expr40::Kind::MethodCall)
                e = node(e40::Paren{box(std::move(e))});
        } else {
            throw_expected("<name> or '[");
        }
        return suffix_loop(std::move(e), false, L);
    }

    Expr40 suffixes(Expr40 e) { return suffix_loop(std::move(e), true, 0); }

    // The suffix loop of a primary (line L) or, with `upvalue_start`, of an upvalue.
    Expr40 suffix_loop(Expr40 e, bool upvalue_start, std::uint64_t L) {
        while (true) {
            switch (cur().kind) {
                case TokenKind::String: {
                    std::vector<Expr40> args;
                    args.push_back(node(e40::String{pool_.get(cur().text())}));
                    advance();
                    e = node(e40::Call{std::move(args), box(std::move(e))});
                    break;
                }
                case TokenKind::LParen: {
                    advance();
                    std::vector<Expr40> args;
                    if (cur().kind != TokenKind::RParen) args = expr_list();
                    check_match(TokenKind::RParen, "(", upvalue_start ? cur().line : L);
                    e = node(e40::Call{std::move(args), box(std::move(e))});
                    break;
                }
                case TokenKind::LBrace: {
                    std::vector<Expr40> args;
                    args.push_back(table_constructor());
                    e = node(e40::Call{std::move(args), box(std::move(e))});
                    break;
                }
                case TokenKind::LBracket: {
                    advance();
                    Expr40 key = expr();
                    check(TokenKind::RBracket);
                    e = node(e40::Index{box(std::move(e)), box(std::move(key))});
                    break;
                }
                case TokenKind::Dot: {
                    advance();
                    std::string n = expect_name();
                    e = node(e40::Index{box(std::move(e)), box(node(e40::String{pool_.get(n)}))});
                    break;
                }
                case TokenKind::Colon: {
                    if (!upvalue_start) {
                        const auto k = e.kind();
                        if (k == Expr40::Kind::Nil || k == Expr40::Kind::Number || k == Expr40::Kind::String)
                            throw_expected(")", "(", L);
                    }
                    advance();
                    std::string n = expect_name();
                    auto args = call_args(upvalue_start ? cur().line : L);
                    e = node(e40::MethodCall{pool_.get(n), std::move(args), box(std::move(e))});
                    break;
                }
                default:
                    return e;
            }
        }
    }

    std::vector<Expr40> call_args(std::uint64_t line) {
        std::vector<Expr40> args;
        switch (cur().kind) {
            case TokenKind::String:
                args.push_back(node(e40::String{pool_.get(cur().text())}));
                advance();
                return args;
            case TokenKind::LParen:
                advance();
                if (cur().kind != TokenKind::RParen) args = expr_list();
                check_match(TokenKind::RParen, "(", line);
                return args;
            case TokenKind::LBrace:
                args.push_back(table_constructor());
                return args;
            default:
                throw_expected("<expression>");
        }
    }

    Expr40 table_constructor() {
        advance();  // the brace
        std::vector<TableField40> positional, record;
        bool semicolon = false, seen_positional = false, seen_record = false;
        while (cur().kind != TokenKind::RBrace) {
            const bool is_record = cur().kind == TokenKind::LBracket ||
                                   (cur().kind == TokenKind::Name && peek().kind == TokenKind::Assign);
            if (!semicolon && ((is_record && seen_positional) || (!is_record && seen_record)))
                throw_expected("}");
            if (cur().kind == TokenKind::Name && peek().kind == TokenKind::Assign) {
                TableField40 f;
                f.kind = TableField40::Kind::Named;
                f.name = pool_.get(cur().text());
                advance();
                advance();
                f.value = expr();
                record.push_back(std::move(f));
            } else if (test_next(TokenKind::LBracket)) {
                TableField40 f;
                f.kind = TableField40::Kind::Keyed;
                f.key = box(expr());
                check(TokenKind::RBracket);
                check(TokenKind::Assign);
                f.value = expr();
                record.push_back(std::move(f));
            } else {
                TableField40 f;
                f.value = expr();
                positional.push_back(std::move(f));
            }
            if (test_next(TokenKind::Comma)) {
            } else if (test_next(TokenKind::Semicolon)) {
                semicolon = true;
            } else {
                break;
            }
            (is_record ? seen_record : seen_positional) = true;
        }
        check(TokenKind::RBrace);
        for (auto& f : record) positional.push_back(std::move(f));
        return node(e40::Table{std::move(positional)});
    }

    std::vector<Expr40> expr_list() {
        std::vector<Expr40> list;
        list.push_back(expr());
        while (test_next(TokenKind::Comma)) list.push_back(expr());
        return list;
    }

    // ---- statements ---------------------------------------------------------------------
    static bool block_follow(TokenKind k) {
        return k == TokenKind::Else || k == TokenKind::ElseIf || k == TokenKind::End ||
               k == TokenKind::Until || k == TokenKind::Eof;
    }

    Block40 block() {
        Block40 b;
        while (!block_follow(cur().kind)) {
            const std::uint32_t line = clamp_line(cur().line);
            if (test_next(TokenKind::Break)) {
                b.stmts.push_back(Stmt40{s40::Break{}});
                b.lines.push_back(line);
                test_next(TokenKind::Semicolon);
                break;
            }
            if (test_next(TokenKind::Return)) {
                std::vector<Expr40> values;
                if (!block_follow(cur().kind) && cur().kind != TokenKind::Semicolon) values = expr_list();
                b.stmts.push_back(Stmt40{s40::Return{std::move(values)}});
                b.lines.push_back(line);
                test_next(TokenKind::Semicolon);
                break;
            }
            b.stmts.push_back(statement());
            b.lines.push_back(line);
            test_next(TokenKind::Semicolon);
        }
        return b;
    }

    Block40 scoped_block() {
        open_scope();
        Block40 b = block();
        close_scope();
        return b;
    }

    Stmt40 statement() {
        Level level(*this);
        const std::uint64_t line = cur().line;
        switch (cur().kind) {
            case TokenKind::Do: {
                advance();
                Block40 body = scoped_block();
                check_match(TokenKind::End, "do", line);
                return Stmt40{s40::Do{std::move(body)}};
            }
            case TokenKind::While: {
                advance();
                Expr40 cond = expr();
                check(TokenKind::Do);
                Block40 body = scoped_block();
                check_match(TokenKind::End, "while", line);
                return Stmt40{s40::While{std::move(cond), std::move(body)}};
            }
            case TokenKind::Repeat: {
                advance();
                open_scope();
                Block40 body = block();
                check_match(TokenKind::Until, "repeat", line);
                Expr40 cond = expr();
                close_scope();
                return Stmt40{s40::Repeat{std::move(body), std::move(cond)}};
            }
            case TokenKind::If:
                return if_stmt();
            case TokenKind::For:
                return for_stmt();
            case TokenKind::Function:
                return function_stmt();
            case TokenKind::Local: {
                advance();
                std::vector<std::string> names;
                names.push_back(expect_name());
                while (test_next(TokenKind::Comma)) names.push_back(expect_name());
                std::vector<Expr40> values;
                if (test_next(TokenKind::Assign)) values = expr_list();
                for (const auto& n : names) declare_local(n);
                return Stmt40{s40::Local{std::move(names), std::move(values)}};
            }
            default:
                break;
        }
        Expr40 first = primary_expr();
        if (cur().kind == TokenKind::Assign || cur().kind == TokenKind::Comma) {
            std::vector<Expr40> targets;
            targets.push_back(std::move(first));
            while (test_next(TokenKind::Comma)) targets.push_back(primary_expr());
            check(TokenKind::Assign);
            std::vector<Expr40> values = expr_list();
            for (const auto& t : targets)
                if (t.kind() != Expr40::Kind::Var && t.kind() != Expr40::Kind::Index)
                    throw_at_name("syntax error", "", line);
            return Stmt40{s40::Assign{std::move(targets), std::move(values)}};
        }
        if (first.kind() != Expr40::Kind::Call && first.kind() != Expr40::Kind::MethodCall)
            throw_at_current("syntax error");
        return Stmt40{s40::Call{std::move(first)}};
    }

    Stmt40 if_stmt() {
        const std::uint64_t line = cur().line;
        advance();
        s40::If s;
        do {
            Expr40 cond = expr();
            check(TokenKind::Then);
            Block40 body = scoped_block();
            s.clauses.push_back(IfClause40{std::move(cond), std::move(body)});
        } while (test_next(TokenKind::ElseIf));
        if (test_next(TokenKind::Else)) s.else_body = std::make_unique<Block40>(scoped_block());
        check_match(TokenKind::End, "if", line);
        return Stmt40{std::move(s)};
    }

    Stmt40 for_stmt() {
        const std::uint64_t line = cur().line;
        advance();
        std::string first = expect_name();
        if (test_next(TokenKind::Assign)) {
            Expr40 start = expr();
            check(TokenKind::Comma);
            Expr40 limit = expr();
            ExprBox40 step;
            if (test_next(TokenKind::Comma)) step = box(expr());
            check(TokenKind::Do);
            open_scope();
            declare_local(first);
            Block40 body = block();
            close_scope();
            check_match(TokenKind::End, "for", line);
            return Stmt40{s40::NumericFor{std::move(first), std::move(body), std::move(start),
                                          std::move(limit), std::move(step)}};
        }
        open_scope();
        std::vector<std::string> names{std::move(first)};
        while (test_next(TokenKind::Comma)) names.push_back(expect_name());
        if (!test_next(TokenKind::In)) throw_expected("in");
        std::vector<Expr40> exprs = expr_list();
        check(TokenKind::Do);
        for (const auto& n : names) declare_local(n);
        Block40 body = block();
        close_scope();
        check_match(TokenKind::End, "for", line);
        return Stmt40{s40::GenericFor{std::move(names), std::move(exprs), std::move(body)}};
    }

    Stmt40 function_stmt() {
        const std::uint64_t L = cur().line;
        advance();
        std::string name = expect_name();
        Expr40 target = node(e40::Var{resolve_name(name, L)});
        bool method = false;
        while (true) {
            if (cur().kind == TokenKind::LParen) break;
            if (test_next(TokenKind::Dot)) {
                name = expect_name();
                target = node(e40::Index{box(std::move(target)), box(node(e40::String{pool_.get(name)}))});
                continue;
            }
            if (test_next(TokenKind::Colon)) {
                name = expect_name();
                target = node(e40::Index{box(std::move(target)), box(node(e40::String{pool_.get(name)}))});
                method = true;
                break;
            }
            throw_at_current("syntax error");
        }
        auto proto = function_body(name, method, L);
        return Stmt40{s40::Function{std::move(proto), std::move(target)}};
    }

    std::shared_ptr<const Proto40> function_body(std::optional<std::string> name, bool is_method,
                                                 std::uint64_t line) {
        Level level(*this);
        std::string fname = name ? std::move(*name) : fmt::format("function@{}", line);
        FuncState40 f;
        f.scopes.emplace_back();
        f.scopes.emplace_back();
        f.name = fname;
        auto proto = std::make_shared<Proto40>();
        if (is_method) {
            f.scopes[0].emplace_back("self", 0);
            f.active = 1;
            proto->params.push_back("self");
        }
        funcs_.push_back(std::move(f));
        check(TokenKind::LParen);
        if (cur().kind != TokenKind::RParen) {
            while (true) {
                if (test_next(TokenKind::Dots)) {
                    proto->is_vararg = true;
                    break;
                }
                std::string p = expect_name();
                declare_local(p);
                proto->params.push_back(std::move(p));
                if (!test_next(TokenKind::Comma)) break;
            }
        }
        check_match(TokenKind::RParen, "(", line);
        if (proto->is_vararg) declare_local("arg");
        proto->body = block();
        check_match(TokenKind::End, "function", line);
        close_scope();
        proto->upvalues = std::move(fs().upvalues);
        funcs_.pop_back();
        proto->name = pool_.get(fname);
        proto->source = source_;
        proto->line_defined =
            line > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(line);
        return proto;
    }

    TokenStream& tokens_;
    std::string chunk_;
    Rc<LuaString> source_;
    std::vector<FuncState40> funcs_;
    std::size_t depth_ = 0;
    StringPool pool_;
};

}  // namespace

namespace parse40 {
LuaResult<Chunk40> parse_chunk(std::string_view chunk_name, std::string_view source) {
    // A lexical error anywhere in the chunk is its error, before any syntax error.
    TokenStream tokens(source, Dialect::Lua40);
    try {
        Parser40 p(tokens, chunk_name);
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
}  // namespace parse40

}  // namespace ks::lua
