// Script installs and the precompiled state-machine chunk.
#include "ks/testsupport/script_install.hpp"

#include "ks/assets/archive/vfs.hpp"
#include "ks/testsupport/hvpak.hpp"
#include "ks/testsupport/lua40_chunk.hpp"

namespace ks::testsupport {

ScriptFile script_file(std::string path, std::string_view text) {
    return ScriptFile{std::move(path), to_bytes(text)};
}

void write_script_install(const std::filesystem::path& root, std::vector<ScriptFile> files) {
    std::vector<HvpakEntry> entries;
    // Archives store their names in normal form, as the setup program writes them.
    for (auto& f : files) entries.push_back(HvpakEntry{ks::Vfs::normalize_path(f.path), std::move(f.bytes)});
    write_hvpak_file(root / "base.hvpak", std::move(entries));
}

ByteVec lua40_machine_chunk(const MachineChunk& spec) {
    using namespace op40;
    // CreateStateMachine(first, platform, npc, x, y): the parameters are slots 0-4, the locals
    // m (machine), a, b (states) and t (transition) slots 5-8.
    Lua40Function body;
    body.source = "=machine";
    body.num_params = 5;
    body.max_stack = 16;
    body.strings = {"GdsMain", "CreateStateMachine", spec.machine,    "CreateState",  spec.from,
                    spec.to,   "CreateTransition",   spec.transition, "AddCondition", "CGdsFigureAlive",
                    "new"};
    body.code = {
        u(GETGLOBAL, 0),  u(PUSHSELF, 1), u(PUSHSTRING, 2), s(PUSHINT, 1),   u(GETLOCAL, 2),   ab(CALL, 5, 1),
        u(GETLOCAL, 5),   u(PUSHSELF, 3), u(PUSHSTRING, 4), ab(CALL, 6, 1),  u(GETLOCAL, 5),   u(PUSHSELF, 3),
        u(PUSHSTRING, 5), ab(CALL, 7, 1), u(GETLOCAL, 6),   u(PUSHSELF, 6),  u(PUSHSTRING, 7), u(GETLOCAL, 7),
        ab(CALL, 8, 1),   u(GETLOCAL, 8), u(PUSHSELF, 8),   u(GETGLOBAL, 9), u(PUSHSELF, 10),  u(GETLOCAL, 2),
        ab(CALL, 11, 1),  ab(CALL, 9, 0), u(END),
    };
    Lua40Function main;
    main.source = "=chunk";
    main.strings = {"CreateStateMachine"};
    main.protos = {body};
    main.code = {ab(CLOSURE, 0, 0), u(SETGLOBAL, 0), u(END)};
    return write_lua40_chunk(main);
}

PlatformInstall write_platform_install(const std::filesystem::path& root) {
    PlatformInstall p{root / "install", root / "mod", root / "overlay"};
    constexpr std::string_view kTool =
        "ToolLoaded = 1\n"
        "function Tool_Machine(name, npc)\n"
        "  return GdsMain:CreateStateMachine(name, 1, npc)\n"
        "end\n";
    constexpr std::string_view kGuard =
        "function CreateStateMachine(first, platform, npc, x, y)\n"
        "  local m = Tool_Machine(\"Guard\", npc)\n"
        "  local idle = m:CreateState(\"Idle\")\n"
        "  local talk = m:CreateState(\"Talk\")\n"
        "  local t = idle:CreateTransition(\"greet\", talk)\n"
        "  t:AddCondition(CGdsFigureAlive:new(npc))\n"
        "  t:AddAction(CGdsDbVariableSet:new(\"met\", 0, 1))\n"
        "  local say = CGdsTalk:new(npc)\n"
        "  say:AddAnswer(3, \"a\", \"b\", 2, 1)\n"
        "  t:AddAction(say)\n"
        "end\n";
    write_script_install(p.install, {script_file("script/tool_lua.lua", kTool),
                                     script_file("script/GdsBase.lua", "GdsBaseFrom = \"install\"\n"),
                                     script_file("script/p1/n30.lua", kGuard),
                                     ScriptFile{"script/p1/n31.lua",
                                                lua40_machine_chunk({"Archer", "Wait", "Shoot", "aim"})}});
    write_file(p.mod / "script" / "GdsBase.lua", "GdsBaseFrom = \"mod\"\n");
    write_file(p.mod / "script" / "mod_event.lua", "ModEventRan = 1\n");
    write_file(p.overlay / "script" / "GdsBase.lua", "GdsBaseFrom = \"overlay\"\n");
    return p;
}

}  // namespace ks::testsupport
