A = {
	["k"] = "\65\n",
	{ math.huge, nan, }, -- [1]
}
B = nil;
