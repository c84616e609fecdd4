// Precompiled Lua 5.0 chunks: the loaded function record (Proto50) and the loader that checks
// a chunk's header and reads its function records.
//
// load_chunk reads the whole chunk into a tree of shared prototypes or refuses it with a
// run-time error quoting the chunk name; nothing of a refused chunk survives. Every function
// record passes the verifier (its stack limits, and the closure instructions with the capture
// instructions that follow them) before it is accepted; what the verifier leaves open
// (register, constant and jump operands, unknown opcodes) the executor checks as it runs. Every count is
// checked against the bytes left before anything is reserved for it. Prototypes are immutable
// after loading. Threads: the loader is a pure function (any thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ks/lua/error.hpp"
#include "ks/lua/value.hpp"

namespace ks::lua {

struct LocalVar50 {
    std::string name;
    std::int32_t startpc = 0;
    std::int32_t endpc = 0;
};

// One function of a precompiled 5.0 chunk.
struct Proto50 {
    std::vector<std::int32_t> line_info;
    std::vector<LocalVar50> locals;
    std::vector<std::string> upvalue_names;
    std::vector<Value> constants;  // nil, floats and strings
    std::vector<std::shared_ptr<const Proto50>> protos;
    std::vector<std::uint32_t> code;
    Rc<LuaString> source;
    std::size_t nups = 0;
    std::size_t num_params = 0;
    std::size_t max_stack_size = 0;
    std::int32_t line_defined = 0;
    bool is_vararg = false;
};

namespace bc50 {
// Nested function records deeper than this are refused ("function nesting too deep in `x'").
inline constexpr std::size_t kMaxNesting = 200;

// Reads a precompiled Lua 5.0 chunk (header and main function record, nothing after it).
LuaResult<std::shared_ptr<const Proto50>> load_chunk(std::string_view chunk_name, std::string_view data);
// The load-time check of one function and its nested functions; messages quote chunk_name.
LuaResult<void> verify(const Proto50& proto, std::string_view chunk_name);
namespace detail {
// verify without the nested functions, which the loader has verified as it read them.
LuaResult<void> verify_record(const Proto50& proto, std::string_view chunk_name);
}  // namespace detail
// True when data begins with the chunk signature ESC "Lua".
bool has_signature(std::string_view data);
}  // namespace bc50

}  // namespace ks::lua
