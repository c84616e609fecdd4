// The script mount: layers, the disk fallback, NPC script numbers and mount failures; and a
// whole platform install run end to end.
#include <gtest/gtest.h>

#include "ks/scriptapi/objects/objects.hpp"
#include "script_fixture.hpp"

namespace ks::scriptapi {
namespace {

using testsupport::script_file;

std::string text_of(const std::optional<ByteBuf>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

TEST(ScriptMount, LayersAndDiskFallback) {
    testsupport::TempDir dir;
    auto p = testsupport::write_platform_install(dir.path());
    testsupport::write_file(p.install / "script" / "disk_only.lua", "disk");
    int hooked = 0;
    auto mount = ScriptMount::mount(
        p.install,
        [&](Vfs& vfs) {
            ++hooked;
            ASSERT_TRUE(vfs.index_folder("", p.mod));
        },
        p.overlay);
    ASSERT_TRUE(mount) << mount.error().to_string();
    EXPECT_EQ(hooked, 1);
    EXPECT_EQ(text_of(mount->read_script_file("script/GdsBase.lua")), "GdsBaseFrom = \"overlay\"\n");
    EXPECT_EQ(text_of(mount->read_script_file("script\\GDSBASE.lua")), "GdsBaseFrom = \"overlay\"\n");
    EXPECT_EQ(text_of(mount->read_script_file("script/mod_event.lua")), "ModEventRan = 1\n");
    EXPECT_EQ(text_of(mount->read_script_file("script\\disk_only.lua")), "disk");
    EXPECT_FALSE(mount->read_script_file("script/none.lua"));
    EXPECT_TRUE(mount->exists("script/disk_only.lua"));
    EXPECT_TRUE(mount->exists("script/mod_event.lua"));
    EXPECT_FALSE(mount->exists("script/none.lua"));
    EXPECT_TRUE(mount->is_install_file("SCRIPT/tool_lua.lua"));
    EXPECT_TRUE(mount->is_install_file("script/disk_only.lua"));
    EXPECT_FALSE(mount->is_install_file("script/mod_event.lua"));
    EXPECT_EQ(mount->list_prefix("Script/p1/"),
              (std::vector<std::string>{"script/p1/n30.lua", "script/p1/n31.lua"}));
    EXPECT_EQ(npc_script_numbers(*mount, 1), (std::vector<std::uint32_t>{30, 31}));
}

TEST(ScriptMount, NpcScriptNumbers) {
    testsupport::TempDir dir;
    testsupport::write_script_install(
        dir.path(), {script_file("script/p7/n+5.lua", ""), script_file("script/p7/n5.LUA", ""),
                     script_file("script/p7/n05.lua", ""), script_file("script/p7/n5a.lua", ""),
                     script_file("script/p7/n.lua", ""), script_file("script/p7/n4294967296.lua", ""),
                     script_file("script/p7/n12.lua", ""), script_file("script/p70/n3.lua", "")});
    auto mount = ScriptMount::mount(dir.path(), {}, std::nullopt);
    ASSERT_TRUE(mount);
    EXPECT_EQ(npc_script_numbers(*mount, 7), (std::vector<std::uint32_t>{5, 12}));
}

TEST(ScriptMount, MountFailuresNameWhatFailed) {
    testsupport::TempDir dir;
    testsupport::write_file(dir / "base.hvpak", "not an archive");
    auto broken = ScriptMount::mount(dir.path(), {}, std::nullopt);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().parts().front(), "cannot mount " + dir.path().string());
    // An empty mount reads nothing.
    EXPECT_FALSE(ScriptMount().read_script_file("script/x.lua"));
    EXPECT_FALSE(ScriptMount().exists("x"));
}

// The platform's scripts through a mount with a mod layer and an overlay, then each NPC script
// run and its CreateStateMachine called, as the map loader does.
TEST(ScriptMount, PlatformInstallBuildsBothMachines) {
    testsupport::TempDir dir;
    auto p = testsupport::write_platform_install(dir.path());
    auto mount = ScriptMount::mount(
        p.install, [&](Vfs& vfs) { ASSERT_TRUE(vfs.index_folder("", p.mod)); }, p.overlay);
    ASSERT_TRUE(mount);
    auto rt = make_runtime(std::make_shared<ScriptMount>(std::move(*mount)), 1);
    auto built = build_state(rt);
    ASSERT_TRUE(built);
    lua::LuaState& s = **built;
    for (const char* file : {"script/tool_lua.lua", "script/GdsBase.lua", "script/mod_event.lua"}) {
        auto r = run_script_file(rt, s, file);
        ASSERT_TRUE(r && *r) << file;
    }
    EXPECT_EQ(s.get_global("GdsBaseFrom").as_string()->view(), "overlay");
    std::vector<std::uint32_t> npcs = npc_script_numbers(*rt->read("test")->mount, 1);
    ASSERT_EQ(npcs, (std::vector<std::uint32_t>{30, 31}));
    for (std::uint32_t npc : npcs) {
        rt->write("test")->current_npc = npc;
        auto r = run_script_file(rt, s, "script/p1/n" + std::to_string(npc) + ".lua");
        ASSERT_TRUE(r && *r) << npc;
        auto made = s.call_function(s.get_global("CreateStateMachine"),
                                    {lua::Value::number(1), lua::Value::number(1), lua::Value::number(npc),
                                     lua::Value::number(0), lua::Value::number(0)});
        ASSERT_TRUE(made) << made.error().message();
    }
    auto rd = rt->read("test");
    ASSERT_EQ(rd->machines.size(), 2u);
    EXPECT_EQ(rd->machines[0].name, "Guard");
    EXPECT_EQ(rd->machines[0].npc_id, 30u);
    EXPECT_EQ(rd->machines[1].name, "Archer");
    EXPECT_EQ(rd->machines[1].npc_id, 31u);
    EXPECT_EQ(rd->states,
              (std::vector<StateRecord>{
                  {"Idle", {0}, 0, 0}, {"Talk", {}, 0, 1}, {"Wait", {1}, 1, 0}, {"Shoot", {}, 1, 1}}));
    EXPECT_EQ(rd->transitions,
              (std::vector<TransitionRecord>{{"greet", {0}, {1, 2}, 0, 1, 0}, {"aim", {3}, {}, 2, 3, 0}}));
    ASSERT_EQ(rd->nodes.size(), 4u);
    const struct {
        const char* cls;
        std::vector<NodeArg> args;
        std::uint32_t owner;
    } nodes[] = {{"CGdsFigureAlive", {30.0}, 30},
                 {"CGdsDbVariableSet", {std::string("met"), 0.0, 1.0}, 30},
                 {"CGdsTalk", {30.0}, 30},
                 {"CGdsFigureAlive", {31.0}, 31}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rd->nodes[i].class_name, nodes[i].cls) << i;
        EXPECT_EQ(rd->nodes[i].arguments, nodes[i].args) << i;
        EXPECT_EQ(rd->nodes[i].owner, nodes[i].owner) << i;
    }
    EXPECT_EQ(rd->nodes[2].message, (NodeMessage{"", "", 0, {NodeAnswer{"a", "b", 2, 3, true}}}));
    EXPECT_TRUE(rd->messages.empty()) << rd->messages.back();
    EXPECT_TRUE(rd->load_report.empty());
}

}  // namespace
}  // namespace ks::scriptapi
