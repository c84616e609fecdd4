-- closures capture upvalues by value; vararg functions get `arg`
function counter(start)
  local n = start
  return function() return %n end
end
local c = counter(5)
print(c())
local fs = {}
for i = 1, 3 do
  local x = i * 10
  fs[i] = function() return %x end
end
print(fs[1](), fs[2](), fs[3]())
function g(...) return arg.n, arg[1], arg[2] end
print(g())
print(g(5, 6))
function h(a, b) return a, b end
print(h(1))
print(h(1, 2, 3))
function many() return 1, 2, 3 end
print(many())
print(many(), 10)
print((many()))
local t = {many()}
print(getn(t))
function rec(n) if n <= 1 then return 1 end return n * rec(n - 1) end
print(rec(10))
glob = 1
function readglob() return %glob end
glob = 2
print(readglob())
