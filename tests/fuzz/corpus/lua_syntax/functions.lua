local function f(a, ...)
  return a and #{...} or nil
end
local t = { [1] = "x", y = [[long
string]], --[==[ c ]==] }
for i = 1, 10, 2 do t[i] = i % 3 end
