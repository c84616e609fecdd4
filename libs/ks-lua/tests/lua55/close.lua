--!lua55
-- same as lua5.4
local log = {}
local function closer(name)
  return setmetatable({}, {__close = function(_, err)
    log[#log + 1] = name .. (err and ":err" or "")
  end})
end
do
  local a <close> = closer("a")
  local b <close> = closer("b")
  local c <const> = 42
  local d <close> = nil
  local e <close> = false
  log[#log + 1] = "body" .. c
end
print(table.concat(log, " "))
log = {}
local ok = pcall(function()
  local x <close> = closer("x")
  local y <close> = closer("y")
  local boom = nil + 1
end)
print(ok, table.concat(log, " "))
log = {}
local function early()
  local r <close> = closer("r")
  for i = 1, 3 do
    local inner <close> = closer("i" .. i)
    if i == 2 then return i end
  end
end
print(early(), table.concat(log, " "))
log = {}
-- a generic for closes its fourth value, also on break
local function range(n)
  local i = 0
  return function() i = i + 1 if i <= n then return i end end, nil, nil, closer("for")
end
for i in range(5) do if i == 2 then break end end
for i in range(1) do end
print(table.concat(log, " "))
print((pcall(function() local z <close> = 42 end)))
