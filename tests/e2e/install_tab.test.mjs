// The Install & Update tab in real Chromium, against the real backend through the test server and
// a loopback HTTPS release website.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { cpSync, mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { backendCaller, buildDir, launchChromium, recordCalls, startGame, startTestServer, textOf } from "./harness.mjs";
import { startReleaseSite, manifestFor, packFor } from "./release_site.mjs";
import { storedZip } from "./zip.mjs";

const sixHours = 6 * 60 * 60 * 1000;
const screenshots = join(buildDir, "screenshots");

let site;
let chromium;

before(async () => {
  site = await startReleaseSite();
  chromium = await launchChromium();
  mkdirSync(screenshots, { recursive: true });
});

after(async () => {
  await chromium?.close();
  await site?.stop();
});

function guideFiles(version) {
  return {
    "DuvuredErovo/DuvuredErovo.toc": `## Interface: 110005\n## Title: Tamsel's Zozir\n## Version: ${version}\n`,
    "DuvuredErovo/core.lua": `local version = "${version}"\nreturn version\n`,
  };
}

// Publishes a guide build (and optionally the map-art pack) on the release website.
function publish(version, pack = null) {
  const guide = storedZip(guideFiles(version));
  site.serve(`/manager/files/${version}.zip`, guide);
  const packs = [];
  if (pack) {
    const art = {};
    art["VivivadEzudu_Vodi/VivivadEzudu_Vodi.toc"] = `## Version: ${pack.version}\n`;
    // Incompressible art, so the download takes long enough to report progress.
    for (let i = 0; i < (pack.files ?? 2); i += 1) {
      art[`VivivadEzudu_Vodi/art/${i}.blp`] = Buffer.alloc(pack.fileSize ?? 1000, `${pack.version}-${i}-`);
    }
    const archive = storedZip(art);
    site.serve(`/manager/files/0-maps-${pack.version}.zip`, archive, pack.serve ?? {});
    packs.push(packFor(pack.version, archive, pack.name));
  }
  site.publish(manifestFor(version, guide, packs));
}

// A fresh backend with an AddOns folder holding the guide at `installed` (or nothing).
async function startWorld({ installed = "1.0.0", choose = true } = {}) {
  const server = await startTestServer(site.serverArgs);
  const addons = join(server.home.home, "Games", "World of Warcraft", "_forever_", "Interface", "AddOns");
  mkdirSync(addons, { recursive: true });
  if (installed) {
    for (const [name, text] of Object.entries(guideFiles(installed))) {
      mkdirSync(join(addons, name, ".."), { recursive: true });
      writeFileSync(join(addons, name), text);
    }
  }
  const call = backendCaller(server.url);
  if (choose) await call("set_addons_path", { path: addons });
  return { server, addons, call };
}

// The page with every command call it makes (name and arguments) and every consent dialog shown.
async function openPage(world, { clock = false } = {}) {
  const page = await chromium.context.newPage();
  const calls = recordCalls(page);
  const problems = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.addInitScript(() => {
    window.consentShown = 0;
    const show = HTMLDialogElement.prototype.showModal;
    HTMLDialogElement.prototype.showModal = function () {
      window.consentShown += 1;
      return show.call(this);
    };
  });
  if (clock) await page.clock.install();
  await page.goto(world.server.url + "/");
  await page.waitForFunction(() => document.getElementById("mver").textContent !== "");
  return { page, calls, problems, names: () => calls.map((c) => c.cmd) };
}

function waitForText(page, id, part) {
  return page.waitForFunction(([i, p]) => document.getElementById(i).textContent.includes(p), [id, part]);
}

async function waitForCalls(opened, count) {
  for (let i = 0; i < 400 && opened.calls.length < count; i += 1) await opened.page.waitForTimeout(50);
  // Anything that would come after the last expected call has a moment to show up.
  await opened.page.waitForTimeout(300);
}

