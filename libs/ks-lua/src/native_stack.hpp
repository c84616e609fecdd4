// The native stack guard of the tree interpreters.
//
// The call depth bounds script calls, and the parsers bound the nesting inside one function,
// but 64 calls of deeply nested blocks and expressions can still ask for more native stack
// than a thread has. The outermost interpreter call on a thread (of either tree interpreter:
// 4.0 and 5.x functions call each other) marks where its stack stood; blocks and expressions
// that reach kNativeStackBudget bytes below that mark fail with a budget-kind error instead of
// overflowing the stack.
#pragma once

#include <cstdint>

#include "ks/lua/error.hpp"

namespace ks::lua::native_stack {

inline constexpr std::uintptr_t kNativeStackBudget = 2u << 20;
inline thread_local std::uintptr_t t_stack_floor = 0;
inline thread_local std::uint32_t t_guard_entries = 0;

inline std::uintptr_t stack_address() {
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// Held for the duration of one script-function call.
class StackGuard {
  public:
    StackGuard() {
        if (t_guard_entries++ == 0) {
            const std::uintptr_t here = stack_address();
            t_stack_floor = here > kNativeStackBudget ? here - kNativeStackBudget : 0;
        }
    }
    ~StackGuard() {
        if (--t_guard_entries == 0) t_stack_floor = 0;
    }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;
};

inline bool stack_exhausted() {
    return stack_address() < t_stack_floor;
}

inline ScriptError nesting_error() {
    return ScriptError::limit("stack overflow (nesting too deep)");
}

}  // namespace ks::lua::native_stack
