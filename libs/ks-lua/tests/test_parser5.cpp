#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ks/lua/ast5.hpp"
#include "ks/lua/numtext.hpp"

using namespace ks::lua;

namespace {

std::string dump(const Expr5& e);
std::string dump(const Block5& b);

constexpr const char* kBin[] = {"+",  "-", "*",  "/",   "//", "%", "^", "..", "==", "~=", "<",
                                "<=", ">", ">=", "and", "or", "&", "|", "~",  "<<", ">>"};
constexpr const char* kUn[] = {"neg", "not", "len", "bnot"};

std::string list(const std::vector<Expr5>& es) {
    std::string out;
    for (const auto& e : es) out += (out.empty() ? "" : " ") + dump(e);
    return "[" + out + "]";
}
std::string names(const std::vector<Name5>& ns) {
    std::string out;
    for (const auto& n : ns) out += (out.empty() ? "" : ",") + std::string(n->view());
    return out;
}

std::string proto(const Proto5& p) {
    return fmt::format(
        "(fn {} @{} ({}{}) locals={} {})", p.name->view(), p.line, names(p.params),
        p.is_vararg ? (p.vararg_name ? ",..." + std::string((*p.vararg_name)->view()) : ",...") : "",
        names(p.local_names), dump(p.body));
}

std::string dump(const Expr5& e) {
    switch (e.kind()) {
        case Expr5::Kind::Nil:
            return "nil";
        case Expr5::Kind::True:
            return "true";
        case Expr5::Kind::False:
            return "false";
        case Expr5::Kind::Integer:
            return fmt::format("{}", e.as<e5::Integer>().value);
        case Expr5::Kind::Float:
            return ks::num::format_float(e.as<e5::Float>().value, 17) + "f";
        case Expr5::Kind::String:
            return fmt::format("'{}'", e.as<e5::String>().value->view());
        case Expr5::Kind::Vararg:
            return "...";
        case Expr5::Kind::Name:
            return std::string(e.as<e5::Name>().name->view());
        case Expr5::Kind::Index:
            return fmt::format("{}[{}]", dump(*e.as<e5::Index>().table), dump(*e.as<e5::Index>().key));
        case Expr5::Kind::Call: {
            const auto& c = e.as<e5::Call>();
            return fmt::format("(call@{} {} {})", c.line, dump(*c.callee), list(c.args));
        }
        case Expr5::Kind::MethodCall: {
            const auto& m = e.as<e5::MethodCall>();
            return fmt::format("(mcall@{} {}:{} {})", m.line, dump(*m.object), m.method->view(),
                               list(m.args));
        }
        case Expr5::Kind::Function:
            return proto(*e.as<e5::Function>().proto);
        case Expr5::Kind::Binary: {
            const auto& b = e.as<e5::Binary>();
            return fmt::format("({} {} {})", kBin[static_cast<int>(b.op)], dump(*b.left), dump(*b.right));
        }
        case Expr5::Kind::Unary: {
            const auto& u = e.as<e5::Unary>();
            return fmt::format("({} {})", kUn[static_cast<int>(u.op)], dump(*u.operand));
        }
        case Expr5::Kind::Table: {
            std::string out;
            for (const auto& f : e.as<e5::Table>().fields) {
                if (!out.empty()) out += " ";
                if (f.kind == TableField5::Kind::Keyed) out += fmt::format("[{}]=", dump(*f.key));
                out += dump(f.value);
            }
            return "{" + out + "}";
        }
        case Expr5::Kind::Paren:
            return fmt::format("(paren {})", dump(*e.as<e5::Paren>().inner));
    }
    return "?";
}

std::string dump(const Stmt5& s) {
    switch (s.kind()) {
        case Stmt5::Kind::ExprStat:
            return dump(s.as<s5::ExprStat>().call);
        case Stmt5::Kind::Assign:
            return fmt::format("(set {} {})", list(s.as<s5::Assign>().targets),
                               list(s.as<s5::Assign>().values));
        case Stmt5::Kind::Local: {
            std::string ds;
            constexpr const char* kAttr[] = {"", "<const>", "<close>"};
            for (const auto& d : s.as<s5::Local>().decls)
                ds +=
                    (ds.empty() ? "" : ",") + std::string(d.name->view()) + kAttr[static_cast<int>(d.attrib)];
            return fmt::format("(local {} {})", ds, list(s.as<s5::Local>().values));
        }
        case Stmt5::Kind::LocalFunction:
            return fmt::format("(localfn {} {})", s.as<s5::LocalFunction>().name->view(),
                               proto(*s.as<s5::LocalFunction>().proto));
        case Stmt5::Kind::Do:
            return fmt::format("(do {})", dump(s.as<s5::Do>().body));
        case Stmt5::Kind::While:
            return fmt::format("(while {} {})", dump(s.as<s5::While>().cond), dump(s.as<s5::While>().body));
        case Stmt5::Kind::Repeat:
            return fmt::format("(repeat {} {})", dump(s.as<s5::Repeat>().body),
                               dump(s.as<s5::Repeat>().cond));
        case Stmt5::Kind::If: {
            std::string out = "(if";
            for (const auto& c : s.as<s5::If>().clauses)
                out += fmt::format(" {} {}", dump(c.cond), dump(c.body));
            if (s.as<s5::If>().else_body) out += " else " + dump(*s.as<s5::If>().else_body);
            return out + ")";
        }
        case Stmt5::Kind::NumericFor: {
            const auto& f = s.as<s5::NumericFor>();
            return fmt::format("(for {} {} {} {} {})", f.var->view(), dump(f.start), dump(f.limit),
                               f.step ? dump(*f.step) : "-", dump(f.body));
        }
        case Stmt5::Kind::GenericFor: {
            const auto& f = s.as<s5::GenericFor>();
            return fmt::format("(forin {} {} {})", names(f.names), list(f.exprs), dump(f.body));
        }
        case Stmt5::Kind::Return:
            return fmt::format("(return {})", list(s.as<s5::Return>().values));
        case Stmt5::Kind::Break:
            return "(break)";
        case Stmt5::Kind::Goto:
            return fmt::format("(goto {})", s.as<s5::Goto>().label->view());
        case Stmt5::Kind::Label:
            return fmt::format("(label {})", s.as<s5::Label>().name->view());
        case Stmt5::Kind::Global:
            return fmt::format("(global {} {})", names(s.as<s5::Global>().names),
                               list(s.as<s5::Global>().values));
    }
    return "?";
}

std::string dump(const Block5& b) {
    std::string out;
    for (const auto& s : b.stmts) out += (out.empty() ? "" : " ") + dump(s);
    return "{" + out + "}";
}

std::string parse(std::string_view src, Dialect d) {
    auto r = parse5::parse_chunk("test", src, d);
    if (!r) return "error: " + r.error().message();
    return dump((*r)->body);
}

constexpr Dialect L50 = Dialect::Lua50, L55 = Dialect::Lua55;
struct Case {
    Dialect dialect;
    std::string_view src, want;
};

}  // namespace

