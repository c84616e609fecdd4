--!lua55
-- same as lua5.4
local function ok(f) return (pcall(f)) end
print(7 // 2, -7 // 2, 7 // -2, 7 % -1, -7 % 3, 7 % -3, math.mininteger // -1)
print(ok(function() return 1 // 0 end), ok(function() return 1 % 0 end))
print(7.0 // 0 == math.huge, -7 // 0.0 == -math.huge, 5.5 % -2 == -0.5, 10 / 4)
local n = 0
for i = math.maxinteger - 1, math.maxinteger do n = n + 1 end
print(n)
n = 0
for i = math.mininteger + 1, math.mininteger, -1 do n = n + 1 end
print(n)
n = 0
for i = 1, math.maxinteger, math.maxinteger // 2 do n = n + 1 end
print(n)
for i = 1, 2.5 do print(i, math.type(i)) end
for i = 1.0, 2 do print(math.type(i)) end
for i = 3, 1 do print("never") end
for i = 10, 1, -4 do print(i) end
print(ok(function() for i = 1, 2, 0 do end end))
print(1 == 1.0, math.maxinteger + 0.0 == 2^63, 2^53 == 2^53 + 1, math.maxinteger < math.huge)
print(math.tointeger(3.0), math.tointeger(3.5), math.floor(-3.5), math.ceil(3.2))
print(math.floor(1e300) == 1e300, math.type(math.floor(2.0^62)))
print(3 | 0, ok(function() return 1.5 | 0 end), 1 << -1, 8 >> -1)
print(math.abs(math.mininteger) == math.mininteger, math.abs(-3), math.fmod(7, -3), math.fmod(-7, 3))
print(math.fmod(math.mininteger, -1), ok(function() return math.fmod(7, 0) end))
print(math.max(1, 5, 3), math.min(4, 2, 8), math.max(2, 2.0), math.type(math.max(2, 2.0)))
print(tonumber("10"), tonumber("  12  "), tonumber("0x10"), tonumber("ff", 16), tonumber("-ff", 16))
print(tonumber("z", 36), tonumber("8", 8), tonumber(""), tonumber("abc"))
print(math.type(tonumber("1e1")), math.type(tonumber("10")), tonumber({}), tonumber("9223372036854775807"))
print(select("#"), select("#", nil, nil), select(-1, "a", "b"), select(2.0, "a", "b"), select(5, "a"))
print(ok(function() return select(0, "a") end), ok(function() return select(-2, "a") end))
print(-(-3), - -3.5 == 3.5, -math.mininteger == math.mininteger, #"abc", ~5)
print(3 == 3.0000000000000001, "10" == 10, 1 < 2, "a" < "b", "ab" < "abc", "" < "a")