// Presses a button and waits for the check that ends every update, pack job and check: its last
// step redraws the map-art rows.
async function pressAndWaitForCheck(page, selector) {
  await page.evaluate(() => document.getElementById("packs").replaceChildren());
  await page.click(selector);
  await page.waitForFunction(() => document.getElementById("packs").childElementCount > 0);
}

function checkNow(page) {
  return pressAndWaitForCheck(page, "#check");
}

function backupRows(page) {
  return page.$$eval("#backups tr", (rows) =>
    rows.map((r) => [...r.cells].map((c) => (c.querySelector("button") ? `[${c.textContent}${c.querySelector("button").disabled ? " off" : ""}]` : c.textContent))),
  );
}

function packButtons(page) {
  return page.$$eval("#packs button", (bs) => bs.map((b) => [b.textContent, b.disabled]));
}

function runUpdateArgs(calls) {
  return calls.filter((c) => c.cmd === "run_update").map((c) => c.args);
}

test("choosing the AddOns folder fills the cards; a wrong folder keeps what was typed", async () => {
  const world = await startWorld({ choose: false });
  const { page, problems } = await openPage(world);
  try {
    const state = await world.call("get_state");
    assert.equal(await page.inputValue("#addons"), state.defaultAddons);
    assert.equal(await textOf(page, "addons-hint"), `Not found. The usual place is ${state.defaultAddons}`);
    assert.equal(await textOf(page, "installed"), "not installed");
    assert.equal(await textOf(page, "latest"), "not checked");
    assert.equal(await page.isDisabled("#update"), true);
    assert.equal(await textOf(page, "packs"), "");
    assert.deepEqual(await backupRows(page), [["No backups yet."]]);
    assert.equal(await textOf(page, "share-state"), "Not asked yet. You will be asked once, at your first update. Off until then.");
    assert.equal(await textOf(page, "share-label"), "Share anonymous world facts during updates");
    assert.deepEqual(await page.$eval("#game", (e) => [e.textContent, e.className]), ["World of Warcraft is not running.", "ok"]);
    const points = await page.$$eval("#consent-text li", (ls) => ls.map((l) => l.textContent));
    assert.equal(points.length, 7);
    assert.match(points[1], /^It never sends: your account name, your Battle\.net account or BattleTag, /);
    assert.equal(points[6], 'You can see exactly what would be sent with "Preview what would be sent", and change your mind at any time.');

    const wrong = `${world.addons}/../AddOn`;
    await page.fill("#addons", wrong);
    await page.click("#save-addons");
    await waitForText(page, "addons-hint", "That is not");
    assert.equal(await textOf(page, "addons-hint"), "That is not an existing ...\\Interface\\AddOns folder.");
    assert.equal(await page.inputValue("#addons"), wrong);

    await page.fill("#addons", ` ${world.addons} `);
    await page.click("#save-addons");
    await waitForText(page, "addons-hint", "Found.");
    assert.equal(await page.inputValue("#addons"), world.addons);
    assert.equal(await textOf(page, "installed"), "1.0.0");
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
    await world.server.stop();
  }
});

