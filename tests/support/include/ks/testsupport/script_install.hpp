// Script fixtures: game installs whose archive holds script files, precompiled Lua 4.0 chunks
// that build a state machine the way the retail NPC scripts do, and one whole platform (an
// install, a mod layer and a campaign overlay) for end-to-end runs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

struct ScriptFile {
    std::string path;  // the name stored in the archive
    ByteVec bytes;
};
ScriptFile script_file(std::string path, std::string_view text);

// root/base.hvpak holding the files as stored entries under their normalised names.
void write_script_install(const std::filesystem::path& root, std::vector<ScriptFile> files);

// A precompiled 4.0 chunk that defines the global function
// CreateStateMachine(first, platform, npc, x, y), which makes the machine `machine` for the NPC
// with the states `from` and `to` and the transition `transition` between them whose condition
// is CGdsFigureAlive:new(npc).
struct MachineChunk {
    std::string machine;
    std::string from;
    std::string to;
    std::string transition;
};
ByteVec lua40_machine_chunk(const MachineChunk& spec);

// A platform 1 install under root: root/install/base.hvpak with "script/tool_lua.lua",
// "script/GdsBase.lua", "script/p1/n30.lua" (source: machine "Guard" with the states "Idle" and
// "Talk", transition "greet", condition CGdsFigureAlive:new(30), actions
// CGdsDbVariableSet:new("met", 0, 1) and a CGdsTalk node with one answer) and
// "script/p1/n31.lua" (a precompiled chunk: machine "Archer", states "Wait" and "Shoot",
// transition "aim"); root/mod (for a mount hook) with its own "script/GdsBase.lua" and
// "script/mod_event.lua"; root/overlay with the "script/GdsBase.lua" that wins. Each GdsBase
// sets the global GdsBaseFrom to "install", "mod" or "overlay".
struct PlatformInstall {
    std::filesystem::path install;
    std::filesystem::path mod;
    std::filesystem::path overlay;
};
PlatformInstall write_platform_install(const std::filesystem::path& root);

}  // namespace ks::testsupport
