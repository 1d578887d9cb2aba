
DuvuredErovoLearnDB = {
	["quests"] = {
		[1] = {
			["title"] = "Welcome",
			["description"] = "Hello Bob, the camp is east.",
			["level"] = 2,
			["giver"] = "Marshal Gryan",
			["accept"] = {
				["map"] = 37,
				["x"] = 45.25,
				["y"] = 60,
			},
			["objectives"] = {
				{
					["text"] = "Kobolds slain: 3/8",
					["kind"] = "monster",
					["required"] = 8,
				}, -- [1]
			},
		},
	},
	["world"] = {
		["services"] = {
			{
				["npc"] = 295,
				["map"] = 37,
				["x"] = 43.7,
				["y"] = 65.8,
				["name"] = "Innkeeper Farley",
				["roles"] = {
					["inn"] = true,
				},
			}, -- [1]
		},
		["names"] = {
			[2589] = "Linen Cloth",
		},
	},
}
