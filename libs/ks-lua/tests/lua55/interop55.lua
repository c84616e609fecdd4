--!lua55
-- The 5.5 dialect beside the game's Lua 4.0 library in one state: 4.0 globals are visible,
-- 4.0 functions receive 4.0 forms (integers as floats, true as 1, false as nil), and the
-- string adaptors reshape strfind and format.
print(strupper("abc"), strlen("abcd"), math.type(strlen("abcd")), type(strfind))
print(rawequal(string.len, strlen), rawequal(string.find, strfind), rawequal(string.format, format))
print(string.format("%d|%s|%s|%5.1f", 3, true, false, 2), string.format("%s", setmetatable({}, {__tostring = function() return "obj" end})))
print(pcall(string.format, "%s", setmetatable({}, {__tostring = function() return true end})))
print(pcall(string.format, "%d", "x"))
print(string.match("hello world", "o w"), string.match("hello world", "(h)(e)"))
print(string.match("hello world", "x"), string.match("hello world", "l+", 4), string.match("abc", "()"))
print(pcall(string.match, nil, "x"))
local parts = {}
for m in ("baaac"):gmatch("a*") do parts[#parts + 1] = "[" .. m .. "]" end
print(table.concat(parts))
local it = string.gmatch("one two", "%a+")
print(it(), it(), it(), it())
print(pcall(string.gmatch(nil, "x")))
print(string.reverse(123), string.reverse(nil), string.reverse({}))
print(math.type(math.random(1, 6)), math.type(math.random(1.0, 6.0)), math.random(3, 3))
math.randomseed(7)
local a = math.random(1, 1000)
randomseed(7)
print(a == math.random(1, 1000))
-- globals written by 5.5 code are the game dialect's globals
shared_value = 41
dostring("shared_value = shared_value + 1")
print(shared_value)
print(pcall(error, "boom"))
print(tostring(1e15), tostring(2^63), 9007199254740993, -0.0 == 0)
