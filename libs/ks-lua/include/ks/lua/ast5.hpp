// The syntax tree of the Lua 5.0 and Lua 5.5 dialects, run by the 5.5 tree interpreter and
// translated by the 5.0 compiler.
//
// Every name and string literal is a shared LuaString taken from one pool per chunk: equal
// texts in one chunk are the same object, so a consumer may compare names by pointer and use
// them as table keys without allocating. The parser also resolves each name to where it lives
// for the 5.5 interpreter: a slot of its function's frame (locals, numbered from 0 in order of
// declaration, slots reused by sibling blocks), an upvalue of the running closure, or the
// environment (a global); the 5.0 compiler resolves names itself and ignores these fields. Nodes own their children; prototypes (Proto5) are immutable and shared
// by std::shared_ptr. A construct of one dialect never appears in trees of the other. The tree
// holds non-atomic reference counts: use it on one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ks/lua/lexer.hpp"
#include "ks/lua/value.hpp"

namespace ks::lua {

struct Expr5;
struct Stmt5;
struct Proto5;
struct TableField5;

using Name5 = Rc<LuaString>;
using ExprBox5 = std::unique_ptr<Expr5>;

enum class BinOp5 : std::uint8_t {
    Add,
    Sub,
    Mul,
    Div,
    IDiv,
    Mod,
    Pow,
    Concat,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    And,
    Or,
    BAnd,
    BOr,
    BXor,
    Shl,
    Shr
};
enum class UnOp5 : std::uint8_t { Neg, Not, Len, BNot };
enum class LocalAttrib5 : std::uint8_t { None, Const, Close };
enum class NameKind5 : std::uint8_t { Global, Local, Upvalue };

namespace e5 {
struct Nil {};
struct True {};
struct False {};
struct Integer {
    std::int64_t value = 0;
};
struct Float {
    double value = 0;
};
struct String {
    Rc<LuaString> value;
};
struct Vararg {};
struct Name {
    Name5 name;
    NameKind5 where = NameKind5::Global;
    std::uint32_t index = 0;  // the frame slot of a Local, the closure's upvalue of an Upvalue
};
struct Index {
    ExprBox5 table;
    ExprBox5 key;
};
struct Call {
    std::vector<Expr5> args;
    ExprBox5 callee;
    std::uint64_t line = 0;  // line of the token that opens the arguments
};
struct MethodCall {
    Name5 method;
    std::vector<Expr5> args;
    ExprBox5 object;
    std::uint64_t line = 0;  // line of the ":"
};
struct Function {
    std::shared_ptr<const Proto5> proto;
};
// One instruction of an operator expression's flat form. The flat form covers an operator
// tree whose leaves are locals, upvalues and constants, and whose inner nodes are the
// arithmetic, bitwise and comparison operators and indexes (no call, global, and/or, concat):
// none of those reads has an effect, so the 5.5 interpreter runs the instructions on a small
// stack of operand addresses and, at the first case beyond the inline ones (a metamethod, a
// mixed number pair, an error), drops what it did and evaluates the tree instead.
struct FlatOp5 {
    // Local, Upvalue and Constant push an operand; Binary and Index take two and leave their
    // result. The ...Local and ...Constant forms take their right operand from the instruction
    // (a local's slot, a constant) instead of the operands.
    enum class Kind : std::uint8_t {
        Local,
        Upvalue,
        Constant,
        Binary,
        BinaryLocal,
        BinaryConstant,
        Index,
        IndexConstant
    };
    Kind kind = Kind::Constant;
    BinOp5 op = BinOp5::Add;  // the Binary forms
    std::uint32_t index = 0;  // the frame slot of a Local, the closure's upvalue of an Upvalue
    Value constant;           // Constant: a number or string
};
// Bounds of a flat form: its instructions, the results of Binary and Index instructions, and
// the operands waiting at once.
constexpr std::size_t kMaxFlatOps = 24, kMaxFlatResults = 8, kMaxFlatOperands = 8;

struct Binary {
    ExprBox5 left, right;
    std::uint64_t line = 0;  // line of the operator
    BinOp5 op = BinOp5::Add;
    std::vector<FlatOp5> flat;  // empty when the expression has no flat form
};
struct Unary {
    ExprBox5 operand;
    std::uint64_t line = 0;
    UnOp5 op = UnOp5::Neg;
};
struct Table {
    std::vector<TableField5> fields;  // source order
};
struct Paren {
    ExprBox5 inner;
};
}  // namespace e5

struct Expr5 {
    // Alternative numbers match Kind.
    enum class Kind : std::uint8_t {
        Nil,
        True,
        False,
        Integer,
        Float,
        String,
        Vararg,
        Name,
        Index,
        Call,
        MethodCall,
        Function,
        Binary,
        Unary,
        Table,
        Paren
    };
    std::variant<e5::Nil, e5::True, e5::False, e5::Integer, e5::Float, e5::String, e5::Vararg, e5::Name,
                 e5::Index, e5::Call, e5::MethodCall, e5::Function, e5::Binary, e5::Unary, e5::Table,
                 e5::Paren>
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

struct TableField5 {
    enum class Kind : std::uint8_t { Positional, Keyed };
    Kind kind = Kind::Positional;
    ExprBox5 key;  // Keyed; a name field's key is a String expression
    Expr5 value;
};

struct Block5 {
    std::vector<Stmt5> stmts;
    // The frame slots of the locals the block's own statements declare: [first_slot, end_slot).
    std::uint32_t first_slot = 0, end_slot = 0;
    // No label and no to-be-closed local among the statements themselves: a goto that reaches
    // this block passes on, and leaving it closes nothing (set by the parser; false is safe).
    bool plain = false;
};

struct IfClause5 {
    Expr5 cond;
    Block5 body;
};

struct LocalDecl5 {
    Name5 name;
    LocalAttrib5 attrib = LocalAttrib5::None;
    std::uint32_t slot = 0;
};

// Where a closure's upvalue comes from when the closure is made: a slot of the running frame
// (a local of the enclosing function) or an upvalue of the running closure.
struct Upvalue5 {
    bool from_frame = true;
    std::uint32_t index = 0;
};

struct Proto5 {
    Name5 name;                 // "main", "anonymous", "a.b:m", or the plain name
    std::vector<Name5> params;  // "self" first for methods; "..." is not a parameter
    Block5 body;
    std::vector<Name5> local_names;    // distinct local names of this function, first declaration order
    std::optional<Name5> vararg_name;  // 5.0: "arg" for vararg functions; 5.5: the name after "..."
    Rc<LuaString> chunk_name;
    std::uint64_t line = 0;  // line of the defining keyword; 0 for the main chunk
    bool is_vararg = false;
    // The frame: parameters take slots 0.. in order, the vararg name (when there is one) the
    // next; slot_count slots in all. A slot that some inner function captures holds a shared
    // cell (cell_slots[slot] != 0); the others hold the value itself.
    std::uint32_t slot_count = 0;
    std::uint32_t vararg_slot = 0;
    std::vector<std::uint8_t> cell_slots;
    std::vector<Upvalue5> upvalues;
};

namespace s5 {
struct ExprStat {
    Expr5 call;  // a Call or MethodCall
};
struct Assign {
    std::vector<Expr5> targets;  // Name or Index
    std::vector<Expr5> values;
};
struct Local {
    std::vector<LocalDecl5> decls;
    std::vector<Expr5> values;
};
struct LocalFunction {
    Name5 name;
    std::shared_ptr<const Proto5> proto;
    std::uint32_t slot = 0;
};
struct Do {
    Block5 body;
};
struct While {
    Block5 body;
    Expr5 cond;
};
struct Repeat {
    Block5 body;
    Expr5 cond;
};
struct If {
    std::vector<IfClause5> clauses;
    std::unique_ptr<Block5> else_body;  // null without an else part
};
struct NumericFor {
    Name5 var;
    Block5 body;
    Expr5 start, limit;
    ExprBox5 step;  // may be null
    std::uint32_t slot = 0;
};
struct GenericFor {
    std::vector<Name5> names;
    std::vector<Expr5> exprs;
    Block5 body;
    std::uint32_t first_slot = 0;  // the names take consecutive slots
};
struct Return {
    std::vector<Expr5> values;
};
struct Break {};
struct Goto {
    Name5 label;
};
struct Label {
    Name5 name;
};
struct Global {
    std::vector<Name5> names;  // empty for "global *"
    std::vector<Expr5> values;
};
}  // namespace s5

struct Stmt5 {
    enum class Kind : std::uint8_t {
        ExprStat,
        Assign,
        Local,
        LocalFunction,
        Do,
        While,
        Repeat,
        If,
        NumericFor,
        GenericFor,
        Return,
        Break,
        Goto,
        Label,
        Global
    };
    std::variant<s5::ExprStat, s5::Assign, s5::Local, s5::LocalFunction, s5::Do, s5::While, s5::Repeat,
                 s5::If, s5::NumericFor, s5::GenericFor, s5::Return, s5::Break, s5::Goto, s5::Label,
                 s5::Global>
        node;
    // The line a statement reports while it runs: that of its leading expression's first
    // call, operator or index (0 when it has none, as for a break or a plain name).
    std::uint64_t line = 0;
    Kind kind() const { return static_cast<Kind>(node.index()); }
    template <typename T>
    const T& as() const {
        return std::get<T>(node);
    }
};

namespace parse5 {
// Tokenizes and parses one chunk in the Lua50 or Lua55 dialect (Lua40 is treated as Lua55).
// Syntax errors read "chunk:line: message near 'token'"; lexer errors keep the lexer's form.
LuaResult<std::shared_ptr<const Proto5>> parse_chunk(std::string_view chunk_name, std::string_view source,
                                                     Dialect dialect);
// Nested syntax levels allowed before "chunk has too many syntax levels".
inline constexpr std::size_t kMaxLevels = 200;
// Height allowed for one expression tree (long left-associative chains such as a + b + ... or
// a.b.c... grow it without nesting); beyond it the parse fails with the same message.
inline constexpr std::uint32_t kMaxExprDepth = 1000;
}  // namespace parse5

}  // namespace ks::lua
