// Loading precompiled Lua 5.0 chunks: header refusals with their exact texts, record fields,
// both byte orders, counts checked against the bytes left, and source names.
#include <gtest/gtest.h>

#include <functional>

#include "ks/lua/chunk50.hpp"
#include "ks/testsupport/lua50_chunk.hpp"
#include "lua55_run.hpp"

namespace ks::lua {
namespace {

using testsupport::Lua50Function;
using testsupport::Lua50Header;
using testsupport::write_lua50_chunk;

std::string_view view(const testsupport::ByteVec& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::string load_error(const testsupport::ByteVec& bytes) {
    auto r = bc50::load_chunk("c", view(bytes));
    return r ? std::string("loaded") : r.error().message();
}

TEST(Chunk50, HeaderRefusals) {
    struct Case {
        std::function<void(Lua50Header&)> change;
        std::string_view message;
    } cases[] = {
        {[](Lua50Header&) {}, "loaded"},
        {[](Lua50Header& h) { h.version = 0x51; }, "`c' too new:\n  read version 5.1; expected 5.0"},
        {[](Lua50Header& h) { h.version = 0x40; }, "`c' too old:\n  read version 4.0; expected 5.0"},
        {[](Lua50Header& h) { h.byte_order = 2; }, "`c' has no byte order flag (2)"},
        {[](Lua50Header& h) { h.byte_order = 0; }, "loaded"},
        {[](Lua50Header& h) { h.sizes[1] = 8; },
         "virtual machine mismatch in `c':\n  size of size_t is 4 but read 8"},
        {[](Lua50Header& h) { h.sizes[6] = 8; },
         "virtual machine mismatch in `c':\n  size of C is 9 but read 8"},
        {[](Lua50Header& h) { h.test_number = 31415926.9; }, "loaded"},
        {[](Lua50Header& h) { h.test_number = 3.14; }, "unknown number format in `c'"},
    };
    for (const auto& c : cases) {
        Lua50Header h;
        c.change(h);
        Lua50Function main;
        main.code = {1, 2};
        EXPECT_EQ(load_error(write_lua50_chunk(main, h)), c.message);
    }
    EXPECT_EQ(load_error({0x1b, 'L', 'u'}), "unexpected end of file in `c'");
    EXPECT_EQ(load_error({'x', 'L', 'u', 'a', 0x50}), "bad signature in `c'");
    auto bytes = write_lua50_chunk(Lua50Function{});
    bytes.push_back(0);
    EXPECT_EQ(load_error(bytes), "`c' apparently contains more than one chunk");
    bytes.resize(bytes.size() - 3);
    EXPECT_EQ(load_error(bytes), "unexpected end of file in `c'");
}

TEST(Chunk50, RecordRefusals) {
    struct Case {
        std::function<void(Lua50Function&)> change;
        std::string_view message;
    } cases[] = {
        {[](Lua50Function& f) { f.nups = 2, f.upvalue_names = {std::string("a")}; },
         "bad nupvalues in `c': read 1; expected 2"},
        {[](Lua50Function& f) { f.nups = 2; }, "loaded"},
        {[](Lua50Function& f) { f.constants = {testsupport::Lua50RawConstant{1}}; },
         "bad constant type (1) in `c'"},
        {[](Lua50Function& f) { f.line_defined = -1; }, "bad integer in `c'"},
        {[](Lua50Function& f) { f.lines = {-1}; }, "bad integer in `c'"},
    };
    for (const auto& c : cases) {
        Lua50Function main;
        c.change(main);
        EXPECT_EQ(load_error(write_lua50_chunk(main)), c.message);
    }
    // Counts: a negative one is a bad integer, a large one names the bytes left.
    Lua50Function main;
    auto bytes = write_lua50_chunk(main);
    const std::size_t lines_at = 22 + 4 + 7 + 4 + 4;  // header, source, line, four bytes
    for (auto [count, message] :
         {std::pair<std::uint32_t, std::string_view>{0xffffffffu, "bad integer in `c'"},
          {1000u, "unexpected end of file in `c' (line count 1000 exceeds 20 bytes left)"}}) {
        auto b = bytes;
        for (int i = 0; i < 4; ++i) b[lines_at + i] = static_cast<std::uint8_t>(count >> (8 * i));
        EXPECT_EQ(load_error(b), message);
    }
}

TEST(Chunk50, FieldsBothByteOrdersAndSourceNames) {
    Lua50Function inner;
    inner.source.reset();
    inner.num_params = 2;
    inner.code = {0x12345678};
    Lua50Function main;
    main.source = std::string("");
    main.is_vararg = true;
    main.max_stack = 5;
    main.line_defined = 7;
    main.lines = {1, 2};
    main.locals = {{std::string("x\xff"), 0, 2}};
    main.constants = {std::monostate{}, 2.5, std::optional<std::string>("k\xff"),
                      std::optional<std::string>()};
    main.protos = {inner};
    main.code = {0xdeadbeef, 1};
    for (std::uint8_t order : {1, 0}) {
        Lua50Header h;
        h.byte_order = order;
        auto r = bc50::load_chunk("name", view(write_lua50_chunk(main, h)));
        ASSERT_TRUE(r) << r.error().message();
        const Proto50& p = **r;
        EXPECT_EQ(p.source->view(), "name");
        EXPECT_TRUE(p.is_vararg);
        EXPECT_EQ(p.max_stack_size, 5u);
        EXPECT_EQ(p.line_defined, 7);
        EXPECT_EQ(p.line_info, (std::vector<std::int32_t>{1, 2}));
        ASSERT_EQ(p.locals.size(), 1u);
        EXPECT_EQ(p.locals[0].name, "x\xEF\xBF\xBD");
        ASSERT_EQ(p.constants.size(), 4u);
        EXPECT_TRUE(p.constants[0].is_nil());
        EXPECT_EQ(p.constants[1].as_float(), 2.5);
        EXPECT_EQ(p.constants[2].as_string()->view(), "k\xff");
        EXPECT_TRUE(p.constants[3].is_nil());
        EXPECT_EQ(p.code, (std::vector<std::uint32_t>{0xdeadbeef, 1}));
        ASSERT_EQ(p.protos.size(), 1u);
        EXPECT_EQ(p.protos[0]->source->view(), "name");
        EXPECT_EQ(p.protos[0]->num_params, 2u);
        EXPECT_EQ(p.protos[0]->code, (std::vector<std::uint32_t>{0x12345678}));
    }
}

TEST(Chunk50, DeepNestingIsRefused) {
    Lua50Function f;
    for (int i = 0; i < 210; ++i) {
        Lua50Function outer;
        outer.protos = {std::move(f)};
        f = std::move(outer);
    }
    EXPECT_EQ(load_error(write_lua50_chunk(f)), "function nesting too deep in `c'");
}

TEST(Chunk50, LoadstringRefusesBadChunksAndLoadsGoodOnes) {
    LuaState st;
    stdlib::open_lua40(st);
    Lua50Function main;
    st.set_global("good", Value::from_bytes(view(write_lua50_chunk(main))));
    main.nups = 1;
    st.set_global("upv", Value::from_bytes(view(write_lua50_chunk(main))));
    Lua50Header h;
    h.version = 0x51;
    st.set_global("new", Value::from_bytes(view(write_lua50_chunk(Lua50Function{}, h))));
    EXPECT_EQ(test55::run_in(st, "t",
                             "--!lua50\nprint(loadstring(new, 'n')) print(loadstring(upv, 'u')) "
                             "print(type(loadstring(good, 'g')))"),
              "nil\t`n' too new:\n  read version 5.1; expected 5.0\n"
              "nil\t`u' is not a main chunk: it captures 1 upvalues\n"
              "function\n");
}

}  // namespace
}  // namespace ks::lua
