x = { 1, nil, [2] = "a", b = { [[long]], 0x10, -1.5e3 }, ["c"] = true } -- c