test("a manual update asks once for consent, logs the real update, and rolls back", async () => {
  publish("2.0.0");
  const world = await startWorld();
  const { page, calls, problems } = await openPage(world);
  try {
    await checkNow(page);
    assert.equal(await textOf(page, "latest"), "2.0.0 (2026-12-01) — newer than installed");
    assert.equal(await page.isEnabled("#update"), true);
    assert.equal(await textOf(page, "packs"), "No map art is published yet.");
    await page.screenshot({ path: join(screenshots, "install-before-update.png"), fullPage: true });

    // Cancel, then Escape: nothing is sent, no log is written, and the next press asks again.
    await page.click("#update");
    await page.waitForSelector("#consent[open]");
    assert.equal(await page.isChecked("#consent-toggle"), false);
    assert.equal(await textOf(page, "consent-go"), "Continue the update");
    assert.equal(await textOf(page, "consent-title"), "Help improve the guide? (optional, off unless you turn it on)");
    await page.screenshot({ path: join(screenshots, "install-consent.png") });
    await page.click("#consent-cancel");
    assert.equal(await page.isVisible("#consent"), false);
    await page.click("#update");
    await page.waitForSelector("#consent[open]");
    await page.keyboard.press("Escape");
    await page.waitForSelector("#consent:not([open])", { state: "attached" });
    assert.deepEqual(runUpdateArgs(calls), []);
    assert.equal(await textOf(page, "update-log"), "");

    await page.click("#update");
    await page.waitForSelector("#consent[open]");
    await pressAndWaitForCheck(page, "#consent-go");
    assert.deepEqual(runUpdateArgs(calls), [{ share: false, consentTextVersion: 1 }]);

    const [backup] = (await world.call("get_state")).backups;
    const guideSize = storedZip(guideFiles("2.0.0")).length;
    assert.equal(
      await textOf(page, "update-log"),
      [
        "Updating…",
        `Download matches the manifest (${guideSize} bytes, SHA-256 ok).`,
        "Unpacked 2 files; folders DuvuredErovo; .toc versions and Lua syntax ok.",
        `Backed up 2 files to ${backup.id}.`,
        "Installed 2.0.0 and verified 2 files.",
        "Installed 2.0.0.",
        "World facts: not shared.",
      ].join("\n"),
    );
    assert.equal(await textOf(page, "installed"), "2.0.0");
    assert.equal(await textOf(page, "latest"), "2.0.0 (2026-12-01) — you are up to date");
    assert.equal(await page.isDisabled("#update"), true);
    assert.equal(await textOf(page, "share-state"), "Off: nothing is sent.");
    assert.deepEqual(await backupRows(page), [
      ["Backup", "Version", "", ""],
      [backup.id, "1.0.0", "2 files", "[Roll back to this]"],
    ]);
    await page.screenshot({ path: join(screenshots, "install-after-update.png"), fullPage: true });

    // The stored answer is not asked again and the call carries no answer.
    publish("2.1.0");
    await checkNow(page);
    await pressAndWaitForCheck(page, "#update");
    assert.equal(await page.evaluate(() => window.consentShown), 3);
    assert.deepEqual(runUpdateArgs(calls), [
      { share: false, consentTextVersion: 1 },
      { share: null, consentTextVersion: null },
    ]);
    assert.equal(await textOf(page, "installed"), "2.1.0");
    await page.click('#backups tr:has(td:text-is("1.0.0")) button');
    await waitForText(page, "installed", "1.0.0");
    const log = await textOf(page, "update-log");
    assert.ok(log.length > 0 && !log.includes("stopped"), log);
    assert.equal((await backupRows(page)).length, 4);
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
    await world.server.stop();
  }
});

test("the sharing box asks before turning on, never before turning off; the preview shows the backend's answer", async () => {
  const world = await startWorld();
  const { page, calls } = await openPage(world);
  const options = () => calls.filter((c) => c.cmd === "set_options").map((c) => c.args);
  try {
    await page.click("#share");
    await page.waitForSelector("#consent[open]");
    assert.equal(await page.isChecked("#consent-toggle"), true);
    assert.equal(await textOf(page, "consent-go"), "Save");
    await page.click("#consent-cancel");
    await page.waitForFunction(() => !document.getElementById("share").checked);
    assert.deepEqual(options(), []);

    await page.click("#share");
    await page.click("#consent-go");
    await waitForText(page, "share-state", "On:");
    await page.click("#share");
    await waitForText(page, "share-state", "Off:");
    assert.deepEqual(options(), [
      { learnShare: true, consentTextVersion: 1 },
      { learnShare: false, consentTextVersion: 1 },
    ]);
    assert.equal(await page.evaluate(() => window.consentShown), 2);

    const refusal = await world.call("learn_preview").then(
      (value) => JSON.stringify(value),
      (e) => e.message,
    );
    await page.click("#preview");
    await page.waitForFunction(() => document.getElementById("preview-out").textContent !== "Building…");
    assert.equal(await page.isVisible("#preview-out"), true);
    assert.equal(await textOf(page, "preview-out"), refusal.startsWith('"') ? JSON.parse(refusal) : refusal);
  } finally {
    await page.close();
    await world.server.stop();
  }
});

