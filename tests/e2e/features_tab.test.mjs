// The Features tab in real Chromium: picks, locks, safe mode and the overrides preview.
import { test } from "node:test";
import assert from "node:assert/strict";

import { serverAndChromium, screenshotPath } from "./harness.mjs";

const world = serverAndChromium();

// The Features tab; `installed` stands in get_state's installed version when given.
async function openTab({ installed } = {}) {
  const page = await world.chromium.context.newPage();
  if (installed !== undefined) {
    await page.route("**/ipc/get_state", async (route) => {
      const state = await (await route.fetch()).json();
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ...state, installed }) });
    });
  }
  await page.goto(world.server.url + "/");
  await page.waitForFunction(() => document.getElementById("mver").textContent !== "");
  await page.click('#tabs button[data-tab="features"]');
  return page;
}

// The preview's lines from forAddon on, with the time of the generated line left out.
async function preview(page) {
  const text = await page.textContent("#overrides");
  assert.ok(text.endsWith("}\n"));
  const lines = text.split("\n").slice(3, -1);
  const at = lines.findIndex((l) => l.startsWith("  generated = "));
  assert.match(lines[at], /^ {2}generated = "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d",$/);
  lines.splice(at, 1);
  return lines;
}

const pick = (page, key, value) => page.selectOption(`select[data-choice="${key}"]`, value);
const lock = (page, key) => page.click(`input[data-lock="${key}"]`);

test("the table shows every feature; core rows offer no pick and no lock", async () => {
  const page = await openTab();
  try {
    const rows = await page.$$eval("#features tr", (trs) =>
      trs.map((tr) => [...tr.cells].map((c) => (c.querySelector("select") ? `[${c.querySelector("select").value}]` : c.querySelector("input") ? "[ ]" : c.textContent))),
    );
    assert.equal(rows.length, 38);
    assert.deepEqual(rows[0], ["Feature", "Group", "Tier", "Choice", "Lock", "What it covers"]);
    assert.deepEqual(rows[1], ["Step Guide", "Questing", "core", "always on", "", "The step list: what to do next, in order."]);
    assert.deepEqual(rows.filter((r) => r[3] === "always on").length, 5);
    assert.deepEqual(rows.find((r) => r[0] === "HUD Compass"), ["HUD Compass", "Maps & travel", "safe", "[]", "[ ]", "A compass strip at the top of the screen."]);
    assert.equal(await page.isChecked("#safe"), false);
    assert.deepEqual(await preview(page), ['  forAddon = "1.0.140-pre",', "  generation = 1,", "  safeMode = false,", "  features = {", "  },", "}"]);
    await pick(page, "Auto Gear", "on");
    await page.screenshot({ path: screenshotPath("features-tab.png"), fullPage: true });
  } finally {
    await page.close();
  }
});

test("picks, locks and safe mode redraw the preview in the locale's key order", async () => {
  const page = await openTab();
  try {
    const block = async () => (await preview(page)).slice(4, -2);
    await lock(page, "HUD Compass");
    assert.deepEqual(await block(), [], "a lock without a pick writes nothing");
    await pick(page, "HUD Compass", "off");
    await pick(page, "Hearthstone Timer", "on");
    await pick(page, "Auto Accept", "on");
    assert.deepEqual(await block(), [
      '    ["Auto Accept"] = { value = true },',
      '    ["Hearthstone Timer"] = { value = true },',
      '    ["HUD Compass"] = { value = false, lock = true },',
    ]);
    await lock(page, "Hearthstone Timer");
    await pick(page, "HUD Compass", "");
    await lock(page, "HUD Compass");
    await pick(page, "HUD Compass", "on");
    await page.click("#safe");
    assert.deepEqual(await preview(page), [
      '  forAddon = "1.0.140-pre",', "  generation = 1,", "  safeMode = true,", "  features = {",
      '    ["Auto Accept"] = { value = true },',
      '    ["Hearthstone Timer"] = { value = true, lock = true },',
      '    ["HUD Compass"] = { value = true },',
      "  },", "}",
    ]);
  } finally {
    await page.close();
  }
});

test("the installed version names the guide from the first change on, not at a refresh", async () => {
  const page = await openTab({ installed: "1.0.151" });
  try {
    assert.equal((await preview(page))[0], '  forAddon = "1.0.140-pre",');
    await page.click("#safe");
    assert.equal((await preview(page))[0], '  forAddon = "1.0.151",');
  } finally {
    await page.close();
  }
});
