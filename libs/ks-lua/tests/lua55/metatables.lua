--!lua55
-- same as lua5.4
local V = {}
V.__index = V
V.__add = function(a, b) return setmetatable({x = a.x + b.x}, V) end
V.__sub = function(a, b) return setmetatable({x = a.x - b.x}, V) end
V.__unm = function(a) return setmetatable({x = -a.x}, V) end
V.__eq = function(a, b) return a.x == b.x end
V.__lt = function(a, b) return a.x < b.x end
V.__le = function(a, b) return a.x <= b.x end
V.__concat = function(a, b)
  local l = type(a) == "table" and "V" .. a.x or a
  local r = type(b) == "table" and "V" .. b.x or b
  return l .. r
end
V.__len = function(a) return a.x * 10 end
V.__call = function(self, y) return self.x + y end
V.__tostring = function(a) return "V(" .. a.x .. ")" end
V.__idiv = function() return "idiv" end
V.__mod = function() return "mod" end
V.__band = function() return "band" end
V.__shl = function() return "shl" end
V.__bnot = function() return "bnot" end
function V.new(x) return setmetatable({x = x}, V) end
function V:double() return V.new(self.x * 2) end
local a, b = V.new(1), V.new(2)
print((a + b).x, (a - b).x, (-a).x, a == V.new(1), a ~= b, a < b, a <= b, a > b, b >= a)
print(a .. "!", "!" .. b, a .. b, #b, a(10), tostring(a), a:double().x)
print(a // 1, 1 % a, a & 1, 1 << a, ~a)
-- __index chains and functions
local base = {greet = function() return "hi" end}
local mid = setmetatable({}, {__index = base})
local top = setmetatable({}, {__index = mid})
print(top.greet(), top.missing)
local calc = setmetatable({}, {__index = function(t, k) return k .. "!" end})
print(calc.foo, calc[1])
-- __newindex to a table and to a function
local store = {}
local proxy = setmetatable({}, {__newindex = store})
proxy.a = 1
print(rawequal(proxy.a, nil), store.a)
local seen = {}
local logger = setmetatable({}, {__newindex = function(t, k, v) seen[#seen + 1] = k .. "=" .. tostring(v) end})
logger.x = 1
logger.y = true
print(table.concat(seen, ","))
-- existing keys skip __newindex
local guarded = setmetatable({k = 1}, {__newindex = function() error("no") end})
guarded.k = 2
print(guarded.k)
-- __metatable protection
local prot = setmetatable({}, {__metatable = "locked"})
print(getmetatable(prot), pcall(setmetatable, prot, {}))
local hidden = setmetatable({}, {__metatable = false})
print(getmetatable(hidden))
-- __pairs
local pt = setmetatable({}, {__pairs = function(t) return function(_, k) if not k then return 1, "one" end end, t, nil end})
for k, v in pairs(pt) do print(k, v) end
-- __call chain and rawequal/rawlen
local callable = setmetatable({}, {__call = function(self, a1, a2) return a1 + a2 end})
print(callable(3, 4), rawequal(a, a), rawequal(a, V.new(1)), rawlen({1, 2, 3}), rawlen("abcd"))
-- string indexing goes to the string table
print(("x").nothing, getmetatable("").__index == string)
-- __eq is not called for the same table or for different types
local eqcount = 0
local E = {__eq = function() eqcount = eqcount + 1 return true end}
local e1, e2 = setmetatable({}, E), setmetatable({}, E)
print(e1 == e1, e1 == e2, e1 == 1, eqcount)
-- a 99-deep __index chain still reads
local deep = {answer = 42}
for i = 1, 98 do deep = setmetatable({}, {__index = deep}) end
print(deep.answer)
-- Reference counting does not reclaim tables in a cycle: break V's so leak checks stay clean.
V.__index = nil
-- a metamethod that changes the local its operand was read from
local o
o = setmetatable({}, {__index = function(t, k) o = nil return type(t) .. k end,
                      __add = function(a, b) o = 5 return type(a) .. type(b) end})
print(o.x, o)
o = setmetatable({}, getmetatable(setmetatable({}, {__add = function(a, b) o = 5 return type(a) .. type(b) end})))
print(o + 1, o)
