#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ks/lua/ast40.hpp"
#include "ks/lua/numtext.hpp"

using namespace ks::lua;

namespace {

std::string dump(const Expr40& e);
std::string dump(const Block40& b);

std::string ref(const VarRef40& r) {
    switch (r.kind) {
        case VarRef40::Kind::Local:
            return fmt::format("L{}", r.index);
        case VarRef40::Kind::Global:
            return fmt::format("G:{}", r.name->view());
        case VarRef40::Kind::Upvalue:
            return fmt::format("U{}", r.index);
    }
    return "?";
}

std::string list(const std::vector<Expr40>& es) {
    std::string out;
    for (const auto& e : es) out += (out.empty() ? "" : " ") + dump(e);
    return "[" + out + "]";
}

constexpr const char* kBin[] = {"+", "-", "*", "/", "^", "..", "==", "~=", "<", ">", "<=", ">="};

std::string proto(const Proto40& p) {
    std::string params;
    for (const auto& s : p.params) params += (params.empty() ? "" : ",") + s;
    std::string ups;
    for (const auto& u : p.upvalues) ups += fmt::format(" {}={}", u.name, ref(u.source));
    return fmt::format("(fn {} @{} ({}{}){} {})", p.name->view(), p.line_defined, params,
                       p.is_vararg ? ",..." : "", ups, dump(p.body));
}

std::string dump(const Expr40& e) {
    switch (e.kind()) {
        case Expr40::Kind::Nil:
            return "nil";
        case Expr40::Kind::Number:
            return ks::num::format_float(e.as<e40::Number>().value, 17);
        case Expr40::Kind::String:
            return fmt::format("'{}'", e.as<e40::String>().value->view());
        case Expr40::Kind::Var:
            return ref(e.as<e40::Var>().ref);
        case Expr40::Kind::Upvalue:
            return "%" + ref(e.as<e40::Upvalue>().ref);
        case Expr40::Kind::Index:
            return fmt::format("{}[{}]", dump(*e.as<e40::Index>().table), dump(*e.as<e40::Index>().key));
        case Expr40::Kind::Function:
            return proto(*e.as<e40::Function>().proto);
        case Expr40::Kind::Table: {
            std::string out;
            for (const auto& f : e.as<e40::Table>().fields) {
                if (!out.empty()) out += " ";
                if (f.kind == TableField40::Kind::Named) out += fmt::format("{}=", f.name->view());
                if (f.kind == TableField40::Kind::Keyed) out += fmt::format("[{}]=", dump(*f.key));
                out += dump(f.value);
            }
            return "{" + out + "}";
        }
        case Expr40::Kind::Call:
            return fmt::format("(call {} {})", dump(*e.as<e40::Call>().func), list(e.as<e40::Call>().args));
        case Expr40::Kind::MethodCall: {
            const auto& m = e.as<e40::MethodCall>();
            return fmt::format("(mcall {}:{} {})", dump(*m.object), m.name->view(), list(m.args));
        }
        case Expr40::Kind::And:
            return fmt::format("(and {} {})", dump(*e.as<e40::And>().lhs), dump(*e.as<e40::And>().rhs));
        case Expr40::Kind::Or:
            return fmt::format("(or {} {})", dump(*e.as<e40::Or>().lhs), dump(*e.as<e40::Or>().rhs));
        case Expr40::Kind::Binary: {
            const auto& b = e.as<e40::Binary>();
            return fmt::format("({} {} {})", kBin[static_cast<int>(b.op)], dump(*b.lhs), dump(*b.rhs));
        }
        case Expr40::Kind::Unary: {
            const auto& u = e.as<e40::Unary>();
            return fmt::format("({} {})", u.op == UnOp40::Neg ? "neg" : "not", dump(*u.operand));
        }
        case Expr40::Kind::Paren:
            return fmt::format("(paren {})", dump(*e.as<e40::Paren>().inner));
    }
    return "?";
}

std::string dump(const Stmt40& s) {
    switch (s.kind()) {
        case Stmt40::Kind::Call:
            return dump(s.as<s40::Call>().call);
        case Stmt40::Kind::Assign:
            return fmt::format("(set {} {})", list(s.as<s40::Assign>().targets),
                               list(s.as<s40::Assign>().values));
        case Stmt40::Kind::Do:
            return fmt::format("(do {})", dump(s.as<s40::Do>().body));
        case Stmt40::Kind::While:
            return fmt::format("(while {} {})", dump(s.as<s40::While>().cond), dump(s.as<s40::While>().body));
        case Stmt40::Kind::Repeat:
            return fmt::format("(repeat {} {})", dump(s.as<s40::Repeat>().body),
                               dump(s.as<s40::Repeat>().cond));
        case Stmt40::Kind::If: {
            std::string out = "(if";
            for (const auto& c : s.as<s40::If>().clauses)
                out += fmt::format(" {} {}", dump(c.cond), dump(c.body));
            if (s.as<s40::If>().else_body) out += " else " + dump(*s.as<s40::If>().else_body);
            return out + ")";
        }
        case Stmt40::Kind::NumericFor: {
            const auto& f = s.as<s40::NumericFor>();
            return fmt::format("(for {} {} {} {} {})", f.var, dump(f.start), dump(f.limit),
                               f.step ? dump(*f.step) : "-", dump(f.body));
        }
        case Stmt40::Kind::GenericFor: {
            const auto& f = s.as<s40::GenericFor>();
            std::string names;
            for (const auto& n : f.names) names += (names.empty() ? "" : ",") + n;
            return fmt::format("(forin {} {} {})", names, list(f.exprs), dump(f.body));
        }
        case Stmt40::Kind::Function:
            return fmt::format("(function {} {})", dump(s.as<s40::Function>().target),
                               proto(*s.as<s40::Function>().proto));
        case Stmt40::Kind::Local: {
            std::string names;
            for (const auto& n : s.as<s40::Local>().names) names += (names.empty() ? "" : ",") + n;
            return fmt::format("(local {} {})", names, list(s.as<s40::Local>().values));
        }
        case Stmt40::Kind::Return:
            return fmt::format("(return {})", list(s.as<s40::Return>().values));
        case Stmt40::Kind::Break:
            return "(break)";
    }
    return "?";
}

std::string dump(const Block40& b) {
    std::string out;
    for (const auto& s : b.stmts) out += (out.empty() ? "" : " ") + dump(s);
    return "{" + out + "}";
}

std::string parse(std::string_view src) {
    auto r = parse40::parse_chunk("test.lua", src);
    if (!r) return "error: " + r.error().message();
    return dump(r->main->body);
}

struct Case {
    std::string_view src, want;
};

}  // namespace