TEST(Parser5, Trees) {
    const Case cases[] = {
        {L55, "", "{}"},
        {L55, ";;;", "{}"},
        {L55, "a.b.c = 1", "{(set [a['b']['c']] [1])}"},
        {L50, "a.b.c = 1", "{(set [a['b']['c']] [1f])}"},
        {L55, "x = -2 ^ 2, 2 ^ 3 ^ 2, a .. b .. c, a - b - c",
         "{(set [x] [(neg (^ 2 2)) (^ 2 (^ 3 2)) (.. a (.. b c)) (- (- a b) c)])}"},
        {L55, "f {1, x = 2, [3] = 4; 5}", "{(call@1 f [{1 ['x']=2 [3]=4 5}])}"},
        {L55, "o:m 's'", "{(mcall@1 o:m ['s'])}"},
        {L55, "return (f())", "{(return [(paren (call@1 f []))])}"},
        {L55, "return", "{(return [])}"},
        {L55, "x = -1, 2 + 3", "{(set [x] [(neg 1) (+ 2 3)])}"},
        {L50, "x = -1", "{(set [x] [(neg 1f)])}"},
        {L55, "for i = 1, 10 do end for i = 1, 10, 1 do end", "{(for i 1 10 - {}) (for i 1 10 1 {})}"},
        {L55, "local a <const>, b <close>, c = 1", "{(local a<const>,b<close>,c [1])}"},
        {L55, "x = 1 + 2 * 3, not a == b, a or b and c, a .. b == c, a < b < c",
         "{(set [x] [(+ 1 (* 2 3)) (== (not a) b) (or a (and b c)) (== (.. a b) c) (< (< a b) c)])}"},
        {L55, "x = -x ^ 2, 2 ^ -3, - - x", "{(set [x] [(neg (^ x 2)) (^ 2 (neg 3)) (neg (neg x))])}"},
        {L55, "x = 1 << 2 + 3, a | b ~ c & d, 7 // 2 % 3, #t, ~x",
         "{(set [x] [(<< 1 (+ 2 3)) (| a (~ b (& c d))) (% (// 7 2) 3) (len t) (bnot x)])}"},
        {L55, "function f() return ... end", "{(set [f] [(fn f @1 () locals= {(return [...])})])}"},
        {L55, "x = (\"x\"):rep(3)", "{(set [x] [(mcall@1 (paren 'x'):rep [3])])}"},
        {L55, "f() f{} f'x' f[[y]]", "{(call@1 f []) (call@1 f [{}]) (call@1 f ['x']) (call@1 f ['y'])}"},
        {L55, "t = {1,} u = {1;} v = {x == 1}", "{(set [t] [{1}]) (set [u] [{1}]) (set [v] [{(== x 1)}])}"},
        {L55, "f\n(g)", "{(call@2 f [g])}"},
        {L55, "local c <const> = 1 local c = 2 c = 3", "{(local c<const> [1]) (local c [2]) (set [c] [3])}"},
        {L55, "return;", "{(return [])}"},
        {L55, "local function f() return f end", "{(localfn f (fn f @1 () locals= {(return [f])}))}"},
        {L50, "function f(a, ...) end", "{(set [f] [(fn f @1 (a,...arg) locals=a,arg {})])}"},
        {L55, "function f(a, ...) end", "{(set [f] [(fn f @1 (a,...) locals=a {})])}"},
        {L55, "function f(...t) end", "{(set [f] [(fn f @1 (,...t) locals=t {})])}"},
        {L55, "function o:m() end function a.b.c() end",
         "{(set [o['m']] [(fn o:m @1 (self) locals=self {})]) (set [a['b']['c']] [(fn a.b.c @1 () locals= "
         "{})])}"},
        {L55, "goto continue ::continue::", "{(goto continue) (label continue)}"},
        {L55, "global x, y = 1 global <const> * global function g() end global z <const>",
         "{(global x,y [1]) (global  []) (set [g] [(fn g @1 () locals= {})]) (global z [])}"},
        {L55, "if a then elseif b then end if a then else end", "{(if a {} b {}) (if a {} else {})}"},
        {L55, "for k, v in t do end", "{(forin k,v [t] {})}"},
        {L55, "local x = 1 local x = 2 for i = 1, 2 do local y end",
         "{(local x [1]) (local x [2]) (for i 1 2 - {(local y [])})}"},
        {L55, "x = 0x10, 1.5, 'a\\u{41}'", "{(set [x] [16 1.5f 'aA'])}"},
        {L50, "#!shebang\nx = 1", "{(set [x] [1f])}"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.src, c.dialect), c.want) << c.src;
}