test("a map-art install reports its progress, verifies, and shows the website's texts as text", async () => {
  const name = '<i>Map</i> & <img src=x onerror="window.hit=1">';
  publish("1.0.0", { version: "7", name, files: 3, fileSize: 1024 * 1024, serve: { pieceSize: 256 * 1024, pause: 40 } });
  const world = await startWorld();
  const { page, problems } = await openPage(world);
  try {
    await page.evaluate(() => {
      window.packLog = [];
      const box = document.getElementById("pack-log");
      new MutationObserver(() => window.packLog.push(box.textContent)).observe(box, { childList: true, characterData: true, subtree: true });
    });
    await checkNow(page);
    assert.equal(await textOf(page, "packs"), `${name} Not installed. 7 is ready (3 MB download).Install ${name}Verify files`);
    assert.equal(await page.$$eval("#packs i, #packs img", (es) => es.length), 0);
    assert.deepEqual(await packButtons(page), [[`Install ${name}`, false], ["Verify files", true]]);

    await page.click("#packs button[data-pack]");
    await waitForText(page, "pack-log", "Installed 7.");
    const seen = (await page.evaluate(() => window.packLog)).filter((t) => t !== "");
    assert.equal(seen[0], "Starting…");
    const downloads = seen.filter((t) => t.startsWith("Downloading…") && !t.includes("\n"));
    assert.ok(downloads.length >= 2, JSON.stringify(seen));
    const percents = downloads.map((t) => Number(/\((\d+)%\)$/.exec(t)[1]));
    assert.deepEqual(percents, [...percents].sort((a, b) => a - b));
    assert.equal(downloads.at(-1), "Downloading… 3 MB of 3 MB (100%)");
    const final = seen.at(-1).split("\n");
    assert.deepEqual(final.slice(0, 2), ["Downloading… 3 MB of 3 MB (100%)", "Download verified. Unpacking and checking every file…"]);
    assert.match(final[2], /^Download matches the manifest \(\d+ bytes, SHA-256 ok\)\.$/);
    assert.equal(final.at(-1), "Installed 7. The game picks the new art up the next time it starts (a /reload is not enough). The Manager never touches the running game.");

    await waitForText(page, "packs", "up to date");
    assert.deepEqual(await packButtons(page), [["Up to date", true], ["Verify files", false]]);
    await page.screenshot({ path: join(screenshots, "install-map-art.png"), fullPage: true });
    await page.click("#packs button[data-verify]");
    await waitForText(page, "pack-log", "All ");
    assert.equal(await textOf(page, "pack-log"), "All 4 files match what was installed (7).");

    // Same length, other bytes: only the full verification notices.
    writeFileSync(join(world.addons, "VivivadEzudu_Vodi", "art", "1.blp"), Buffer.alloc(1024 * 1024, "x"));
    await page.click("#packs button[data-verify]");
    await waitForText(page, "pack-log", "problem");
    assert.equal(await textOf(page, "pack-log"), "1 problem(s):\nchanged: art/1.blp\nUse Reinstall to repair.");
    assert.equal(await page.evaluate(() => window.hit), undefined);
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
    await world.server.stop();
  }
});

