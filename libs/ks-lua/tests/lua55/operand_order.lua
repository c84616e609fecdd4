--!lua55
-- same as lua5.4
-- A local operand is read where its operator runs: after the right side, whose metamethods
-- and calls may assign it. Concatenation, upvalues and globals are read in order.
local a = 1
local t = setmetatable({}, {__add = function(x, y) a = 10 return 5 end,
                            __concat = function(x, y) a = 100 return "c" end})
print(a + (t + 1) * 2)
a = 1
print(a < (t + 1), a)
a = 1
print(a - (t + 1))
a = 1
local function bump() a = a + 1 return 1 end
print(a * bump() + a)
a = 1
print(a .. (t .. "x"), a)
a = 1
local function g() return a + (t + 1) end
print(g(), a)
g_val = 1
local m = setmetatable({}, {__add = function() g_val = 50 return 2 end})
print(g_val + (m + 1))
