--!lua55
-- same as lua5.4
-- Compound operator expressions on locals, upvalues, constants and fields, with the cases the
-- inline arithmetic does not take (metamethods, mixed numbers, strings, errors) in between.
local a, b, c = 7, 3, 2.5
print(a * b + a // b - a % b, (a + b) * (a - b) // 2, a * c + b / 4, a % b == 1, a - b < c * 2)
print(a & b | 12 ~ a, math.type((a + 0.5) // 1 + b), (a + 0.5) // 1 + b == 10, 1 + 2 * 3 - 4 // 3 % 2 + 10 / 4)
print("10" + a * 2, a * "2" + 1, 2^3 + a * b + 0.5, math.maxinteger + 1 == math.mininteger + 0)
local calls = 0
local mt = {}
mt.__add = function(x, y)
  calls = calls + 1
  return 5
end
mt.__index = function(t, k) calls = calls + 1 return 10 end
mt.__eq = function() calls = calls + 1 return true end
mt.__lt = function() calls = calls + 1 return false end
local t = setmetatable({x = 4}, mt)
local u = setmetatable({}, mt)
print(a + (t + 1) * b, a, calls)
print(t.x * 2 + t.y, calls)
print(t.x * t.x + (t == u and 1 or 0), t == u, calls)
print(pcall(function() return t.x * 2 < t end), calls)
local f = function() return a * b + c * c - a % b end
print(f(), calls)
local function mk(k)
  return function(x) return x * k + k // 2 - (x % k) end
end
local g = mk(4)
print(g(9), g(10.5), g(-3))
print((pcall(function() return a * b + t.x * nil end)), (pcall(function() local z return a + b * z end)))
print((pcall(function() return a // 0 + 1 end)), (pcall(function() return a % 0 + b * 2 end)))
print((pcall(function() return a * b < t.x .. "" end)), a * b .. t.x)
print(a // 0.0 + 1, -a % 0.0 ~= -a % 0.0, 1e308 * 10 + a * b)
local s = 0
for i = 1, 100 do s = (s + a * i + b * c - i % 7 + i // 3) % 1000003 end
print(s + 0.25)
local d = 1
print(d + d + d + d + d + d + d + d + d + d + d + d + d * d * d * d * d * d - d // d % 2)
local cap = 5
local h = function() cap = cap + 1 return cap end
print(cap * a + cap % b, h(), cap * a + cap % b)
local arr = {10, 20, 30, n = {4}}
local i = 1
print(arr[i + 1] * 2 + arr[i] - arr[#arr], arr.n[1] * arr[i] + arr[3] // arr.n[1], (pcall(function() return arr[i + 5] * 2 + 1 end)))
local w = 1
local hw = function() return w end
w = w * a + t.x
print(w, hw())
w = w * a + t.q
print(w, hw(), calls)
w = w + (t + 1) * 2
print(w, hw(), calls)
w = w // 0.5 + w % 4 + 0.25
print(w, pcall(function() w = w * 2 + nil end), w)
