-- Runs one script file several times inside this interpreter and prints the median time of a
-- run, measured with os.clock around the call (process start-up and loading not counted).
-- With "mem" as the third argument it prints instead the heap the script's results hold.
-- Usage: lua5.x lua_yardstick_timer.lua FILE [RUNS] [mem]   (valid Lua 5.1 and 5.4)
local file, runs, mode = arg[1], tonumber(arg[2] or "5"), arg[3]
local f = assert(loadfile(file))
if mode == "mem" then
  collectgarbage() collectgarbage()
  local before = collectgarbage("count")
  local kept = { f() }
  collectgarbage() collectgarbage()
  print(string.format("%.0f", (collectgarbage("count") - before) * 1024))
  return
end
local times = {}
for r = 1, runs do
  collectgarbage()
  local t0 = os.clock()
  f()
  times[r] = os.clock() - t0
end
table.sort(times)
print(string.format("%.3f", times[math.floor((runs + 1) / 2)] * 1000))
