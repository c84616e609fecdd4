// What the sound code needs to run the install's precompiled sound scripts: the test that tells a
// precompiled Lua 4.0 chunk from text, the host function object whose calls record into the sound
// code's own data, and the step budget under which every such script runs, so that a looping or
// replaced script cannot hang sound set-up or map loading.
//
// Threads: script states and host functions live on the thread that runs the script (the game
// thread).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "ks/assets/byte_reader.hpp"
#include "ks/lua/state.hpp"

namespace ks::sound {

// Far above what the install's sound scripts execute (a few thousand instructions), far below a
// noticeable pause.
inline constexpr std::uint64_t kSoundScriptStepBudget = 10'000'000;

// At least 4 bytes, beginning 0x1B 'L' 'u' 'a'.
bool is_precompiled_chunk(Bytes bytes);

// A script function value with a name and a closure; its calls run the closure.
class HostFunction final : public lua::NativeFunction {
  public:
    using Body =
        std::function<lua::LuaResult<std::vector<lua::Value>>(lua::LuaState&, std::span<const lua::Value>)>;

    static lua::Value make(std::string name, Body body);

    lua::LuaResult<std::vector<lua::Value>> call(lua::LuaState& state,
                                                 std::span<const lua::Value> args) override {
        return body_(state, args);
    }
    // "function `{name}'".
    std::string name() const override { return "function `" + name_ + "'"; }
    bool flag() const override { return false; }

  private:
    HostFunction(std::string name, Body body) : name_(std::move(name)), body_(std::move(body)) {}
    std::string name_;
    Body body_;
};

}  // namespace ks::sound