TEST(Parser5, ProtoFields) {
    auto r = parse5::parse_chunk("chunk", "local a, b\nlocal a\nlocal function g() end\n", Dialect::Lua50);
    ASSERT_TRUE(r);
    const Proto5& m = **r;
    EXPECT_EQ(m.name->view(), "main");
    EXPECT_EQ(m.chunk_name->view(), "chunk");
    EXPECT_EQ(m.line, 0u);
    EXPECT_TRUE(m.is_vararg);
    ASSERT_TRUE(m.vararg_name);
    EXPECT_EQ((*m.vararg_name)->view(), "arg");
    EXPECT_EQ(names(m.local_names), "a,b,g");
    auto r55 = parse5::parse_chunk("chunk", "\nlocal f = function() end", Dialect::Lua55);
    ASSERT_TRUE(r55);
    EXPECT_FALSE((*r55)->vararg_name);
    const auto& fn = (*r55)->body.stmts[0].as<s5::Local>().values[0].as<e5::Function>().proto;
    EXPECT_EQ(fn->name->view(), "anonymous");
    EXPECT_EQ(fn->line, 2u);
    EXPECT_EQ(fn->chunk_name.get(), (*r55)->chunk_name.get());  // one shared chunk name
}

TEST(Parser5, Errors) {
    const Case cases[] = {
        {L55, "while x do print(x)\n", "test:2: 'end' expected near '<eof>'"},
        {L55, "x = 'abc", "unfinished string at line 1"},
        // a lexical error anywhere in the chunk wins over an earlier syntax error
        {L55, "x = = 1\ny = 2\nz = $", "unexpected symbol at line 3"},
        {L55, "return 1 print(2) y = 'abc", "unfinished string at line 1"},
        {L55, "return 1 print(2)", "test:1: '<eof>' expected near 'print'"},
        {L55, "local x <const> = 1 x = 2 y = 3", "test:1: attempt to assign to const variable 'x' near 'y'"},
        {L55, "local c <const> = 1 function f() c = 2 end",
         "test:1: attempt to assign to const variable 'c' near 'end'"},
        {L55, "local c <const> = 1 local c = function() c = 2 end",
         "test:1: attempt to assign to const variable 'c' near 'end'"},
        {L55, "local c <const> = 1 function c.x() end",
         "test:1: attempt to assign to const variable 'c' near '.'"},
        {L55, "for i = 1, 3 do i = 5 end", "test:1: attempt to assign to const variable 'i' near 'end'"},
        {L55, "for k, v in next, t do k = 1 end",
         "test:1: attempt to assign to const variable 'k' near 'end'"},
        {L55, "x = 1 'abc'", "test:1: unexpected symbol near 'abc'"},
        {L55, "x = 1 2.5", "test:1: unexpected symbol near '2.5'"},
        {L50, "x = #t", "test:1: unexpected symbol near '#'"},
        {L50, "x = a % b", "test:1: unexpected symbol near '%'"},
        {L50, "x = ...", "test:1: <name> or '(' expected near '...'"},
        {L55, "'x':rep(3)", "test:1: unexpected symbol near 'x'"},
        {L55, "t = {,}", "test:1: unexpected symbol near ','"},
        {L55, "o:m", "test:1: function arguments expected near '<eof>'"},
        {L55, "return 1; x = 2", "test:1: '<eof>' expected near 'x'"},
        {L55, "function f() return 1; x = 2 end", "test:1: 'end' expected near 'x'"},
        {L55, "local a <foo> = 1", "test:1: unknown attribute 'foo' near '>'"},
        {L50, "local a <const> = 1", "test:1: unexpected symbol near '<'"},
        {L50, "function f(...t) end", "test:1: ')' expected near 't'"},
        {L55, "function f(..., a) end", "test:1: ')' expected near ','"},
        {L50, "goto continue", "test:1: syntax error near 'continue'"},
        {L55, "f() = 1", "test:1: syntax error near '<eof>'"},
        {L55, "(a) = 1 x = 2", "test:1: syntax error near 'x'"},
        {L55, "x", "test:1: syntax error near '<eof>'"},
        {L55, "x = \n\n", "test:3: unexpected symbol near '<eof>'"},
        {L55, "a.b:c.d()", "test:1: function arguments expected near '.'"},
        {L55, "::a b", "test:1: '::' expected near 'b'"},
        {L55, "for x do end", "test:1: 'in' expected near 'do'"},
        {L55, "t[1 = 2", "test:1: ']' expected near '='"},
        {L55, "x = 'caf\xE9' +", "test:1: unexpected symbol near '<eof>'"},
        {L55, "y = 1 'caf\xE9'", "test:1: unexpected symbol near 'caf\xEF\xBF\xBD'"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.src, c.dialect), "error: " + std::string(c.want)) << c.src;
}

