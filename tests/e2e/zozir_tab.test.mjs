// The Zozir Creator tab in real Chromium against the test server: editing, checking, the Lua
// check through the real backend and the export's download.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";

import { exampleBookText } from "./format_doc.mjs";
import { serverAndChromium, screenshotPath } from "./harness.mjs";
import { zozirBookLua } from "../../ui/src/zozir_text.js";

const world = serverAndChromium();

// The Zozir tab, recording command calls, downloads and the names the page offers.
async function openTab({ route = null } = {}) {
  const page = await world.chromium.context.newPage();
  const calls = [];
  const downloads = [];
  const problems = [];
  page.on("request", (r) => {
    const path = new URL(r.url()).pathname;
    if (path.startsWith("/ipc/")) calls.push(path.slice(5));
  });
  page.on("download", (d) => downloads.push(d));
  page.on("pageerror", (e) => problems.push(String(e)));
  if (route) await page.route(route.pattern, route.handler);
  // The file name the page asks for, before the browser makes it safe for its disk.
  await page.addInitScript(() => {
    const click = HTMLAnchorElement.prototype.click;
    const blobUrl = URL.createObjectURL;
    const types = new Map();
    window.offered = [];
    URL.createObjectURL = (blob) => {
      const url = blobUrl(blob);
      types.set(url, blob.type);
      return url;
    };
    HTMLAnchorElement.prototype.click = function () {
      window.offered.push({ name: this.download, href: this.href, type: types.get(this.href) });
      return click.call(this);
    };
  });
  await page.goto(world.server.url + "/");
  await page.waitForFunction(() => document.getElementById("mver").textContent !== "");
  await page.click('#tabs button[data-tab="zozir"]');
  return { page, calls, downloads, problems };
}

const out = (page) => page.textContent("#book-out");
const editor = async (page) => JSON.parse(await page.inputValue("#book"));

async function fill(page, fields) {
  for (const [id, value] of Object.entries(fields)) await page.fill(`#${id}`, value);
}

function fixtureBook(name) {
  return readFileSync(new URL(`../fixtures/zozir/${name}`, import.meta.url), "utf8");
}

test("the tab starts with a new leveling book and no report; New and Check report on it", async () => {
  const { page, problems } = await openTab();
  try {
    const today = new Date().toISOString().slice(0, 10);
    const start = await editor(page);
    assert.ok([today, new Date(Date.now() - 60_000).toISOString().slice(0, 10)].includes(start.updated));
    assert.deepEqual({ ...start, updated: "" }, {
      format: 1, id: "my-guide", kind: "leveling", title: "My guide", credit: "Tamsel", updated: "", sources: {}, steps: [],
    });
    assert.equal(await page.inputValue("#book"), JSON.stringify(start, null, 2));
    assert.equal(await out(page), "");
    assert.equal(await page.isVisible("#book-out"), false);
    assert.deepEqual(await page.$$eval("#st-action option", (os) => os.map((o) => o.value)),
      ["go", "kill", "accept", "turnin", "train", "buy", "gather", "craft", "note"]);
    assert.deepEqual(await page.$$eval("#book-kind option", (os) => os.map((o) => o.value)), ["leveling", "profession", "gold"]);

    await page.selectOption("#book-kind", "gold");
    await page.click("#book-new");
    assert.equal((await editor(page)).kind, "gold");
    assert.equal(await out(page), "Kept: 0 steps, 0 milestones, 0 methods.\nNo problems.\n");
    await page.fill("#book", "{ nope");
    await page.click("#book-validate");
    assert.match(await out(page), /^Not valid JSON: \S/);
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
  }
});