test("a pack file changed in place is shown damaged after Verify and repaired by Reinstall", async () => {
  publish("1.0.0", { version: "7" });
  const world = await startWorld();
  await world.call("run_pack_update", { id: "maps" });
  const { page, calls, problems } = await openPage(world);
  const art = join(world.addons, "VivivadEzudu_Vodi", "art", "1.blp");
  const current = "Map art 7 is installed and up to date.Up to dateVerify files";
  try {
    const published = readFileSync(art);
    // Same length, other bytes: the state test still finds the pack current.
    writeFileSync(art, Buffer.alloc(published.length, "x"));
    await checkNow(page);
    assert.equal(await textOf(page, "packs"), current);

    await page.click("#packs button[data-verify]");
    await waitForText(page, "packs", "Verify found");
    assert.equal(await textOf(page, "pack-log"), "1 problem(s):\nchanged: art/1.blp\nUse Reinstall to repair.");
    const damaged = "Map art 7 is installed but Verify found 1 problem(s). Reinstall to repair it.ReinstallVerify files";
    assert.equal(await textOf(page, "packs"), damaged);
    assert.deepEqual(await packButtons(page), [["Reinstall", false], ["Verify files", false]]);
    await page.screenshot({ path: join(screenshots, "install-map-art-damaged.png"), fullPage: true });
    // Checking for updates again does not hide what Verify found.
    await checkNow(page);
    assert.equal(await textOf(page, "packs"), damaged);

    await page.click("#packs button[data-pack]");
    await waitForText(page, "pack-log", "Installed 7.");
    await waitForText(page, "packs", "up to date");
    assert.deepEqual(
      calls.filter((c) => c.cmd === "run_pack_update").map((c) => c.args),
      [{ id: "maps", reinstall: true }],
    );
    assert.deepEqual(readFileSync(art), published);
    assert.equal(await textOf(page, "packs"), current);
    await page.click("#packs button[data-verify]");
    await waitForText(page, "pack-log", "All ");
    assert.equal(await textOf(page, "pack-log"), "All 3 files match what was installed (7).");
    assert.equal(await textOf(page, "packs"), current);
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
    await world.server.stop();
  }
});

test("a Verify result counts only for the AddOns folder it checked", async () => {
  publish("1.0.0", { version: "2.0.0" });
  // [how the backend comes to use the other folder, and back to the one verified]
  const cases = [
    [
      "Use this folder",
      async (page, world, other) => {
        await page.fill("#addons", other);
        await page.click("#save-addons");
        await waitForText(page, "installed", "not installed");
      },
      async (page, world) => {
        await page.fill("#addons", world.addons);
        await page.click("#save-addons");
        await waitForText(page, "installed", "1.0.0");
      },
    ],
    [
      "the chosen folder is gone and the usual place is found",
      async (page, world) => renameSync(world.addons, `${world.addons}-away`),
      async (page, world) => renameSync(`${world.addons}-away`, world.addons),
    ],
  ];
  const current = "Map art 2.0.0 is installed and up to date.Up to dateVerify files";
  const damaged = "Map art 2.0.0 is installed but Verify found 1 problem(s). Reinstall to repair it.ReinstallVerify files";
  for (const [name, away, back] of cases) {
    const world = await startWorld();
    await world.call("run_pack_update", { id: "maps" });
    // The usual place holds an intact copy of the pack.
    const other = (await world.call("get_state")).defaultAddons;
    const folder = join(world.addons, "VivivadEzudu_Vodi");
    mkdirSync(other, { recursive: true });
    cpSync(folder, join(other, "VivivadEzudu_Vodi"), { recursive: true });
    const art = join(folder, "art", "1.blp");
    writeFileSync(art, Buffer.alloc(readFileSync(art).length, "x"));
    const { page, problems } = await openPage(world);
    try {
      await checkNow(page);
      await page.click("#packs button[data-verify]");
      await waitForText(page, "packs", "Verify found");
      assert.equal(await textOf(page, "packs"), damaged, name);

      await away(page, world, other);
      await checkNow(page);
      assert.equal(await page.inputValue("#addons"), other, name);
      assert.equal(await textOf(page, "packs"), current, name);
      assert.deepEqual(await packButtons(page), [["Up to date", true], ["Verify files", false]], name);

      // The result was dropped with the change: back at the folder verified, the row reads as the
      // quick state sees it until Verify runs there again.
      await back(page, world);
      await checkNow(page);
      assert.equal(await textOf(page, "packs"), current, name);
      await page.click("#packs button[data-verify]");
      await waitForText(page, "packs", "Verify found");
      assert.equal(await textOf(page, "packs"), damaged, name);
      assert.deepEqual(problems, [], name);
    } finally {
      await page.close();
      await world.server.stop();
    }
  }
});

