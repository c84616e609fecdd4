--!lua55
-- same as lua5.4
local t = {}
for i = 1, 10 do t[#t + 1] = i * i end
print(#t, t[10], t[1])
local s = 0
for _, v in ipairs(t) do s = s + v end
print(s)
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
print(fib(20))
print(7 // 2, 7 % 3, -7 % 3, 7 % -3, 2^0.5 > 1.41, 7 / 2)
print(1 << 62, 1 << 64, 8 >> 1, 3 & 5, 3 | 5, 3 ~ 5, ~0)
print(math.maxinteger + 1 == math.mininteger, math.type(1), math.type(1.5), math.type("1"))
print("a" .. "b" .. 1 .. 2, #"hello")
local parts = {}
for k, v in pairs({10, 20, 30}) do parts[#parts + 1] = k .. "=" .. v end
print(table.concat(parts, ","))