test("adding sources and steps edits the book; a failure leaves the editor as it was", async () => {
  const { page } = await openTab();
  try {
    await fill(page, { "st-id": " s1 ", "st-title": " Wolves ", "st-m": "1429", "st-x": "48.5", "st-y": "oops", "st-src": "wiki" });
    await page.selectOption("#st-action", "kill");
    await page.click("#st-add");
    assert.deepEqual((await editor(page)).steps, [
      { id: "s1", action: "kill", title: "Wolves", src: ["wiki"], spot: { m: 1429, x: 48.5, y: null, from: "source" } },
    ]);
    assert.equal(await out(page), "Kept: 0 steps, 0 milestones, 0 methods.\nLeft out by the add-on:\n  step s1: map spot\n");
    assert.equal(await page.inputValue("#st-id"), " s1 ", "the fields are not cleared");

    await fill(page, { "so-key": "wiki", "so-title": "Wiki", "so-url": "https://wiki.example/w", "so-read": "2026-01-02" });
    await page.click("#so-add");
    await fill(page, { "st-id": "s2", "st-m": "", "st-src": "__proto__" });
    await page.click("#st-add");
    await fill(page, { "so-key": "__proto__", "so-title": "Proto", "so-url": "http://p.example", "so-read": "2026-01-03" });
    await page.click("#so-add");
    const book = await editor(page);
    assert.deepEqual(Object.keys(book.sources), ["wiki", "__proto__"]);
    assert.equal(book.sources.__proto__.title, "Proto");
    assert.equal(await out(page), "Kept: 1 steps, 0 milestones, 0 methods.\nLeft out by the add-on:\n  step s1: map spot\n");

    const before = await page.inputValue("#book");
    const broken = before.replace('"steps": [', '"steps": 5, "x": [');
    await page.fill("#book", broken);
    await page.click("#st-add");
    assert.equal(await out(page), "steps is not a list");
    assert.equal(await page.inputValue("#book"), broken);
    await page.fill("#book", "[1,");
    await page.click("#so-add");
    assert.doesNotMatch(await out(page), /^Not valid JSON/);
    assert.notEqual(await out(page), "");
    assert.equal(await page.inputValue("#book"), "[1,");
    // JSON that is no book: refused as Check refuses it, the editor kept.
    for (const [text, button] of [["[]", "#st-add"], ["null", "#st-add"], ["[]", "#so-add"], ["null", "#so-add"]]) {
      await page.fill("#book", text);
      await page.click(button);
      assert.equal(await out(page), "Refused: not a format 1 guide book (format 1, id, kind, title)", `${text} ${button}`);
      assert.equal(await page.inputValue("#book"), text);
    }
    // Sources kept as a list: a key the list cannot hold is refused, never dropped or padded.
    const listed = JSON.stringify({ ...book, sources: [book.sources.wiki], steps: [{ id: "s", action: "go", title: "T", src: ["1"] }] });
    for (const key of ["wiki", "3"]) {
      await page.fill("#book", listed);
      await fill(page, { "so-key": key });
      await page.click("#so-add");
      assert.equal(await out(page), "sources is a list: the key must be a number from 0 to 1", key);
      assert.equal(await page.inputValue("#book"), listed, key);
    }
    await fill(page, { "so-key": "1" });
    await page.click("#so-add");
    assert.deepEqual((await editor(page)).sources.map((s) => s.title), ["Wiki", "Proto"]);
    assert.equal(await out(page), "Kept: 1 steps, 0 milestones, 0 methods.\nNo problems.\n");
  } finally {
    await page.close();
  }
});

test("export: checked by the real Lua parser, downloaded under the book's own id", async () => {
  const { page, calls, downloads } = await openTab();
  try {
    const book = JSON.parse(fixtureBook("gold-with-problems.json"));
    await page.fill("#book", JSON.stringify(book, null, 2));
    await page.click("#book-export");
    await page.waitForFunction(() => document.getElementById("book-out").textContent.includes("Exported"));
    assert.equal(
      await out(page),
      "Kept: 0 steps, 0 milestones, 1 methods.\nLeft out by the add-on:\n  method m: level range\nWarnings:\n" +
        '  credit must be "Tamsel" (the only name a book may credit)\n  updated should be YYYY-MM-DD\n' +
        "  source local: url should be a public web page\n  source local: read should be YYYY-MM-DD\nExported (Lua 5.1 syntax checked).",
    );
    assert.equal(calls.filter((c) => c === "lua_check").length, 1);
    const offered = await page.evaluate(() => window.offered);
    assert.equal(offered.length, 1);
    assert.equal(offered[0].name, "ZozirBook-gold_Øre farm.lua");
    assert.match(offered[0].href, /^blob:/);
    assert.equal(offered[0].type, "text/plain");
    for (let i = 0; i < 100 && downloads.length === 0; i++) await page.waitForTimeout(50);
    assert.equal(downloads.length, 1);
    assert.equal(readFileSync(await downloads[0].path(), "utf8"), zozirBookLua(book));
  } finally {
    await page.close();
  }
});

