// The load-time check of Lua 5.0 functions. It refuses what would make a function's shape
// inconsistent: parameter and stack limits beyond the register machine's, and closure
// instructions that name a missing nested function or are not followed by one capture
// instruction (MOVE or GETUPVAL) per upvalue of the closure. Everything else an instruction
// may get wrong (register, constant and upvalue operands, jump targets, unknown opcodes) is
// harmless at load time and is checked by the executor when the instruction runs.
#include <fmt/format.h>

#include "ks/lua/chunk50.hpp"

namespace ks::lua::bc50 {

namespace {

constexpr std::uint32_t kOpClosure = 34;
constexpr std::size_t kMaxStack = 250;
constexpr std::size_t kMaxUpvalues = 255;
// Low byte of a capture instruction masked with this is zero for MOVE (0) and GETUPVAL (4) only.
constexpr std::uint32_t kCaptureMask = 0x3b;

ScriptError bad_code(std::string_view chunk_name, std::string_view what) {
    return ScriptError::runtime(fmt::format("bad code in `{}': {}", chunk_name, what));
}

// The checks of one function's own fields and code, its nested functions taken as checked.
LuaResult<void> verify_code(const Proto50& p, std::string_view chunk_name) {
    const auto& code = p.code;
    for (std::size_t pc = 0; pc < code.size(); ++pc) {
        const std::uint32_t i = code[pc];
        if ((i & 0x3f) != kOpClosure) continue;
        const std::uint32_t bx = (i >> 6) & 0x3ffff;
        if (bx >= p.protos.size())
            return fail(bad_code(chunk_name, fmt::format("closure of an undefined nested function {}", bx)));
        const std::size_t n = p.protos[bx]->nups;
        for (std::size_t k = 1; k <= n; ++k) {
            if (pc + k >= code.size()) return fail(bad_code(chunk_name, "closure captures past the code"));
            if ((code[pc + k] & kCaptureMask) != 0)
                return fail(bad_code(chunk_name, "closure capture is not GETUPVAL or MOVE"));
        }
        pc += n;
    }
    return {};
}

LuaResult<void> verify_limits(const Proto50& p, std::string_view chunk_name) {
    if (p.num_params > p.max_stack_size || p.max_stack_size > kMaxStack || p.nups > kMaxUpvalues)
        return fail(bad_code(chunk_name, "prototype declares more parameters than its stack"));
    return {};
}

}  // namespace

LuaResult<void> verify(const Proto50& proto, std::string_view chunk_name) {
    if (auto r = verify_limits(proto, chunk_name); !r) return r;
    for (const auto& child : proto.protos) {
        if (auto r = verify(*child, chunk_name); !r) return r;
    }
    return verify_code(proto, chunk_name);
}

namespace detail {
// The loader's check of a record whose nested records it has verified as it read them: the
// same answer as verify, without walking the nested functions again at every level.
LuaResult<void> verify_record(const Proto50& proto, std::string_view chunk_name) {
    if (auto r = verify_limits(proto, chunk_name); !r) return r;
    return verify_code(proto, chunk_name);
}
}  // namespace detail

}  // namespace ks::lua::bc50
