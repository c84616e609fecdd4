// The load-time check of precompiled Lua 5.0 functions: stack limits and closure instructions
// with their capture instructions, refused with their exact texts, in nested functions too.
#include <gtest/gtest.h>

#include <functional>

#include "ks/lua/chunk50.hpp"
#include "ks/testsupport/lua50_chunk.hpp"

namespace ks::lua {
namespace {

using namespace testsupport::op50;
using testsupport::lua50_abc;
using testsupport::lua50_abx;
using testsupport::Lua50Function;
using testsupport::write_lua50_chunk;

std::string load_error(const Lua50Function& main) {
    const auto bytes = write_lua50_chunk(main);
    auto r = bc50::load_chunk("c", {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    return r ? std::string("loaded") : r.error().message();
}

Lua50Function with_nested(std::uint8_t nups) {
    Lua50Function nested;
    nested.nups = nups;
    Lua50Function main;
    main.protos = {nested};
    return main;
}

TEST(Verify50, Refusals) {
    const std::string stack = "bad code in `c': prototype declares more parameters than its stack";
    struct Case {
        const char* what;
        std::function<void(Lua50Function&)> change;
        std::string message;
    } cases[] = {
        {"limits at the edge", [](Lua50Function& f) { f.max_stack = 250, f.num_params = 250; }, "loaded"},
        {"stack above 250", [](Lua50Function& f) { f.max_stack = 251; }, stack},
        {"more parameters than stack", [](Lua50Function& f) { f.max_stack = 2, f.num_params = 3; }, stack},
        {"closure without captures",
         [](Lua50Function& f) {
             f = with_nested(0);
             f.code = {lua50_abx(CLOSURE, 0, 0)};
         },
         "loaded"},
        {"closure of a missing function",
         [](Lua50Function& f) {
             f = with_nested(0);
             f.code = {lua50_abx(CLOSURE, 0, 1)};
         },
         "bad code in `c': closure of an undefined nested function 1"},
        {"closure as the last instruction",
         [](Lua50Function& f) {
             f = with_nested(1);
             f.code = {lua50_abx(LOADK, 0, 0), lua50_abx(CLOSURE, 0, 0)};
         },
         "bad code in `c': closure captures past the code"},
        {"GETUPVAL capture with any operands",
         [](Lua50Function& f) {
             f = with_nested(2);
             f.code = {lua50_abx(CLOSURE, 0, 0), lua50_abc(GETUPVAL, 255, 511, 511),
                       lua50_abc(MOVE, 1, 2, 3)};
         },
         "loaded"},
        {"LOADK capture",
         [](Lua50Function& f) {
             f = with_nested(1);
             f.code = {lua50_abx(CLOSURE, 0, 0), lua50_abx(LOADK, 0, 0)};
         },
         "bad code in `c': closure capture is not GETUPVAL or MOVE"},
        // A capture that is itself a CLOSURE is refused as a capture, not checked as a closure.
        {"CLOSURE capture",
         [](Lua50Function& f) {
             f = with_nested(1);
             f.code = {lua50_abx(CLOSURE, 0, 0), lua50_abx(CLOSURE, 0, 7)};
         },
         "bad code in `c': closure capture is not GETUPVAL or MOVE"},
        // Capture instructions are passed over: a CLOSURE-shaped word after them is not one.
        {"scan resumes after captures",
         [](Lua50Function& f) {
             f = with_nested(1);
             f.code = {lua50_abx(CLOSURE, 0, 0), lua50_abc(MOVE, 0, 0, 0), lua50_abx(CLOSURE, 1, 5)};
         },
         "bad code in `c': closure of an undefined nested function 5"},
        {"fault in a nested function names the chunk",
         [](Lua50Function& f) {
             Lua50Function inner;
             inner.source = std::string("=other");
             inner.max_stack = 251;
             Lua50Function middle;
             middle.protos = {inner};
             f.protos = {middle};
         },
         stack},
    };
    for (const auto& c : cases) {
        Lua50Function main;
        c.change(main);
        EXPECT_EQ(load_error(main), c.message) << c.what;
    }
}

TEST(Verify50, VerifyChecksNestedFunctionsOfAHandMadeRecord) {
    auto bad = std::make_shared<Proto50>();
    bad->code = {lua50_abx(CLOSURE, 0, 0)};
    Proto50 main;
    main.max_stack_size = 2;
    main.protos = {bad};
    auto r = bc50::verify(main, "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "bad code in `x': closure of an undefined nested function 0");
    EXPECT_EQ(r.error().kind(), ScriptErrorKind::Runtime);
    EXPECT_TRUE(r.error().trace().empty());
}

}  // namespace
}  // namespace ks::lua
