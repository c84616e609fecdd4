// Script files: dofile and its answers, nested files, precompiled chunks, the file and text
// globals, the developer switches, and paths that must not leave the game data.
#include <gtest/gtest.h>

#include "ks/testsupport/lua40_chunk.hpp"
#include "script_fixture.hpp"

namespace ks::scriptapi {
namespace {

using testing::InGame;
using testsupport::script_file;

TEST(ScriptFiles, DofileAnswers) {
    InGame g({script_file("script/none.lua", "x = 1"), script_file("script/two.lua", "return 2, 'b'"),
              script_file("script/bad.lua", "x = = 1"), script_file("script/empty.lua", ""),
              script_file("script/fails.lua", "\n\nerror('boom')")});
    auto r = g.source("script/main.lua",
                      "a = dofile('script/none.lua')  b1, b2 = dofile('script/two.lua')\n"
                      "c = dofile('script/missing.lua')  d = dofile('script/bad.lua')\n"
                      "e = dofile('script/empty.lua')  f = dofile('script/fails.lua')  g = dofile()\n"
                      "h = dofile('script\\\\two.lua')");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(g.number("a"), 1);
    EXPECT_EQ(g.number("b1"), 2);
    EXPECT_EQ(g.text("b2"), "b");
    EXPECT_TRUE(g.global("c").is_nil());
    EXPECT_TRUE(g.global("d").is_nil());
    EXPECT_EQ(g.number("e"), 1);
    EXPECT_TRUE(g.global("f").is_nil());
    EXPECT_TRUE(g.global("g").is_nil());
    EXPECT_EQ(g.number("h"), 2);
    auto rd = g.rt->read("test");
    const auto& report = rd->load_report.entries();
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0].path, "script/bad.lua");
    EXPECT_TRUE(report[0].message.starts_with("syntax error: ")) << report[0].message;
    EXPECT_EQ(report[1], (LoadReportEntry{"script/fails.lua", "run-time error: boom"}));
    EXPECT_EQ(rd->census.calls.at("dofile"), 8u);
    // The failing file is one fault at its own line.
    EXPECT_EQ(rd->faults.count_at("script/fails.lua", 3), 1u);
    EXPECT_TRUE(
        rd->messages.back().starts_with("lua error: script/fails.lua:3: boom\n  while running a script call"))
        << rd->messages.back();
}

