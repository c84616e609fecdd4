// Writer of precompiled Lua 5.0 chunks for tests and fuzz seeds: a header with every field
// settable (so each refusal can be provoked) and function records with their constants,
// debug records and instruction words, in either byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

struct Lua50Local {
    std::optional<std::string> name;
    std::int32_t startpc = 0;
    std::int32_t endpc = 0;
};

// A constant: nil, a number, a string (absent strings are written with length 0), or a raw
// type byte with nothing after it (for refusals).
struct Lua50RawConstant {
    std::uint8_t type = 1;
};
using Lua50Constant = std::variant<std::monostate, double, std::optional<std::string>, Lua50RawConstant>;

struct Lua50Function {
    std::optional<std::string> source = std::string("=chunk");
    std::int32_t line_defined = 0;
    std::uint8_t nups = 0;
    std::uint8_t num_params = 0;
    bool is_vararg = false;
    std::uint8_t max_stack = 16;
    std::vector<std::int32_t> lines;
    std::vector<Lua50Local> locals;
    std::vector<std::optional<std::string>> upvalue_names;
    std::vector<Lua50Constant> constants;
    std::vector<Lua50Function> protos;
    std::vector<std::uint32_t> code;
};

struct Lua50Header {
    std::uint8_t version = 0x50;
    std::uint8_t byte_order = 1;                       // 1 little-endian, 0 big-endian
    std::uint8_t sizes[8] = {4, 4, 4, 6, 8, 9, 9, 8};  // int, size_t, Instruction, OP, A, B, C, number
    double test_number = 31415926.0;
};

ByteVec write_lua50_chunk(const Lua50Function& main, const Lua50Header& header = {});

// Instruction words of the 5.0 register machine: opcode in bits 0-5, C in 6-14, B in 15-23,
// A in 24-31; Bx in 6-23 and sBx = Bx - 131071. Operands of B and C from 250 on name the
// constant (operand - 250).
namespace op50 {
enum : std::uint8_t {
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
};
}  // namespace op50

std::uint32_t lua50_abc(std::uint8_t op, std::uint32_t a, std::uint32_t b, std::uint32_t c = 0);
std::uint32_t lua50_abx(std::uint8_t op, std::uint32_t a, std::uint32_t bx);
std::uint32_t lua50_asbx(std::uint8_t op, std::uint32_t a, std::int32_t sbx);
// The B or C operand that names constant k.
constexpr std::uint32_t lua50_k(std::uint32_t k) {
    return 250 + k;
}

}  // namespace ks::testsupport
