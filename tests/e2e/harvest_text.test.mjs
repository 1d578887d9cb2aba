// The Harvest & Logs tab's texts, under node's test runner.
import { test } from "node:test";
import assert from "node:assert/strict";

import { harvestOutputText } from "../../ui/src/harvest_text.js";

test("a harvest shows its file count, folder, zip and summary", () => {
  const result = {
    compare: {},
    harvest: {
      dir: "/home/p/Documents/DuvuredErovo-harvest/20261214-101010",
      files: ["raw/DuvuredErovo.lua", "raw/BugSack.lua", "raw/FrameXML.log"],
      logs: {},
      zip: "/home/p/Documents/DuvuredErovo-harvest/20261214-101010.zip",
    },
    summary: "First harvest: nothing to compare with.\nQuests: 12",
  };
  assert.equal(
    harvestOutputText(result),
    "3 files copied to /home/p/Documents/DuvuredErovo-harvest/20261214-101010\n" +
      "/home/p/Documents/DuvuredErovo-harvest/20261214-101010.zip\n\n" +
      "First harvest: nothing to compare with.\nQuests: 12",
  );
  assert.match(harvestOutputText({ harvest: { ...result.harvest, files: [] }, summary: "" }), /^0 files copied to /);
});