test("the format document's example checks clean and exports through the real Lua check", async () => {
  const { page, calls, downloads, problems } = await openTab();
  try {
    // As the document writes it, so a guide author can paste it as it stands.
    const text = exampleBookText();
    const book = JSON.parse(text);
    const count = (list) => (Array.isArray(list) ? list.length : 0);
    const spots = [...(book.steps ?? []), ...(book.methods ?? [])].filter((e) => e.spot !== undefined);
    assert.ok(count(book.steps) > 0 && count(book.milestones) > 0 && count(book.methods) > 0 && spots.length > 0,
      "the example holds every entry kind");
    await page.fill("#book", text);
    await page.click("#book-validate");
    const report = `Kept: ${count(book.steps)} steps, ${count(book.milestones)} milestones, ${count(book.methods)} methods.\nNo problems.\n`;
    assert.equal(await out(page), report);

    await page.click("#book-export");
    await page.waitForFunction((checked) => document.getElementById("book-out").textContent !== checked, report);
    assert.equal(await out(page), `${report}\nExported (Lua 5.1 syntax checked).`);
    assert.equal(calls.filter((c) => c === "lua_check").length, 1);
    for (let i = 0; i < 100 && downloads.length === 0; i++) await page.waitForTimeout(50);
    assert.equal(downloads.length, 1);
    assert.equal(downloads[0].suggestedFilename(), `ZozirBook-${book.id}.lua`);
    assert.equal(readFileSync(await downloads[0].path(), "utf8"), zozirBookLua(book));
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
  }
});

test("a failed Lua check, a refused book and a number out of range download nothing", async () => {
  const { page, calls, downloads } = await openTab({
    route: {
      pattern: "**/ipc/lua_check",
      handler: (r) => r.fulfill({ status: 400, contentType: "text/plain", body: "[string \"ZozirBook\"]:3: unexpected symbol near 'x'" }),
    },
  });
  try {
    await page.click("#book-export");
    await page.waitForFunction(() => document.getElementById("book-out").textContent.includes("Lua check failed"));
    // The report ends with its line feed; the failure follows after one more.
    assert.equal(await out(page), "Kept: 0 steps, 0 milestones, 0 methods.\nNo problems.\n\nLua check failed: [string \"ZozirBook\"]:3: unexpected symbol near 'x'");

    const cases = [
      ['{"format": 2}', "Refused: not a format 1 guide book (format 1, id, kind, title)"],
      [
        '{"format": 1, "id": "x", "kind": "gold", "title": "X", "credit": "Tamsel", "updated": "2026-01-01", "sources": {}, "gold": 1e999}',
        "Kept: 0 steps, 0 milestones, 0 methods.\nNo problems.\n\nnumbers must be finite",
      ],
    ];
    for (const [text, report] of cases) {
      await page.fill("#book", text);
      await page.click("#book-export");
      assert.equal(await out(page), report, text);
    }
    await page.waitForTimeout(300);
    assert.equal(calls.filter((c) => c === "lua_check").length, 1);
    assert.deepEqual(await page.evaluate(() => window.offered), []);
    assert.equal(downloads.length, 0);
  } finally {
    await page.close();
  }
});

test("every fixture book exports as Lua that Lua 5.1's parser accepts", async () => {
  const folder = new URL("../fixtures/zozir/", import.meta.url);
  const names = readdirSync(folder).filter((n) => n.endsWith(".json"));
  assert.ok(names.length >= 2);
  const check = (source) =>
    fetch(`${world.server.url}/ipc/lua_check`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Origin: world.server.url },
      body: JSON.stringify({ source }),
    });
  for (const name of names) {
    const response = await check(zozirBookLua(JSON.parse(fixtureBook(name))));
    assert.equal(response.status, 200, `${name}: ${await response.clone().text()}`);
  }
  // The same road refuses broken Lua, so the passes above mean something.
  assert.equal((await check("ZV.ZozirBook.Register({ a = })")).status, 400);
});

test("screenshot of the Zozir Creator tab", async () => {
  const { page } = await openTab();
  try {
    await page.setViewportSize({ width: 1100, height: 900 });
    await page.fill("#book", fixtureBook("leveling.json"));
    await page.click("#book-validate");
    await page.screenshot({ path: screenshotPath("zozir-tab.png"), fullPage: true });
  } finally {
    await page.close();
  }
});
