// The syntax tree of the Lua 4.0 dialect, walked directly by the 4.0 tree interpreter.
//
// Variables are resolved at parse time: a plain name is a local slot or a global name, %name an
// upvalue index. Nodes own their children; prototypes inside function expressions are shared
// (std::shared_ptr) so every closure can hold one cheaply. Names the interpreter uses as keys
// (globals, string literals, field and method names, function names, the chunk name) are shared
// LuaStrings, one object per distinct text in a chunk, so running the tree never allocates a
// key. The tree is immutable once the parser returns it. It holds non-atomic reference counts:
// use it on one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "ks/lua/value.hpp"

namespace ks::lua {

struct Expr40;
struct Stmt40;
struct Proto40;
struct TableField40;

enum class BinOp40 : std::uint8_t { Add, Sub, Mul, Div, Pow, Concat, Eq, Ne, Lt, Gt, Le, Ge };
enum class UnOp40 : std::uint8_t { Neg, Not };

// Where a variable lives.
struct VarRef40 {
    enum class Kind : std::uint8_t { Local, Global, Upvalue };
    Kind kind = Kind::Global;
    std::size_t index = 0;  // local slot or upvalue index
    Rc<LuaString> name;     // the global's name (Global only)

    static VarRef40 local(std::size_t slot) { return {Kind::Local, slot, {}}; }
    static VarRef40 global(Rc<LuaString> n) { return {Kind::Global, 0, std::move(n)}; }
    static VarRef40 upvalue(std::size_t i) { return {Kind::Upvalue, i, {}}; }
};

// An upvalue of a function: read, when a closure is made, from the enclosing function's local
// slot or from the global of that name.
struct UpvalueDesc40 {
    std::string name;
    VarRef40 source;  // Local or Global
};

using ExprBox40 = std::unique_ptr<Expr40>;

namespace e40 {
struct Nil {};
struct Number {
    double value = 0;
};
struct String {
    Rc<LuaString> value;
};
struct Var {
    VarRef40 ref;  // Local or Global
};
struct Upvalue {
    VarRef40 ref;  // Upvalue
};
struct Index {
    ExprBox40 table;
    ExprBox40 key;
};
struct Function {
    std::shared_ptr<const Proto40> proto;
};
struct Table {
    std::vector<TableField40> fields;  // positional fields first, then named and keyed
};
struct Call {
    std::vector<Expr40> args;
    ExprBox40 func;
};
struct MethodCall {
    Rc<LuaString> name;
    std::vector<Expr40> args;
    ExprBox40 object;
};
struct And {
    ExprBox40 lhs, rhs;
};
struct Or {
    ExprBox40 lhs, rhs;
};
struct Binary {
    ExprBox40 lhs, rhs;
    BinOp40 op;
};
struct Unary {
    ExprBox40 operand;
    UnOp40 op;
};
// A call in parentheses: gives only its first result.
struct Paren {
    ExprBox40 inner;
};
}  // namespace e40

struct Expr40 {
    // Alternative numbers match Kind.
    enum class Kind : std::uint8_t {
        Nil,
        Number,
        String,
        Var,
        Upvalue,
        Index,
        Function,
        Table,
        Call,
        MethodCall,
        And,
        Or,
        Binary,
        Unary,
        Paren
    };
    std::variant<e40::Nil, e40::Number, e40::String, e40::Var, e40::Upvalue, e40::Index, e40::Function,
                 e40::Table, e40::Call, e40::MethodCall, e40::And, e40::Or, e40::Binary, e40::Unary,
                 e40::Paren>
        node;
    // Height of this node's subtree (1 for a leaf); the parser keeps it at most
    // kMaxExprDepth, so a recursive walk of any expression has a bounded depth.
    std::uint32_t depth = 1;
    Kind kind() const { return static_cast<Kind>(node.index()); }
    template <typename T>
    const T& as() const {
        return std::get<T>(node);
    }
};

struct TableField40 {
    enum class Kind : std::uint8_t { Positional, Named, Keyed };
    Kind kind = Kind::Positional;
    Rc<LuaString> name;  // Named
    ExprBox40 key;       // Keyed
    Expr40 value;
};

struct Block40 {
    std::vector<Stmt40> stmts;
    std::vector<std::uint32_t> lines;  // line of each statement's first token (saturated)
};

struct Proto40 {
    std::vector<std::string> params;  // "self" first for methods; "arg" never listed
    Block40 body;
    std::vector<UpvalueDesc40> upvalues;
    Rc<LuaString> name;    // "main", the last name component, or "function@<line>"
    Rc<LuaString> source;  // the chunk name
    std::uint32_t line_defined = 0;
    bool is_vararg = false;
};

struct IfClause40 {
    Expr40 cond;
    Block40 body;
};

namespace s40 {
struct Call {
    Expr40 call;  // a Call or MethodCall
};
struct Assign {
    std::vector<Expr40> targets;  // Var or Index
    std::vector<Expr40> values;
};
struct Do {
    Block40 body;
};
struct While {
    Expr40 cond;
    Block40 body;
};
struct Repeat {
    Block40 body;
    Expr40 cond;
};
struct If {
    std::vector<IfClause40> clauses;
    std::unique_ptr<Block40> else_body;
};
struct NumericFor {
    std::string var;
    Block40 body;
    Expr40 start, limit;
    ExprBox40 step;  // may be null
};
struct GenericFor {
    std::vector<std::string> names;
    std::vector<Expr40> exprs;
    Block40 body;
};
struct Function {
    std::shared_ptr<const Proto40> proto;
    Expr40 target;  // Var or Index
};
struct Local {
    std::vector<std::string> names;
    std::vector<Expr40> values;
};
struct Return {
    std::vector<Expr40> values;
};
struct Break {};
}  // namespace s40

struct Stmt40 {
    enum class Kind : std::uint8_t {
        Call,
        Assign,
        Do,
        While,
        Repeat,
        If,
        NumericFor,
        GenericFor,
        Function,
        Local,
        Return,
        Break
    };
    std::variant<s40::Call, s40::Assign, s40::Do, s40::While, s40::Repeat, s40::If, s40::NumericFor,
                 s40::GenericFor, s40::Function, s40::Local, s40::Return, s40::Break>
        node;
    Kind kind() const { return static_cast<Kind>(node.index()); }
    template <typename T>
    const T& as() const {
        return std::get<T>(node);
    }
};

// One parsed chunk: its main function (no parameters, no upvalues, named "main").
struct Chunk40 {
    std::shared_ptr<const Proto40> main;
};

namespace parse40 {
// Tokenizes (Lua40) and parses one chunk. Errors are of the syntax kind.
LuaResult<Chunk40> parse_chunk(std::string_view chunk_name, std::string_view source);
// Syntax levels (nested statements, expressions, function bodies) allowed before the parse
// fails with "chunk has too many syntax levels".
inline constexpr std::size_t kMaxLevels = 200;
// Height allowed for one expression tree (long left-associative chains such as a + b + ... or
// a.b.c... grow it without nesting); beyond it the parse fails with the same message.
inline constexpr std::uint32_t kMaxExprDepth = 1000;
}  // namespace parse40

}  // namespace ks::lua
