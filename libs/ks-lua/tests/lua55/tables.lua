--!lua55
-- same as lua5.4
local function show(t, n) local o = {} for i = 1, n or #t do o[i] = tostring(t[i]) end return table.concat(o, " ") end
local t = {1, 2, 3}
table.insert(t, 4)
table.insert(t, 1, 0)
table.insert(t, #t + 1, 5)
print(show(t))
print(pcall(table.insert, t, 9, 1), pcall(table.insert, t, 0, 1), pcall(table.insert, t))
print(table.remove(t), table.remove(t, 1), show(t))
local empty = {}
print(table.remove(empty), table.remove(empty, 0), #empty, table.remove({1, 2, 3}, 4))
print(table.concat({1, 2, "x", 4.5}, "-"), table.concat({}, ","), table.concat({1, 2, 3}, ",", 2, 3), table.concat({1, 2}, ",", 3, 2))
local p = table.pack(1, nil, 3)
print(p.n, p[1], p[2], p[3], table.pack().n)
print(table.unpack({1, 2, 3}), table.unpack({1, 2, 3}, 2), table.unpack({1, 2, 3}, 2, 3), select("#", table.unpack({}, 5, 4)))
local m = {1, 2, 3, 4}
table.move(m, 1, 3, 2)
print(show(m))
m = {1, 2, 3, 4}
table.move(m, 2, 4, 1)
print(show(m))
local dst = table.move({1, 2, 3}, 1, 3, 1, {})
print(show(dst), table.move({}, 3, 1, 1) ~= nil)
local s = {5, 2, 8, 1, 9, 3}
table.sort(s)
print(show(s))
table.sort(s, function(x, y) return x > y end)
print(show(s))
local words = {"pear", "apple", "fig", "banana"}
table.sort(words)
print(show(words))
print(pcall(table.sort, {3, 1, 2}, false) == false, pcall(table.sort, {1}, false))
-- pcall / xpcall
print(pcall(function(...) return ... end, 1, 2))
print(xpcall(function() return nil + 1 end, function(m) return "handled" end))
print(xpcall(function(a) return a * 2 end, print, 21))
-- ipairs stops at the first nil
local holes = {1, 2, nil, 4}
local cnt = 0
for _ in ipairs(holes) do cnt = cnt + 1 end
print(cnt)
-- next and pairs
print(next({}), type(next), next({10}))
local keys = {}
for k in pairs({a = 1, b = 2, c = 3}) do keys[#keys + 1] = k end
table.sort(keys)
print(table.concat(keys))
print(type(nil), type(1), type(1.5), type("s"), type({}), type(print), tostring(nil), tostring(true))