// The 5.5 dialect reaches the host's dofile as a global, the 5.0 dialect as _G.dofile (its own
// dofile has no file hooks).
TEST(ScriptFiles, DofileFromLua5Chunks) {
    const struct {
        const char* name;
        const char* source;
    } cases[] = {
        {"5.5",
         "--!lua55\na = dofile('script/seven.lua')  b = dofile('/etc/passwd')  c = dofile('../x.lua')"},
        {"5.0",
         "--!lua50\na = _G.dofile('script/seven.lua')  b = _G.dofile('/etc/passwd')  c = "
         "_G.dofile('C:\\\\x.lua')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InGame g({script_file("script/seven.lua", "return 7")});
        auto r = g.source("x.lua", c.source);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(g.number("a"), 7);
        EXPECT_TRUE(g.global("b").is_nil());
        EXPECT_TRUE(g.global("c").is_nil());
        EXPECT_TRUE(g.rt->read("test")->load_report.empty());
    }
}

TEST(ScriptFiles, NestedFilesRestoreTheCurrentSource) {
    InGame g({script_file("script/outer.lua",
                          "CGdFigure.GetAction() dofile('script/inner.lua') CGdFigure.GetLevel()"),
              script_file("script/inner.lua", "CGdFigure.GetLevel()")});
    auto r = g.run("script/outer.lua");
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(g.messages(), (std::vector<std::string>{
                                "script gap: CGdFigure.GetAction (recorded no-op) at script/outer.lua",
                                "script gap: CGdFigure.GetLevel (recorded no-op) at script/inner.lua",
                                "script gap: CGdFigure.GetLevel (recorded no-op) at script/outer.lua",
                            }));
    EXPECT_EQ(g.rt->read("test")->current_source, "");
}

TEST(ScriptFiles, PrecompiledChunksAndEmptyFiles) {
    testsupport::Lua40Function main;
    main.strings = {"Compiled"};
    main.code = {testsupport::op40::s(testsupport::op40::PUSHINT, 5),
                 testsupport::op40::u(testsupport::op40::SETGLOBAL, 0),
                 testsupport::op40::u(testsupport::op40::END)};
    InGame g({testsupport::ScriptFile{"script/c.lua", testsupport::write_lua40_chunk(main)},
              script_file("script/e.lua", "")});
    auto c = g.run("script/c.lua");
    ASSERT_TRUE(c && *c);
    EXPECT_EQ(g.number("Compiled"), 5);
    auto e = g.run("script/e.lua");
    ASSERT_TRUE(e && *e);
    EXPECT_TRUE((*e)->empty());
    EXPECT_FALSE(g.run("script/nothing.lua"));
}

TEST(ScriptFiles, OpenfileClosefileAlertAndGlobals) {
    InGame g({script_file("script/here.lua", "")});
    auto r =
        g.source("x.lua",
                 "a = openfile('script/here.lua')  b = openfile('script/gone.lua')  c = closefile(1)\n"
                 "_ALERT()  _ALERT('hi ' .. strchar(233))  same = globals() == globals()  globals().z = 4");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(g.number("a"), 1);
    EXPECT_TRUE(g.global("b").is_nil());
    EXPECT_TRUE(g.global("c").is_nil());
    EXPECT_EQ(g.number("z"), 4);
    EXPECT_EQ(g.number("same"), 1);
    EXPECT_EQ(g.messages(), (std::vector<std::string>{"ALERT: ", "ALERT: hi \xC3\xA9"}));
}

// Paths from scripts stay inside the game data: rooted, drive and ".." paths read as missing,
// even where a file of that name exists beside the install.
TEST(ScriptFiles, PathsOutOfTheInstallReadAsMissing) {
    testsupport::TempDir dir;
    const auto install = dir / "install";
    testsupport::write_script_install(install, {script_file("script/in.lua", "return 1")});
    testsupport::write_file(dir / "x.lua", "Escaped = 1 return 1");
    testsupport::write_file(install / "script" / "disk.lua", "return 'disk'");
    auto mount = ScriptMount::mount(install, {}, std::nullopt);
    ASSERT_TRUE(mount);
    auto rt = make_runtime(std::make_shared<ScriptMount>(std::move(*mount)), 1);
    auto state = build_state(rt);
    ASSERT_TRUE(state);
    const std::string outside = (dir / "x.lua").string();
    const std::string paths[] = {
        "/etc/passwd", "../x.lua",           "..\\x.lua", "C:\\x.lua",
        "C:x.lua",     "script/../../x.lua", outside,     std::string("script/in.lua\0x", 15)};
    for (const auto& p : paths) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(run_script_file(rt, **state, p));
        lua::LuaState& s = **state;
        auto r = s.call_function(s.get_global("openfile"), {lua::Value::from_bytes(p)});
        ASSERT_TRUE(r);
        EXPECT_TRUE((*r)[0].is_nil());
    }
    EXPECT_TRUE((*state)->get_global("Escaped").is_nil());
    // The disk fallback still serves files under the root.
    auto disk = run_script_file(rt, **state, "script/disk.lua");
    ASSERT_TRUE(disk && *disk);
    EXPECT_EQ((**disk)[0].as_string()->view(), "disk");
    EXPECT_FALSE(source_override(dir.path().string(), "../x.lua"));
}

TEST(ScriptFiles, SourceOverrideAndTrace) {
    InGame g({script_file("script/GdsBase.lua", "From = 'game data'")});
    testsupport::TempDir work;
    testsupport::write_file(work / "SCRIPT" / "GdsBase.LUA", "From = 'working copy'");
    testsupport::write_file(work / "SCRIPT" / "Extra.lua", "From = 'extra'");
    testsupport::ScopedEnv dir("KSSA_SOURCE_DIR", work.path().string().c_str());
    testsupport::ScopedEnv trace("KSSA_TRACE", "");
    ::testing::internal::CaptureStderr();
    auto r = g.run("script\\GdsBase.lua");
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r);
    ASSERT_TRUE(*r) << r->error().message();
    EXPECT_EQ(g.text("From"), "working copy");
    EXPECT_EQ(err, "run script\\GdsBase.lua (21 bytes)\n");
    // A file the game data lacks is never taken from the folder.
    EXPECT_FALSE(g.run("script/Extra.lua"));
    EXPECT_EQ(g.text("From"), "working copy");
}

}  // namespace
}  // namespace ks::scriptapi