test("the automatic pass updates guide and managed pack without asking, at start and every six hours", async () => {
  publish("1.0.0", { version: "7" });
  const world = await startWorld();
  await world.call("run_pack_update", { id: "maps" });
  await world.call("set_options", { autoUpdate: true });
  publish("2.0.0", { version: "8" });
  const opened = await openPage(world, { clock: true });
  const { page, calls, names } = opened;
  try {
    await waitForCalls(opened, 10);
    assert.deepEqual(names(), [
      "harvest_folder",
      "get_state",
      "check_latest",
      "get_state",
      "run_update",
      "check_latest",
      "get_state",
      "run_pack_update",
      "check_latest",
      "get_state",
    ]);
    assert.deepEqual(runUpdateArgs(calls), [{ share: null, consentTextVersion: null }]);
    assert.match(await textOf(page, "update-log"), /^Auto-update…\n[^]*\nInstalled 2\.0\.0\.\nWorld facts: not shared\.$/);
    assert.match(await textOf(page, "pack-log"), /Installed 8\. The game picks/);
    assert.equal(await textOf(page, "installed"), "2.0.0");

    publish("2.1.0", { version: "8" });
    const atStart = calls.length;
    // The page's clock runs on in real time, so the timer's exact period is left to the frame's tests.
    await page.clock.runFor(sixHours);
    await waitForCalls(opened, atStart + 6);
    assert.deepEqual(names().slice(atStart), ["get_state", "check_latest", "get_state", "run_update", "check_latest", "get_state"]);
    assert.deepEqual(runUpdateArgs(calls).at(-1), { share: null, consentTextVersion: null });
    assert.equal(await textOf(page, "installed"), "2.1.0");
    assert.equal(await page.evaluate(() => window.consentShown), 0);
  } finally {
    await page.close();
    await world.server.stop();
  }
});

test("while the game runs, install, update and rollback buttons are off and the pass starts nothing", async () => {
  publish("2.0.0", { version: "7" });
  const world = await startWorld();
  await world.call("run_update", { share: false, consentTextVersion: 1 });
  await world.call("run_pack_update", { id: "maps" });
  await world.call("set_options", { autoUpdate: true });
  publish("2.1.0", { version: "8" });
  const stopGame = startGame();
  let opened;
  try {
    opened = await openPage(world, { clock: true });
    const { page, names } = opened;
    await waitForCalls(opened, 4);
    assert.deepEqual(names(), ["harvest_folder", "get_state", "check_latest", "get_state"]);
    assert.deepEqual(await page.$eval("#game", (e) => [e.textContent, e.className]), [
      "World of Warcraft is running (Wow.exe). Installing and rollback wait until it is closed. The Manager never closes it.",
      "bad",
    ]);
    assert.equal(await textOf(page, "latest"), "2.1.0 (2026-12-01) — newer than installed");
    assert.equal(await page.isDisabled("#update"), true);
    assert.deepEqual((await backupRows(page))[1].at(-1), "[Roll back to this off]");
    assert.deepEqual(await packButtons(page), [["Update to 8", true], ["Verify files", false]]);
    await page.screenshot({ path: join(screenshots, "install-game-running.png"), fullPage: true });

    await page.clock.runFor(sixHours);
    await waitForCalls(opened, 7);
    assert.deepEqual(names().slice(4), ["get_state", "check_latest", "get_state"]);

    await stopGame();
    await checkNow(page);
    assert.equal(await textOf(page, "game"), "World of Warcraft is not running.");
    assert.equal(await page.isEnabled("#update"), true);
    assert.deepEqual((await backupRows(page))[1].at(-1), "[Roll back to this]");
    assert.deepEqual(await packButtons(page), [["Update to 8", false], ["Verify files", false]]);
  } finally {
    await stopGame();
    await opened?.page.close();
    await world.server.stop();
  }
});
