// The Settings Backup and Harvest & Logs tabs in real Chromium, against the real backend through
// the test server, on a game folder whose WTF tree is built from real game files.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { backendCaller, launchChromium, recordCalls, screenshotPath, startGame, startTestServer, textOf } from "./harness.mjs";

const fixtures = join(dirname(fileURLToPath(import.meta.url)), "..", "fixtures");

// Names that would run or break the page's markup if any of them were not escaped.
const evilAccount = `<i>A&"1'`;
const evilRealm = `<img src=x onerror="window.hit=1">`;
const evilCharacter = `Ch"<u>'&`;
const evilTarget = `Other"&<b>`;

let chromium;

before(async () => {
  chromium = await launchChromium();
});

after(async () => {
  await chromium?.close();
});

function guideSavedVariables(tag) {
  return `\nDuvuredErovoDB = {\n["tag"] = "${tag}",\n["quests"] = {\n[1] = true,\n},\n}\n`;
}

function put(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

function copy(fixture, path) {
  mkdirSync(dirname(path), { recursive: true });
  copyFileSync(join(fixtures, fixture), path);
}

// A fresh backend with the guide installed and a WTF tree of one account with a character that
// has settings and one that has none yet:
//   WTF/Config.wtf, WTF/Account/<account>/{SavedVariables,bindings,macros,edit mode},
//   WTF/Account/<account>/<realm>/<character>/{SavedVariables,layout,chat,config cache},
//   WTF/Account/<account>/<realm>/<target>/ (empty), and the game's Logs folder.
async function startWorld({ account = "ACC1", realm = "Realm One", character = "Ana", target = "Bo", onedrive = false } = {}) {
  const server = await startTestServer();
  const home = server.home.home;
  const game = join(home, "Games", "World of Warcraft", "_forever_");
  const addons = join(game, "Interface", "AddOns");
  put(join(addons, "DuvuredErovo", "DuvuredErovo.toc"), "## Interface: 110005\n## Title: Tamsel's Zozir\n## Version: 3.1.0\n");
  const wtf = join(game, "WTF");
  const accountDir = join(wtf, "Account", account);
  const characterDir = join(accountDir, realm, character);
  copy("wtf/Config.retail-2025.wtf", join(wtf, "Config.wtf"));
  put(join(accountDir, "SavedVariables", "DuvuredErovo.lua"), guideSavedVariables("account"));
  copy("savedvariables/BugSack.2025-unindented.lua", join(accountDir, "SavedVariables", "BugSack.lua"));
  copy("wtf/bindings-cache.wtf", join(accountDir, "bindings-cache.wtf"));
  copy("wtf/macros-cache.txt", join(accountDir, "macros-cache.txt"));
  copy("wtf/edit-mode-cache-account.txt", join(accountDir, "edit-mode-cache-account.txt"));
  put(join(characterDir, "SavedVariables", "DuvuredErovo.lua"), guideSavedVariables("character"));
  copy("wtf/layout-local.txt", join(characterDir, "layout-local.txt"));
  copy("wtf/chat-cache.txt", join(characterDir, "chat-cache.txt"));
  copy("wtf/config-cache.wtf", join(characterDir, "config-cache.wtf"));
  mkdirSync(join(accountDir, realm, target), { recursive: true });
  copy("logs/FrameXML.log", join(game, "Logs", "FrameXML.log"));
  if (onedrive) mkdirSync(join(home, "OneDrive"), { recursive: true });

  const call = backendCaller(server.url);
  const refusal = (cmd, args) =>
    call(cmd, args).then(
      (value) => assert.fail(`${cmd} answered ${JSON.stringify(value)}`),
      (e) => e.message,
    );
  await call("set_addons_path", { path: addons });
  return { server, home, wtf, accountDir, characterDir, targetDir: join(accountDir, realm, target), call, refusal };
}

// The page with every command call it makes (name and arguments).
async function openPage(world) {
  const page = await chromium.context.newPage();
  const calls = recordCalls(page);
  const problems = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.goto(world.server.url + "/");
  await page.waitForFunction(() => document.getElementById("mver").textContent !== "");
  const argsOf = (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  return { page, calls, problems, argsOf };
}

// Writes a marker into a box, runs the action and waits until the box holds something else
// that is not the flow's own "…" line.
async function untilChanged(page, id, action) {
  await page.evaluate((i) => (document.getElementById(i).textContent = "\u0000"), id);
  await action();
  await page.waitForFunction((i) => {
    const text = document.getElementById(i).textContent;
    return text !== "\u0000" && !text.endsWith("…");
  }, id);
  return textOf(page, id);
}

async function openSettingsTab(page) {
  await page.evaluate(() => document.getElementById("sb-folder").replaceChildren());
  await page.click('#tabs button[data-tab="settings"]');
  await page.waitForFunction(() => document.getElementById("sb-folder").textContent !== "");
}

// Waits for the undo table that ends every backup, restore and undo.
async function untilUndosDrawn(page, action) {
  await page.evaluate(() => document.getElementById("sb-undos").replaceChildren());
  await action();
  await page.waitForFunction(() => document.getElementById("sb-undos").childElementCount > 0);
}

function tableRows(page, id) {
  return page.$$eval(`#${id} tr`, (rows) =>
    rows.map((r) => [...r.cells].map((c) => (c.querySelector("button") ? `[${c.textContent}]` : c.textContent))),
  );
}

function pickerOptions(page) {
  return page.$$eval("#sb-pick option", (os) => os.map((o) => [o.value, o.textContent]));
}

// Each mapping select: its data key, its chosen value and its candidates.
function mappingSelects(page) {
  return page.$$eval("#sb-map select", (ss) =>
    ss.map((s) => [s.dataset.acc ?? s.dataset.char, s.value, [...s.options].map((o) => o.value)]),
  );
}

async function openBackup(page, zip) {
  await page.evaluate(() => document.getElementById("sb-map").replaceChildren());
  await page.selectOption("#sb-pick", zip);
  await page.waitForFunction(() => document.getElementById("sb-map").childElementCount > 0);
}

async function plan(page) {
  return untilChanged(page, "sb-restore-log", () => page.click("#sb-plan"));
}

test("a backup, opening it, a plan, a restore and its undo", async () => {
  const world = await startWorld({ onedrive: true });
  const { page, problems, argsOf } = await openPage(world);
  try {
    await openSettingsTab(page);
    const local = join(world.home, "Documents", "DuvuredErovo-settings");
    const onedrive = join(world.home, "OneDrive", "DuvuredErovo-settings");
    assert.equal(await textOf(page, "sb-folder"), local);
    assert.equal(await textOf(page, "sb-od-path"), onedrive);
    assert.equal(await page.isVisible("#sb-od-row"), true);
    assert.deepEqual(await pickerOptions(page), [["", "Choose a backup…"]]);
    assert.deepEqual(await tableRows(page, "sb-undos"), [["No restores yet."]]);
    assert.equal(await page.isDisabled("#sb-plan"), true);
    assert.equal(await page.isDisabled("#sb-restore"), true);
    await page.screenshot({ path: screenshotPath("settings-empty.png"), fullPage: true });

    // Back up with the interface layout and the OneDrive copy, as the boxes stand at load.
    await untilUndosDrawn(page, () => untilChanged(page, "sb-backup-log", () => page.click("#sb-backup")));
    assert.deepEqual(argsOf("settings_backup"), [{ includeUi: true, copyOnedrive: true }]);
    const log = (await textOf(page, "sb-backup-log")).split("\n");
    const [, count, zip] = /^Saved (\d+) files to (.+)$/.exec(log[0]);
    const name = zip.slice(local.length + 1);
    assert.equal(dirname(zip), local);
    // Guide files of the account and the character, 3 account and 3 character layout files,
    // and the interface lines of Config.wtf.
    assert.equal(count, "9");
    assert.equal(log[1], `OneDrive copy: ${join(onedrive, name)}`);
    assert.match(log[2], /^Left out of Config\.wtf: \S/);
    assert.equal(log.length, 3);
    assert.ok(existsSync(zip) && existsSync(join(onedrive, name)));
    assert.deepEqual(await pickerOptions(page), [
      ["", "Choose a backup…"],
      [zip, `${name} (Documents, 9 files)`],
      [join(onedrive, name), `${name} (OneDrive, 9 files)`],
    ]);

    // Opening it: the path field takes the path and the mapping suggests this PC's own folders.
    await openBackup(page, zip);
    assert.equal(await page.inputValue("#sb-zip"), zip);
    const contents = await world.call("settings_backup_contents", { zip });
    const hints = await page.$$eval("#sb-map p.hint", (ps) => ps.map((p) => p.textContent));
    assert.deepEqual(hints, [
      `Backup from ${contents.manifest.created}, add-on 3.1.0, 9 files. Match each one to this PC:`,
      "Includes interface lines from Config.wtf. They are merged into this PC's Config.wtf; its account, portal and graphics lines stay as they are.",
    ]);
    assert.deepEqual(await page.$$eval("#sb-map td:first-child", (ts) => ts.map((t) => t.textContent)), [
      "Account folder ACC1",
      "Character Ana (Realm One, account ACC1)",
    ]);
    assert.deepEqual(await mappingSelects(page), [
      ["ACC1", "ACC1", ["", "ACC1"]],
      ["ACC1/Realm One/Ana", "ACC1/Realm One/Ana", ["", "ACC1/Realm One/Ana", "ACC1/Realm One/Bo"]],
    ]);
    assert.equal(await page.isEnabled("#sb-plan"), true);
    assert.equal(await textOf(page, "sb-restore-log"), "");
    await page.screenshot({ path: screenshotPath("settings-with-backups.png"), fullPage: true });

    // Nothing changed since the backup: nothing to write.
    assert.equal(await plan(page), "Nothing would change.");
    assert.equal(await page.isDisabled("#sb-restore"), true);

    // The account's guide file changes; leaving the character out skips its files.
    const accountFile = join(world.accountDir, "SavedVariables", "DuvuredErovo.lua");
    writeFileSync(accountFile, guideSavedVariables("changed"));
    await page.selectOption('#sb-map select[data-char="ACC1/Realm One/Ana"]', "");
    assert.equal(await page.isDisabled("#sb-restore"), true);
    assert.equal(await plan(page), '1 file(s) would be written. Check the list, then press "Restore these files".');
    assert.equal(await page.isEnabled("#sb-restore"), true);
    const planRows = await tableRows(page, "sb-plan-table");
    assert.deepEqual(planRows[0], ["Will write (under WTF)", "Action", "Kind", ""]);
    assert.deepEqual(planRows[1].slice(0, 3), ["Account/ACC1/SavedVariables/DuvuredErovo.lua", "replace", "addon-account"]);
    assert.match(planRows[1][3], /^\d+ bytes$/);
    assert.match(planRows.at(-1)[0], /^Not restored \(no folder chosen\): wtf\/Account\/ACC1\/Realm One\/Ana\//);
    assert.equal(argsOf("settings_restore_plan").at(-1).mapping.characters["ACC1/Realm One/Ana"], undefined);

    // A change of any select clears the plan until the next one.
    await page.selectOption('#sb-map select[data-char="ACC1/Realm One/Ana"]', "ACC1/Realm One/Ana");
    assert.equal(await page.isDisabled("#sb-restore"), true);
    assert.equal(await page.$$eval("#sb-plan-table tr", (rs) => rs.length), 0);
    await plan(page);
    assert.equal(await page.isEnabled("#sb-restore"), true);

    await untilUndosDrawn(page, () => untilChanged(page, "sb-restore-log", () => page.click("#sb-restore")));
    const [restore] = argsOf("settings_restore");
    assert.deepEqual(restore, {
      zip,
      mapping: { accounts: { ACC1: "ACC1" }, characters: { "ACC1/Realm One/Ana": "ACC1/Realm One/Ana" } },
      confirmed: true,
    });
    const { undos } = await world.call("settings_info");
    assert.equal(undos.length, 1);
    assert.equal(
      await textOf(page, "sb-restore-log"),
      `Restored 1 file(s). Unchanged: 8.\nTo put back what was there before, use "Undo this restore" (${undos[0].id}).`,
    );
    assert.equal(readFileSync(accountFile, "utf8"), guideSavedVariables("account"));
    assert.equal(await page.isDisabled("#sb-restore"), true);
    assert.deepEqual(await tableRows(page, "sb-undos"), [
      ["Restore", "Files", ""],
      [undos[0].id, "1", "[Undo this restore]"],
    ]);
    await page.screenshot({ path: screenshotPath("settings-after-restore.png"), fullPage: true });

    await untilChanged(page, "sb-restore-log", () => page.click("#sb-undos button"));
    await page.waitForFunction(() => !document.querySelector("#sb-undos button"));
    assert.deepEqual(argsOf("settings_undo"), [{ undoId: undos[0].id }]);
    assert.equal(await textOf(page, "sb-restore-log"), "Put back:\n  Account/ACC1/SavedVariables/DuvuredErovo.lua");
    assert.equal(readFileSync(accountFile, "utf8"), guideSavedVariables("changed"));
    assert.deepEqual(await tableRows(page, "sb-undos"), [
      ["Restore", "Files", ""],
      [undos[0].id, "1", "undone"],
    ]);
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
    await world.server.stop();
  }
});

test("backend names with markup and quotes show as text and the restore reaches the chosen folders", async () => {
  const world = await startWorld({ account: evilAccount, realm: evilRealm, character: evilCharacter, target: evilTarget });
  const { page, problems, argsOf } = await openPage(world);
  try {
    await openSettingsTab(page);
    // Without a OneDrive folder the row hides, its box is unticked and the backup makes no copy.
    assert.equal(await page.isVisible("#sb-od-row"), false);
    assert.equal(await page.isChecked("#sb-od"), false);
    await page.uncheck("#sb-ui");
    await untilUndosDrawn(page, () => untilChanged(page, "sb-backup-log", () => page.click("#sb-backup")));
    assert.deepEqual(argsOf("settings_backup"), [{ includeUi: false, copyOnedrive: false }]);
    const [, zip] = /^Saved 2 files to (.+)$/.exec(await textOf(page, "sb-backup-log"));

    // A backup under a name that is markup too.
    const local = dirname(zip);
    const evilZip = join(local, `<img src=x onerror="window.hit=2">.zip`);
    copyFileSync(zip, evilZip);
    await openSettingsTab(page);
    // Greatest name first: "<" sorts after the digits of the stamp.
    assert.deepEqual(await pickerOptions(page), [
      ["", "Choose a backup…"],
      [evilZip, `<img src=x onerror="window.hit=2">.zip (Documents, 2 files)`],
      [zip, `${zip.slice(local.length + 1)} (Documents, 2 files)`],
    ]);
    await openBackup(page, evilZip);
    const key = `${evilAccount}/${evilRealm}/${evilCharacter}`;
    const target = `${evilAccount}/${evilRealm}/${evilTarget}`;
    assert.deepEqual(await mappingSelects(page), [
      [evilAccount, evilAccount, ["", evilAccount]],
      [key, key, ["", key, target]],
    ]);
    assert.deepEqual(await page.$$eval("#sb-map td:first-child", (ts) => ts.map((t) => t.textContent)), [
      `Account folder ${evilAccount}`,
      `Character ${evilCharacter} (${evilRealm}, account ${evilAccount})`,
    ]);

    // The character's files go to the other character's folder.
    await page.selectOption(`#sb-map select[data-char="${key.replaceAll('"', '\\"')}"]`, target);
    assert.equal(await plan(page), '1 file(s) would be written. Check the list, then press "Restore these files".');
    assert.deepEqual((await tableRows(page, "sb-plan-table")).slice(1).map((r) => r.slice(0, 2)), [
      [`Account/${evilAccount}/SavedVariables/DuvuredErovo.lua`, "unchanged"],
      [`Account/${target}/SavedVariables/DuvuredErovo.lua`, "create"],
    ]);
    await untilUndosDrawn(page, () => untilChanged(page, "sb-restore-log", () => page.click("#sb-restore")));
    assert.deepEqual(argsOf("settings_restore")[0].mapping, {
      accounts: { [evilAccount]: evilAccount },
      characters: { [key]: target },
    });
    assert.match(await textOf(page, "sb-restore-log"), /^Restored 1 file\(s\)\. Unchanged: 1\.\n/);
    assert.equal(
      readFileSync(join(world.targetDir, "SavedVariables", "DuvuredErovo.lua"), "utf8"),
      guideSavedVariables("character"),
    );

    // A failure whose text holds markup: shown as the backend's text, mapping and buttons cleared.
    const missing = join(world.home, `<img src=x onerror="window.hit=3">.zip`);
    const expected = await world.refusal("settings_backup_contents", { zip: missing });
    await page.fill("#sb-zip", `  ${missing} `);
    assert.equal(await untilChanged(page, "sb-restore-log", () => page.click("#sb-open")), expected);
    assert.deepEqual(argsOf("settings_backup_contents").at(-1), { zip: missing });
    assert.equal(await textOf(page, "sb-map"), "");
    assert.equal(await page.isDisabled("#sb-plan"), true);
    assert.equal(await page.isDisabled("#sb-restore"), true);

    assert.equal(await page.$$eval("#tab-settings img, #tab-settings i, #tab-settings u", (es) => es.length), 0);
    assert.equal(await page.evaluate(() => window.hit), undefined);
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
    await world.server.stop();
  }
});

test("while the game runs the restore and the undo are refused and nothing is written", async () => {
  const world = await startWorld();
  const { page, argsOf } = await openPage(world);
  let stopGame = null;
  try {
    await openSettingsTab(page);
    await page.uncheck("#sb-ui");
    await untilUndosDrawn(page, () => untilChanged(page, "sb-backup-log", () => page.click("#sb-backup")));
    const [, zip] = /^Saved 2 files to (.+)$/.exec(await textOf(page, "sb-backup-log"));
    const accountFile = join(world.accountDir, "SavedVariables", "DuvuredErovo.lua");
    writeFileSync(accountFile, guideSavedVariables("changed"));
    await openBackup(page, zip);
    await plan(page);
    await untilUndosDrawn(page, () => untilChanged(page, "sb-restore-log", () => page.click("#sb-restore")));
    writeFileSync(accountFile, guideSavedVariables("changed again"));

    // The game starts after a plan that enabled the button: the backend refuses the restore.
    await plan(page);
    assert.equal(await page.isEnabled("#sb-restore"), true);
    stopGame = startGame();
    const args = { zip, mapping: argsOf("settings_restore_plan").at(-1).mapping, confirmed: true };
    const refusedRestore = await world.refusal("settings_restore", args);
    assert.equal(await untilChanged(page, "sb-restore-log", () => page.click("#sb-restore")), refusedRestore);

    // A plan now says so and keeps the button off.
    assert.equal(await plan(page), "World of Warcraft is running (Wow.exe). Restore waits until it is closed.");
    assert.equal(await page.isDisabled("#sb-restore"), true);

    const [undo] = (await world.call("settings_info")).undos;
    const refusedUndo = await world.refusal("settings_undo", { undoId: undo.id });
    assert.equal(
      await untilChanged(page, "sb-restore-log", () => page.click("#sb-undos button")),
      `Undo stopped: ${refusedUndo}`,
    );
    assert.equal(readFileSync(accountFile, "utf8"), guideSavedVariables("changed again"));
    assert.deepEqual((await world.call("settings_info")).undos.map((u) => u.undone), [false]);
  } finally {
    await stopGame?.();
    await page.close();
    await world.server.stop();
  }
});

test("a harvest copies the saved files, shows where they went and compares with the one before", async () => {
  const world = await startWorld();
  const { page, problems, argsOf } = await openPage(world);
  try {
    const folder = join(world.home, "Documents", "DuvuredErovo-harvest");
    await page.click('#tabs button[data-tab="harvest"]');
    await page.waitForFunction(() => document.getElementById("harvest-folder").textContent !== "");
    assert.equal(await textOf(page, "harvest-folder"), folder);
    await page.screenshot({ path: screenshotPath("harvest-empty.png"), fullPage: true });

    await page.check("#after-install");
    const first = (await untilChanged(page, "harvest-out", () => page.click("#harvest-go"))).split("\n");
    assert.deepEqual(argsOf("run_harvest"), [{ afterInstall: true }]);
    const [, count, dir] = /^(\d+) files copied to (.+)$/.exec(first[0]);
    assert.equal(dirname(dir), folder);
    assert.equal(Number(count), readdirSync(join(dir, "raw")).length);
    assert.ok(Number(count) >= 3, first[0]);
    assert.equal(first[1], join(dir, `harvest-${dir.slice(folder.length + 1)}.zip`));
    assert.ok(existsSync(first[1]));
    assert.equal(first[2], "");
    assert.equal(first.slice(3).join("\n"), readFileSync(join(dir, "summary.md"), "utf8"));
    await page.screenshot({ path: screenshotPath("harvest-after.png"), fullPage: true });

    await page.uncheck("#after-install");
    const second = (await untilChanged(page, "harvest-out", () => page.click("#harvest-go"))).split("\n");
    assert.deepEqual(argsOf("run_harvest").at(-1), { afterInstall: false });
    const [, , secondDir] = /^(\d+) files copied to (.+)$/.exec(second[0]);
    assert.notEqual(secondDir, dir);
    assert.equal(second.slice(3).join("\n"), readFileSync(join(secondDir, "summary.md"), "utf8"));
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
    await world.server.stop();
  }
});
