--!lua55
-- same as lua5.4
-- goto as continue, nested loops, labels in enclosing blocks
for i = 1, 5 do
  if i % 2 == 0 then goto continue end
  io_out = (io_out or "") .. i
  ::continue::
end
print(io_out)
do
  local i = 1
  ::top::
  if i <= 3 then
    i = i + 1
    goto top
  end
  print("i", i)
end
for i = 1, 3 do
  for j = 1, 3 do
    if j == 2 then goto next_i end
    print(i, j)
  end
  ::next_i::
end
-- a backward goto re-enters with the label's scope: closures see fresh locals
local fs = {}
do
  local k = 0
  ::again::
  local x = k
  fs[#fs + 1] = function() return x end
  k = k + 1
  if k < 3 then goto again end
end
print(fs[1](), fs[2](), fs[3]())
-- while, repeat with body locals visible in the condition, break
local n = 0
while true do n = n + 1 if n == 4 then break end end
repeat local done = n > 5; n = n + 1 until done
print(n)
-- closures per iteration and shared upvalues
local counters = {}
for i = 1, 3 do counters[i] = function() return i end end
print(counters[1](), counters[2](), counters[3]())
local function make()
  local c = 0
  return function() c = c + 1 return c end, function() return c end
end
local inc, get = make()
inc() inc()
print(get())
-- varargs
local function va(...)
  local a, b = ...
  return select("#", ...), a, b, ...
end
print(va())
print(va(1, nil, 3))
print((va(1, 2)))
local function pack2(...) return {...}, select("#", ...) end
local t, c = pack2(1, 2, 3)
print(#t, c)
-- multiple assignment evaluates index targets first
local a, b = 1, 2
a, b = b, a
print(a, b)
local arr, i = {}, 1
arr[i], i = 10, 2
print(arr[1], arr[2], i)
-- table constructors and multiple results
local function three() return 3, 4 end
local t1 = {1, 2, three()}
local t2 = {three(), 2}
local t3 = {x = 1, x = 2}
local t4 = {(three())}
print(#t1, t1[4], #t2, t2[1], t3.x, #t4)
-- and/or short-circuit
print(false and undefined_call(), nil or 0, 1 and 2, false or nil)
-- local shadowing, a nil local hides a global
g = "global"
do local g = nil print(g) end
print(g)
-- recursion through a local function
local function fact(x) if x <= 1 then return 1 end return x * fact(x - 1) end
print(fact(20))
-- method calls
local obj = {v = 5}
function obj:get(d) return self.v + d end
function obj.static(x) return x * 2 end
print(obj:get(1), obj.static(4))
local s = "abc"
print(#s:reverse(), s:reverse())
-- nested functions and tail-like returns
local function outer(x) return (function(y) return x + y end)(10) end
print(outer(5))
-- numeric for with float step
local sum = 0
for x = 0.5, 2.5, 0.5 do sum = sum + x end
print(sum == 7.5)
-- generic for with a custom stateless iterator
local function iter(lim, k) if k < lim then return k + 1, (k + 1) * 10 end end
for k, v in iter, 3, 0 do print(k, v) end
-- upvalues through two function levels, shadowing, slots shared by sibling blocks
local function outer()
  local a = 1
  local function mid()
    local function inner() a = a + 1 return a end
    return inner
  end
  return mid(), function() return a end
end
local bump, peek = outer()
bump() bump()
print(peek())
local kept
do local p = 10 kept = function() return p end end
do local q = 20 print(q, kept()) end
local y = 1
do local y = y + 1 print(y) end
print(y)
-- operands in order: a call on the left changes the global or upvalue read on the right
gv = 1
local uv = 10
local function bump2() gv = gv + 1 uv = uv + 1 return 100 end
print(bump2() + gv, bump2() + uv, bump2() .. "s")
