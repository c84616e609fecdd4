// Precompiled Lua 4.0 chunks: the loaded function record (BinaryProto40), the loader that
// checks a chunk's header and function records, and the closure of the 4.0 bytecode executor.
//
// load_chunk reads the whole chunk into a tree of prototypes or refuses it with a run-time
// error naming the chunk; nothing of a refused chunk reaches the state. Prototypes are
// immutable after loading and shared by the closures made of them. Threads: the loader is a
// pure function (any thread); closures belong to the state's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ks/lua/state.hpp"
#include "ks/lua/value.hpp"

namespace ks::lua {

struct LocalVar40 {
    std::optional<std::string> name;
    std::int32_t startpc = 0;
    std::int32_t endpc = 0;
};

// One function of a precompiled 4.0 chunk.
struct BinaryProto40 {
    std::vector<LocalVar40> locals;
    std::vector<std::int32_t> line_info;
    std::vector<std::optional<std::string>> string_constants;
    std::vector<Value> constant_values;  // the constants' bytes as strings; nil for absent ones
    std::vector<Value> constant_names;   // the constants as repaired UTF-8 text; "" for absent ones
    std::vector<double> number_constants;
    std::vector<std::shared_ptr<const BinaryProto40>> protos;
    std::vector<std::uint32_t> code;
    std::optional<std::string> source;
    Rc<LuaString> source_text;  // the chunk name as text
    std::int32_t line_defined = 0;
    std::int32_t num_params = 0;
    std::int32_t max_stack_size = 0;
    bool is_vararg = false;

    // String constant k as a value (nil when there is none).
    Value constant_value(std::uint64_t k) const;
    // The global name of constant k (the empty string when there is none).
    Value global_name(std::uint64_t k) const;
    double number_constant(std::uint64_t k) const {
        return k < number_constants.size() ? number_constants[k] : 0.0;
    }
};

// A closure of the 4.0 bytecode executor: captured values and a shared prototype.
class BytecodeClosure40 final : public NativeFunction {
  public:
    BytecodeClosure40(std::vector<Value> upvalues, std::shared_ptr<const BinaryProto40> proto)
        : upvalues_(std::move(upvalues)), proto_(std::move(proto)) {}
    LuaResult<std::vector<Value>> call(LuaState& state, std::span<const Value> args) override;
    std::string name() const override { return "function"; }
    bool flag() const override { return false; }
    void visit_refs(RefVisitor& visit) const override {
        for (const Value& v : upvalues_) visit(v);
    }
    void drop_refs() override { std::vector<Value>().swap(upvalues_); }
    const std::vector<Value>& upvalues() const { return upvalues_; }
    const std::shared_ptr<const BinaryProto40>& proto() const { return proto_; }

  private:
    std::vector<Value> upvalues_;
    std::shared_ptr<const BinaryProto40> proto_;
};

namespace bytecode {
// Nested function records deeper than this are refused ("function nesting too deep in `x'").
inline constexpr std::size_t kMaxNesting = 200;

// Reads and checks a precompiled Lua 4.0 chunk.
LuaResult<BinaryProto40> load_chunk(std::string_view chunk_name, std::string_view data);
// The function value of a loaded main function (no upvalues).
Value make_function(BinaryProto40 main);
// The two value forms of a chunk's string constants.
std::vector<Value> string_constant_values(const std::vector<std::optional<std::string>>& constants);
std::vector<Value> lossy_string_values(const std::vector<std::optional<std::string>>& constants);
}  // namespace bytecode

namespace bcexec {
// Most values a frame's stack holds beyond the prototype's stack size; the stack size itself
// counts only up to kMaxDeclaredStack (hostile chunks declare any size).
inline constexpr std::uint64_t kStackHeadroom = 4096;
inline constexpr std::uint64_t kMaxDeclaredStack = 65536;

LuaResult<std::vector<Value>> run_closure(LuaState& state, const BytecodeClosure40& closure,
                                          std::span<const Value> args);
}  // namespace bcexec

}  // namespace ks::lua
