-- statements and expressions of the game dialect
local a, b = 1
print(a, b)
a, b = 1, 2, 3
print(a, b)
function three() return 1, 2, 3 end
local x, y = three()
print(x, y)
x, y = three(), 5
print(x, y)
local z = 1
local z = z + 1
print(z)
for i = 1, 3 do print(i) end
for i = 3, 1 do print("never") end
for i = 1, "3" do i = 10 end
for i = 10, 1, -4 do print(i) end
t = {10, 20; x = 30}
for k, v in t do print(k, v) end
for k in t do print(k) end
repeat local done = 1 until done
local n = 0
while n < 3 do n = n + 1 end
print(n)
while 1 do if n > 5 then break end n = n + 1 end
print(n)
if nil then print("no") elseif 0 then print("zero is true") else print("no") end
print(1 and 2, nil and 1, nil or "d", 1 or error("never"))
print(not nil, not 0, -"2", 2^10, 7/2, "1" + 1, 10 .. 20)
print(1 == 1, 1 ~= 1, "a" < "b", "ab" < "a", 1 <= 1, 2 >= 3)
print(0.1, 1/3, 10^15, 10^16, 1e100, -0 .. "", 1/0, -1/0)
local c = {1, 2; n = 5}
print(c.n, getn({1, 2, 3}))
local s = {f = function(self, k) return self.v + k end, v = 40}
print(s:f(2))
function s.g(a) return a * 2 end
print(s.g(21))
function s:h() return self.v end
print(s:h())
print(type(print), type(nil), type({}), type("x"), type(1))
