// Writer of precompiled Lua 4.0 chunks for tests, fuzz seeds and benchmarks: a header (every
// field settable, so refusals can be provoked) and function records with their instruction
// words, in either byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

struct Lua40Local {
    std::optional<std::string> name;
    std::int32_t startpc = 0;
    std::int32_t endpc = 0;
};

// One function record.
struct Lua40Function {
    std::optional<std::string> source = std::string("=chunk");
    std::int32_t line_defined = 0;
    std::int32_t num_params = 0;
    bool is_vararg = false;
    std::int32_t max_stack = 16;
    std::vector<Lua40Local> locals;
    std::vector<std::int32_t> lines;
    std::vector<std::optional<std::string>> strings;  // absent entries are written with length 0
    std::vector<double> numbers;
    std::vector<Lua40Function> protos;
    std::vector<std::uint32_t> code;
};

struct Lua40Header {
    std::uint8_t version = 0x40;
    bool big_endian = false;
    std::uint8_t sizes[7] = {4, 4, 4, 32,
                             6, 9, 8};  // int, size_t, Instruction, SIZE_INSTRUCTION, SIZE_OP, SIZE_B, Number
    double test_number = 314159265.358979;
};

ByteVec write_lua40_chunk(const Lua40Function& main, const Lua40Header& header = {});

// Instruction words: opcode in bits 0-5, U (or S + 33554431) in bits 6-31, B in 6-14, A in 15-31.
namespace op40 {
enum : std::uint8_t {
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
inline std::uint32_t u(std::uint8_t op, std::uint32_t u = 0) {
    return op | (u << 6);
}
inline std::uint32_t s(std::uint8_t op, std::int32_t s) {
    return op | (static_cast<std::uint32_t>(s + 33554431) << 6);
}
inline std::uint32_t ab(std::uint8_t op, std::uint32_t a, std::uint32_t b) {
    return op | ((b & 0x1FF) << 6) | (a << 15);
}
}  // namespace op40

}  // namespace ks::testsupport