TEST(Parser40, Trees) {
    const Case cases[] = {
        {"", "{}"},
        {"a = 1", "{(set [G:a] [1])}"},
        {"local x; x = 1", "{(local x []) (set [L0] [1])}"},
        {"do local a end local b b = 1", "{(do {(local a [])}) (local b []) (set [L0] [1])}"},
        {"function t.a.b:m() end", "{(function G:t['a']['b']['m'] (fn m @1 (self) {}))}"},
        {"\n\n\n\n\n\nf = function() end", "{(set [G:f] [(fn function@7 @7 () {})])}"},
        {"t = {1, 2; x = 3}", "{(set [G:t] [{1 2 x=3}])}"},
        {"t = {x = 3; 1}", "{(set [G:t] [{1 x=3}])}"},
        {"t = {[1] = 10; 20}", "{(set [G:t] [{20 [1]=10}])}"},
        {"t = {1, 2,} u = {x = 1;} v = {}", "{(set [G:t] [{1 2}]) (set [G:u] [{x=1}]) (set [G:v] [{}])}"},
        {"(a) = 1", "{(set [G:a] [1])}"},
        {"return (f())", "{(return [(paren (call G:f []))])}"},
        {"x = 1 + 2 * 3", "{(set [G:x] [(+ 1 (* 2 3))])}"},
        {"x = 1 - 2 - 3", "{(set [G:x] [(- (- 1 2) 3)])}"},
        {"x = a or b and c", "{(set [G:x] [(and (or G:a G:b) G:c)])}"},
        {"x = a .. b .. c", "{(set [G:x] [(.. (.. G:a G:b) G:c)])}"},
        {"x = -2, - -2, -0, -x", "{(set [G:x] [-2 2 0 (neg G:x)])}"},
        {"x = -2^2, 2^3^2, 2^-1", "{(set [G:x] [(neg (^ 2 2)) (^ 2 (^ 3 2)) (^ 2 -1)])}"},
        {"x = not a == b", "{(set [G:x] [(== (not G:a) G:b)])}"},
        {"a.b[c]:d(e) 's'", "{(call (mcall G:a['b'][G:c]:d [G:e]) ['s'])}"},
        {"f{1, 2} f's' f()", "{(call G:f [{1 2}]) (call G:f ['s']) (call G:f [])}"},
        {"(s):len()", "{(mcall G:s:len [])}"},
        {"x = true", "{(set [G:x] [G:true])}"},
        {"if a then return end x = 1", "{(if G:a {(return [])}) (set [G:x] [1])}"},
        {"local a, b = b, a", "{(local a,b [G:b G:a])}"},
        {"repeat local done = f() until done", "{(repeat {(local done [(call G:f [])])} L0)}"},
        {"for i = 1, 3 do local x = i end x = 1", "{(for i 1 3 - {(local x [L0])}) (set [G:x] [1])}"},
        {"for i = 1, 3, 2 do end", "{(for i 1 3 2 {})}"},
        {"for k, v in t do end", "{(forin k,v [G:t] {})}"},
        {"for k in pairs(t), next do end", "{(forin k [(call G:pairs [G:t]) G:next] {})}"},
        {"function f(a, b, ...) return arg end", "{(function G:f (fn f @1 (a,b,...) {(return [L2])}))}"},
        {"function f() local x; local g = function() return %x end end",
         "{(function G:f (fn f @1 () {(local x []) (local g [(fn function@1 @1 () x=L0 {(return "
         "[%U0])})])}))}"},
        {"local x; function f() return %x end",
         "{(local x []) (function G:f (fn f @1 () x=L0 {(return [%U0])}))}"},
        {"function f(a) return %a end", "{(function G:f (fn f @1 (a) a=G:a {(return [%U0])}))}"},
        {"function f() return %v, %v, %w end",
         "{(function G:f (fn f @1 () v=G:v w=G:w {(return [%U0 %U0 %U1])}))}"},
        {"function f() return %t.x[1] end", "{(function G:f (fn f @1 () t=G:t {(return [%U0['x'][1]])}))}"},
        {"if a then elseif b then else end", "{(if G:a {} G:b {} else {})}"},
        {"while a do break end", "{(while G:a {(break)})}"},
        {"function m:x() return self end", "{(function G:m['x'] (fn x @1 (self) {(return [L0])}))}"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.src), c.want) << c.src;
}