// A forward goto may not enter the scope of a local declared between it and its label (the
// local would be visible without its declaration having run); lua5.4 gives the same texts.
TEST(Parser5, GotoIntoLocalScope) {
    const Case refused[] = {
        {L55, "goto l local x = 1 ::l:: print(x)", "test:1: <goto l> at line 1 jumps into the scope of local 'x'"},
        {L55, "goto l\nlocal x = 1\n::l::\n\n;\nprint(x)",
         "test:6: <goto l> at line 1 jumps into the scope of local 'x'"},
        // from a nested block, past labels in a row; the first local between is named
        {L55, "do\n  if c then goto l end\n  local x\n  ::l:: ::m::\n\n  x = 1\nend",
         "test:6: <goto l> at line 2 jumps into the scope of local 'x'"},
        {L55, "local a goto l local b ::l:: ; ::m:: a = 1",
         "test:1: <goto l> at line 1 jumps into the scope of local 'b'"},
        {L55, "goto l local function f() end ::l:: print(x)",
         "test:1: <goto l> at line 1 jumps into the scope of local 'f'"},
        {L55, "do goto l end local x ::l:: x = 1", "test:1: <goto l> at line 1 jumps into the scope of local 'x'"},
        // a repeat's final label is still inside the scope its condition sees
        {L55, "repeat goto l2; local z ::l2:: until true",
         "test:1: <goto l2> at line 1 jumps into the scope of local 'z'"},
    };
    for (const auto& c : refused) EXPECT_EQ(parse(c.src, c.dialect), "error: " + std::string(c.want)) << c.src;
    const char* allowed[] = {
        "while c do goto continue local x = 1 ::continue:: end",  // a label that ends its block
        "do goto l local x ::l:: ::m:: ; end",
        "::top:: local x goto top",                        // backward
        "goto l do local x end ::l:: print(x)",            // the local's scope has ended
        "local f = function() goto l end local x ::l:: x = 1",  // a function's gotos stay inside it
        "do goto l end ::l:: local x",
    };
    for (const char* src : allowed) EXPECT_TRUE(parse5::parse_chunk("test", src, Dialect::Lua55)) << src;
}

