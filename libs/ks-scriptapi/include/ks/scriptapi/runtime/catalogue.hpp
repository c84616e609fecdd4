// The retail catalogues and what the state build makes of them.
//
// The retail scripts read about thirteen hundred numeric constants and call several hundred
// engine functions and class methods. The build gives them the constants with their retail
// values, a member table for each retail global table, and a recorded no-op function in the
// place of every engine function the engine does not carry out: it accepts any arguments,
// answers nothing, counts the call in the census and reports the place once as a script gap.
//
// The catalogues are constant data (catalogue_data.cpp) in their fixed order; only the rows of
// the global-name census that take part in a build are kept (the stubbed functions and the
// tables). Pure data and functions of the game thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ks/lua/state.hpp"
#include "ks/scriptapi/runtime/runtime.hpp"

namespace ks::scriptapi {

namespace catalogue {

struct RetailConstant {
    std::string_view name;
    std::uint16_t value;
};
enum class GlobalKind : std::uint8_t { Function = 0, Table = 1, Value = 2 };
struct RetailGlobal {
    std::string_view name;
    GlobalKind kind;
};
struct RetailClass {
    std::string_view name;
    std::span<const std::string_view> methods;
};
enum class MemberKind : std::uint8_t { Function = 0, FunctionKind1 = 1, Table = 2, Constant = 3 };
struct RetailMember {
    std::string_view owner;
    std::string_view member;
    MemberKind kind;
};
struct KnownConstant {
    std::string_view owner;
    std::string_view member;
    std::uint16_t value;
};

// 1356 constants in table order.
std::span<const RetailConstant> retail_constants();
// The census rows that take part in a build, sorted bytewise: the stubbed functions among the
// census's function names and its 126 tables.
std::span<const RetailGlobal> retail_globals();
// The 314 retail global functions in table order.
std::span<const std::string_view> retail_global_functions();
// The 49 retail classes in order, each with its methods in table order.
std::span<const RetailClass> retail_classes();
// The 186 members of the retail global tables, sorted bytewise by owner, then member.
std::span<const RetailMember> retail_members();
std::span<const KnownConstant> known_class_constants();
std::span<const std::string_view> stubbed_retail_functions();

// The member rows of an owner (possibly none), found by binary search.
std::span<const RetailMember> lookup_members(std::string_view owner);

}  // namespace catalogue

// The deepest member table the build makes; deeper ones are empty.
inline constexpr std::uint32_t kMaxMemberDepth = 4;

// A recorded no-op function named `name`.
lua::Value recorded_stub(const RuntimeHandle& runtime, std::string_view name);
// The member table of a retail global table at `depth`.
lua::LuaResult<lua::Rc<lua::Table>> member_table(const RuntimeHandle& runtime, std::string_view owner,
                                                 std::uint32_t depth);

}  // namespace ks::scriptapi
