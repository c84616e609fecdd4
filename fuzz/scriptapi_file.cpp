// Random bytes as one script file of the game's in-game script state (the retail environment,
// host objects, recorded no-op functions, dofile over an empty mount), run under step and
// memory budgets in a fresh state. No crash and no hang; whatever the bytes do to the runtime
// (gaps, faults, graph records) stays within its bounds.
#include <cstdint>
#include <memory>
#include <string_view>

#include "ks/scriptapi/loader/loader.hpp"
#include "ks/scriptapi/runtime/runtime.hpp"
#include "ks/scriptapi/runtime/script_files.hpp"
#include "ks/testsupport/lua_source.hpp"
#include "ks/testsupport/script_install.hpp"
#include "script_run.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ks::fuzz::CycleLeakCheck check;
    namespace sa = ks::scriptapi;
    auto rt = sa::make_runtime(std::make_shared<sa::ScriptMount>(), 1);
    auto state = sa::build_state(rt);
    if (!state) __builtin_trap();
    ks::lua::LuaState& s = **state;
    // Output appends to the state's buffer without a charge until the run ends.
    s.set_global("print", ks::lua::Value());
    s.step_budget = 20000;
    s.memory_budget = 1 << 20;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto r = sa::run_script_bytes(rt, s, "script/p1/n30.lua", bytes);
    if (!r) (void)r.error().trace().size();
    rt->write("fuzz")->flush_faults(true);
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    std::vector<std::vector<std::uint8_t>> seeds;
    auto add = [&](std::string_view s) { seeds.emplace_back(s.begin(), s.end()); };
    add(ks::testsupport::lua40_script(2000, 5));
    add("m = GdsMain:CreateStateMachine('Guard', 1, 30)  a = m:CreateState('Idle')  b = "
        "m:CreateState('Talk')\n"
        "t = a:CreateTransition('greet', b)  t:AddCondition(CGdsFigureAlive:new(30))\n"
        "n = CGdsTalk:new(30)  n:AddAnswer(3, 'a', 'b', 2, 1)  t:AddAction(n)  c = n:Clone()\n"
        "u = b:CreateTransitionFromTemplate(t, a)  a:RemoveTransition('greet')  GdsMain:Anything()");
    add("CGdFigure.AddAction()  exit(3)  x = getenv('HOME')  dofile('../x.lua')  dofile('/etc/passwd')\n"
        "openfile('C:\\\\x.lua')  _ALERT(globals())  GdsMain:SetQuestState(3, 300)");
    add("--!lua55\nGdsMain:SetVariableInt('x', 1, 7)  local m = GdsMain:CreateStateMachine('M')  m:GetId()");
    add("--!lua50\nos.exit(1)  _G.exit(2)  os.getenv('PATH')  CGdsFoo:new(GdsMain, {}, print)");
    auto chunk = ks::testsupport::lua40_machine_chunk({"Archer", "Wait", "Shoot", "aim"});
    seeds.push_back(chunk);
    return seeds;
}