TEST(Parser5, SyntaxLevelLimit) {
    // x = ((...(1)...)): the statement and the value list use two levels, each parenthesis one.
    auto nested = [](int parens) {
        return "x = " + std::string(static_cast<std::size_t>(parens), '(') + "1" +
               std::string(static_cast<std::size_t>(parens), ')');
    };
    EXPECT_TRUE(parse5::parse_chunk("t", nested(198), Dialect::Lua55));
    auto r = parse5::parse_chunk("t", nested(199), Dialect::Lua55);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "t:1: chunk has too many syntax levels near '1'");
    EXPECT_EQ(r.error().kind(), ScriptErrorKind::Syntax);

    std::string deep_blocks, deep_unary = "x = ", deep_funcs;
    for (int i = 0; i < 100000; ++i) deep_blocks += "do ";
    for (int i = 0; i < 100000; ++i) deep_unary += "- not ";
    for (int i = 0; i < 100000; ++i) deep_funcs += "f = function() ";
    const std::string deep_tables = "x = " + std::string(100000, '{');
    const std::string deep_parens = nested(100000);
    for (const std::string* src : std::vector<const std::string*>{&deep_blocks, &deep_unary, &deep_funcs,
                                                                  &deep_tables, &deep_parens}) {
        for (Dialect d : {Dialect::Lua50, Dialect::Lua55}) {
            auto e = parse5::parse_chunk("t", *src, d);
            ASSERT_FALSE(e);
            EXPECT_NE(e.error().message().find("chunk has too many syntax levels"), std::string::npos)
                << e.error().message();
        }
    }
    // Long left-associative chains nest no syntax levels but deepen the tree: bounded too.
    auto chain = [](int n, std::string_view link) {
        std::string s = "x = a";
        for (int i = 0; i < n; ++i) s += link;
        return s;
    };
    EXPECT_TRUE(parse5::parse_chunk("flat", chain(999, " + 1"), Dialect::Lua55));
    auto at_limit = parse5::parse_chunk("flat", chain(1000, " + 1"), Dialect::Lua55);
    ASSERT_FALSE(at_limit);
    EXPECT_EQ(at_limit.error().message(), "flat:1: chunk has too many syntax levels near '<eof>'");
    for (std::string_view link : {" + 1", " - 1", ".b", "()", "[1]", ":m()", " or b", " < 1"}) {
        auto deep = parse5::parse_chunk("flat", chain(100000, link), Dialect::Lua55);
        ASSERT_FALSE(deep) << link;
        EXPECT_NE(deep.error().message().find("chunk has too many syntax levels"), std::string::npos);
    }
}
