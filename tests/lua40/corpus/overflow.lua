-- the call-depth limit: main counts as the first of 64 calls
function f()
  return f()
end
f()
