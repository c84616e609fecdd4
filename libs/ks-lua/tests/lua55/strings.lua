--!lua55
-- same as lua5.4
local s = "Hello World"
print(s:len(), s:upper(), s:lower(), s:sub(1, 5), s:sub(-5), s:byte(1), string.char(72, 105))
print(("ab"):rep(3), s:find("World"), s:find("o", 6), s:find("xyz"), s:find("l+"))
print(s:gsub("o", "0"), (s:gsub("(%w+)", "<%1>")), s:gsub("l", "L", 2))
print(string.format("%d items, %s, %5.2f, %-4s|, %x, %%", 3, "str", 3.14159, "ab", 255))
print(string.format("%s %s", true, nil))
print(s:match("o w"), s:match("(H)(e)"), s:match("x"), s:match("l+", 4), s:match("%a+", 7))
print(("key = value"):match("^(%w+)%s*=%s*(%w+)$"))
print(("  trim  "):match("^%s*(.-)%s*$") .. "|")
local words = {}
for w in ("one two  three"):gmatch("%a+") do words[#words + 1] = w end
print(table.concat(words, ","), #words)
for k, v in ("k=v, x=y"):gmatch("(%w+)=(%w+)") do print(k, v) end
print(("abc"):reverse(), string.reverse(""), ("x"):rep(0) == "")
print(#string.format("%10s", "hi"), string.format("%03d", 7), string.format("%.3s", "abcdef"))
print(tostring(12):len(), ("%d"):format(42))
