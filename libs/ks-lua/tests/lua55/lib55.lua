--!lua55
-- Library behaviour of this dialect that stock Lua 5.4 words or does differently.
-- table.sort is stable
local recs = {}
for i = 1, 12 do recs[i] = {k = i % 3, id = i} end
table.sort(recs, function(x, y) return x.k < y.k end)
local ids = {}
for i = 1, 12 do ids[i] = recs[i].k .. ":" .. recs[i].id end
print(table.concat(ids, " "))
print(pcall(table.sort, {3, 1, 2}, false))
print(pcall(table.sort, {3, nil, 2, n = 3}))
print(pcall(pcall))
print(xpcall(function() return nil + 1 end, function(m) return "handled", m end))
print(pcall(xpcall, function() return nil + 1 end, nil))
print(pcall(select, 0, "a"))
print(pcall(select, "x"))
print(pcall(select))
print(pcall(setmetatable, {}, 5))
print(pcall(setmetatable, 5))
print(pcall(next, {}, "nokey"))
print(pcall(next, 5))
print(pcall(next))
print(pcall(type))
print(pcall(rawlen, 5))
print(pcall(ipairs(nil)))
print(select("#", ipairs()), rawequal(), rawequal(1, 1.0), rawequal(9007199254740993, 9007199254740992.0))
print(rawlen({n = 5}), tostring({}), tostring(print), tostring(), type(nil))
print(pcall(tostring, setmetatable({}, {__tostring = function() return {} end})))
print(tostring(setmetatable({}, {__tostring = function() return 12 end})))
print(pcall(table.insert, {1, 2, 3}, 5, "x"))
print(pcall(table.insert, {}, 1.5, "x"))
print(pcall(table.remove, {}, 2))
print(pcall(table.concat, {1, true}))
print(table.concat({1, 2}, true), pcall(table.concat, {}, "", 1.5))
print(pcall(table.move, {}, 1, 2))
print(pcall(table.move, {}, 1, 2, 3, 5))
print(pcall(table.unpack, {}, 1, 1000001))
print(select("#", table.unpack({}, 1, 1000000)))
print(select("#", table.unpack("abc")), table.unpack("abc"))
print(pcall(table.insert, 5, 1))
print(pcall(table.sort))
print(pcall(table.insert, setmetatable({}, {__len = function() return "x" end}), 1))
local p = table.pack(1, 2)
print(p.n, math.type(p.n))
local t = {}
print(table.remove(t, 0), table.remove({5}, 2))
-- chains of delegations are bounded
local loop = {}
setmetatable(loop, {__index = loop, __newindex = loop})
print(pcall(function() return loop.x end))
print(pcall(function() loop.x = 1 end))
local deep = {}
for i = 1, 100 do deep = setmetatable({}, {__index = deep}) end
print(pcall(function() return deep.x end))
local selfcall = setmetatable({}, {})
getmetatable(selfcall).__call = selfcall
print(pcall(selfcall))
-- text output: invalid UTF-8 becomes U+FFFD
print("a\xE9b", 1, nil, true)
print()
print(pcall(function() local z <close> = 42 end))
print(pcall(function() goto nowhere end))
print(pcall(function() return {[nil] = 1} end))
local holes = {nil, 2}
print(holes[1], holes[2], #holes)
print(pcall(function() return 1 + {} end))
print(pcall(function() return {} .. "x" end))
print(pairs(setmetatable({}, {__pairs = function() return 1 end})))
print(getmetatable("") ~= getmetatable(""), getmetatable("").__index == string)
print(pcall(table.insert, setmetatable({}, {__len = function() return nil + 1 end}), 1, 2, 3))
-- Reference counting does not reclaim tables in a cycle: break these so leak checks stay clean.
setmetatable(loop, nil)
getmetatable(selfcall).__call = nil
-- generic for over next: an invalid start key, entries cleared during the walk, extra names
print(pcall(function() for k in next, {}, "x" do end end))
local t = {10, 20, 30, a = 1, b = 2}
local n = 0
for k, v in pairs(t) do n = n + 1 t[k] = nil end
print(n, next(t))
local s = ""
for k, v, extra in next, {5, 6} do s = s .. k .. "=" .. v .. tostring(extra) .. " " end
print(s)
for k in pairs({x = 1}) do print(k) end