TEST(Parser40, ProtoFieldsAndLines) {
    auto r = parse40::parse_chunk("maps/x.lua", "a = 1\n\n  b = 2; c = 3\n");
    ASSERT_TRUE(r);
    const Proto40& m = *r->main;
    EXPECT_EQ(m.name->view(), "main");
    EXPECT_EQ(m.source->view(), "maps/x.lua");
    EXPECT_EQ(m.line_defined, 0u);
    EXPECT_FALSE(m.is_vararg);
    EXPECT_EQ(m.body.lines, (std::vector<std::uint32_t>{1, 3, 3}));
}

TEST(Parser40, Errors) {
    const std::string note = ";\n  last token read: `";
    const Case cases[] = {
        {"local x; function f() return x end",
         "cannot access a variable in outer scope;\n  last token read: `x' at line 1 in test.lua"},
        {"function f() local x; function g() function h() return %x end end end",
         "`x' is not visible where `h' is defined;\n  last token read: `x' at line 1 in test.lua"},
        {"x = %y", "cannot access upvalue in main;\n  last token read: `y' at line 1 in test.lua"},
        {"local y; x = %y",
         "upvalue must be global or local to immediately outer scope;\n  last token read: `y' at line 1 in "
         "test.lua"},
        {"local", "<name> expected;\n  last token read: `<eof>' at line 1 in test.lua"},
        // a lexical error anywhere in the chunk wins over an earlier syntax error
        {"if a b = 1 end\nx = 'open", "unfinished string at line 2"},
        {"if a b = 1 end", "`then' expected;\n  last token read: `b' at line 1 in test.lua"},
        {"x = 1\n\n while a do x = 1\n\n\n",
         "`end' expected (to close `while' at line 3);\n  last token read: `<eof>' at line 6 in test.lua"},
        {"while a do end end", "<eof> expected;\n  last token read: `end' at line 1 in test.lua"},
        {"return 1 x = 2", "<eof> expected;\n  last token read: `x' at line 1 in test.lua"},
        {"while a do break; print(1) end",
         "`end' expected (to close `while' at line 1);\n  last token read: `print' at line 1 in test.lua"},
        {"for x do end", "`in' expected;\n  last token read: `do' at line 1 in test.lua"},
        {"local function f() end", "<name> expected;\n  last token read: `function' at line 1 in test.lua"},
        {"function a.b:c.d() end", "`(' expected;\n  last token read: `.' at line 1 in test.lua"},
        {"function a-b() end", "syntax error;\n  last token read: `-' at line 1 in test.lua"},
        {"f() = 1", "syntax error;\n  last token read: `' at line 1 in test.lua"},
        {"function g() %x = 1 end", "syntax error;\n  last token read: `' at line 1 in test.lua"},
        {"\nx", "syntax error;\n  last token read: `<eof>' at line 2 in test.lua"},
        {"x = ('s'):len()",
         "`)' expected (to close `(' at line 1);\n  last token read: `:' at line 1 in test.lua"},
        {"t = {1, x = 2}", "`}' expected;\n  last token read: `x' at line 1 in test.lua"},
        {"t = {x = 2, 1}", "`}' expected;\n  last token read: `1' at line 1 in test.lua"},
        {"t = {1,,2}", "<expression> expected;\n  last token read: `,' at line 1 in test.lua"},
        {"x = ...", "<expression> expected;\n  last token read: `...' at line 1 in test.lua"},
        {"x = #t", "<expression> expected;\n  last token read: `#' at line 1 in test.lua"},
        {"x = {}[1]", "<name> or '[ expected;\n  last token read: `[' at line 1 in test.lua"},
        {"x = f(1\n\n",
         "`)' expected (to close `(' at line 1);\n  last token read: `<eof>' at line 3 in test.lua"},
        {"x = a[1", "`]' expected;\n  last token read: `<eof>' at line 1 in test.lua"},
        {"o:m + 1", "<expression> expected;\n  last token read: `+' at line 1 in test.lua"},
        {"function f(a,) end", "<name> expected;\n  last token read: `)' at line 1 in test.lua"},
        {"function f(...,a) end",
         "`)' expected (to close `(' at line 1);\n  last token read: `,' at line 1 in test.lua"},
        {"= 1", "<name> or '[ expected;\n  last token read: `=' at line 1 in test.lua"},
        {"x = 'caf\xE9' + ", "<expression> expected;\n  last token read: `<eof>' at line 1 in test.lua"},
        {"x = 1 'caf\xE9'",
         "<name> or '[ expected;\n  last token read: `caf\xEF\xBF\xBD' at line 1 in test.lua"},
        {"repeat x = 1",
         "`until' expected (to close `repeat' at line 1);\n  last token read: `<eof>' at line 1 in test.lua"},
        {"x = 1..2", "malformed number '1..2' at line 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.src), "error: " + std::string(c.want)) << c.src;
    auto r = parse40::parse_chunk("c", "x = (");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ScriptErrorKind::Syntax);
}

TEST(Parser40, DeepNestingIsAnErrorNotACrash) {
    const std::string deep_parens = "x = " + std::string(100000, '(') + "1" + std::string(100000, ')');
    std::string deep_minus = "x = ";
    for (int i = 0; i < 100000; ++i) deep_minus += "- not ";
    deep_minus += "y";
    const std::string deep_tables = "x = " + std::string(100000, '{') + std::string(100000, '}');
    std::string deep_blocks;
    for (int i = 0; i < 100000; ++i) deep_blocks += "do ";
    std::string deep_funcs;
    for (int i = 0; i < 100000; ++i) deep_funcs += "f = function() ";
    std::string deep_pow = "x = 2";
    for (int i = 0; i < 100000; ++i) deep_pow += "^2";
    for (const std::string* src : std::vector<const std::string*>{&deep_parens, &deep_minus, &deep_tables,
                                                                  &deep_blocks, &deep_funcs, &deep_pow}) {
        auto r = parse40::parse_chunk("deep", *src);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().message().starts_with("chunk has too many syntax levels;\n  last token read: "))
            << r.error().message();
    }
    // Long left-associative chains nest no syntax levels but deepen the tree: bounded too.
    auto chain = [](int n, std::string_view link) {
        std::string s = "x = a";
        for (int i = 0; i < n; ++i) s += link;
        return s;
    };
    EXPECT_TRUE(parse40::parse_chunk("flat", chain(999, " + 1")));
    for (std::string_view link : {" + 1", " .. a", ".b", "()", "[1]", ":m()", " or b"}) {
        auto r = parse40::parse_chunk("flat", chain(100000, link));
        ASSERT_FALSE(r) << link;
        EXPECT_TRUE(r.error().message().starts_with("chunk has too many syntax levels;"))
            << r.error().message();
    }
    EXPECT_TRUE(parse40::parse_chunk("nested", "x = " + std::string(60, '(') + "1" + std::string(60, ')')));
}
