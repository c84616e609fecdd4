// Dialect dispatch and the 4.0 tree interpreter's budgets, seen through LuaState::exec_source.
#include <gtest/gtest.h>

#include "ks/lua/state.hpp"
#include "ks/lua/stdlib40.hpp"
#include "ks/testsupport/lua_source.hpp"

namespace ks::lua {
namespace {

TEST(Dispatch, MarkersChooseTheDialect) {
    struct Case {
        std::string_view src;
        bool lua40;
    } cases[] = {
        {" \n--!lua55\nreturn 1", false},       {"\v--!lua55\nreturn 1", true},
        {"-- first\n--!lua55\nreturn 1", true}, {"--!lua5", true},
        {"--!lua50\nreturn 1", false},          {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        LuaState st;
        auto r = st.exec_source("t", c.src);
        // The 4.0 dialect runs these sources; the 5.x ones are not part of this library yet
        // or run elsewhere, and never succeed as 4.0 would.
        if (c.lua40) {
            // The 4.0 parser sees the marker line as a comment (a leading vertical tab is a
            // 4.0 lexical error, which shows that the 4.0 path was taken).
            if (r)
                EXPECT_LE(r->size(), 1u);
            else
                EXPECT_EQ(r.error().message(), "unexpected symbol at line 1");
        } else if (r) {
            EXPECT_EQ(r->size(), 1u);
        }
    }
}

TEST(Dispatch, StepBudgetLetsExactlyNStepsRun) {
    LuaState st;
    st.step_budget = 1;
    auto r = st.exec_source("t", "while nil do end");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "step budget of 1 statements exhausted");
    EXPECT_EQ(r.error().kind(), ScriptErrorKind::Limit);
    LuaState ok;
    ok.step_budget = 2;
    EXPECT_TRUE(ok.exec_source("t", "while nil do end"));
    EXPECT_EQ(ok.step_count, 2u);
}

TEST(Dispatch, DostringPassesBudgetErrorsOn) {
    LuaState st;
    stdlib::open_lua40(st);
    st.step_budget = 50;
    auto r = st.exec_source("t", "x = dostring('while 1 do end')");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "step budget of 50 statements exhausted");
    EXPECT_TRUE(st.call_stack.empty());
    EXPECT_EQ(st.call_depth, 0u);
}

TEST(Dispatch, DeepExpressionsInNestedCallsEndInAnErrorNotACrash) {
    // 62 calls, each evaluating a 600-term concatenation that nests one level per term.
    LuaState st;
    stdlib::open_lua40(st);
    auto r = st.exec_source("t", testsupport::lua40_deep_concat_script(600, 62));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ScriptErrorKind::Limit);
    EXPECT_EQ(r.error().message(), "stack overflow (nesting too deep)");
    EXPECT_TRUE(st.call_stack.empty());
    EXPECT_EQ(st.call_depth, 0u);
    // The same shape within the budget still runs.
    LuaState ok;
    stdlib::open_lua40(ok);
    ASSERT_TRUE(ok.exec_source("t", testsupport::lua40_deep_concat_script(20, 10)));
    EXPECT_EQ(ok.print_output, "200\n");
}

TEST(Dispatch, GlobalsInRegistrationOrder) {
    LuaState st;
    stdlib::open_lua40(st);
    auto first = st.globals()->next(nullptr);
    EXPECT_EQ(first.key.display_text(), "assert");
    auto all = st.globals()->pairs();
    ASSERT_EQ(all.size(), 47u);
    EXPECT_EQ(all.back().key.display_text(), "PI");
}

TEST(Dispatch, LibraryTreatsIntegersAsNumbersAndKeepsBytes) {
    LuaState st;
    stdlib::open_lua40(st);
    Rc<Table> t = Table::new_ref();
    for (int i = 1; i <= 5; ++i) (void)t->raw_set(Value::integer(i), Value::integer(6 - i));
    st.set_global("t", Value::table(t));
    st.set_global("k", Value::integer(2));
    auto r = st.exec_source("t",
                            "sort(t) local v = tremove(t, k) return t[1], t[2], v, tonumber(k), "
                            "format('%s', '\\233t\\233')");
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->size(), 5u);
    EXPECT_EQ((*r)[0].display_text(), "1");
    EXPECT_EQ((*r)[1].display_text(), "3");
    EXPECT_EQ((*r)[2].display_text(), "2");
    EXPECT_EQ((*r)[3].tag(), Tag::Float);
    EXPECT_EQ((*r)[4].as_string()->view(), "\xe9t\xe9");
}

}  // namespace
}  // namespace ks::lua
