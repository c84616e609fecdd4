-- tag methods set by the host
function _ERRORMESSAGE(m) print("E: " .. m) end
local T = 5
local a = {v = 1}
local b = {v = 2}
host_settag(a, T)
host_settag(b, T)
host_settagmethod(T, "add", function(x, y) return x.v + y.v end)
host_settagmethod(T, "lt", function(x, y) return x.v < y.v end)
host_settagmethod(T, "unm", function(x) return -x.v end)
print(a + b, a < b, a > b, a <= b, b >= a, -a)
local defaults = {colour = "red"}
local obj = {}
host_settag(obj, 6)
host_settagmethod(6, "index", defaults)
print(obj.colour, obj.size)
local log = {}
local w = {}
host_settag(w, 7)
host_settagmethod(7, "settable", function(t, k, v) rawset(t, k, v * 2) end)
w.x = 21
print(w.x)
host_settagmethod(7, "gettable", function(t, k) return "got " .. k end)
print(w.x, w.y)
host_settagmethod(0, "concat", function() return "never" end)
print(dostring("return 1 .. {}"))
loop = {}
host_settag(loop, 8)
host_settagmethod(8, "index", loop)
print(dostring("return loop.missing"))
