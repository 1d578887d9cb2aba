// The real window under a virtual display (run through xvfb-run): the shell, the page and the
// dispatcher together, and the program itself.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { buildDir, freshHome, processesUsing, removeWhenUnused } from "./harness.mjs";

const program = join(buildDir, "src/app/revodiz-urive-zizivar");

function run(file, env, timeoutMs) {
  return new Promise((done) => {
    const child = spawn(file, [], { env, stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (c) => (stdout += c));
    child.stderr.on("data", (c) => (stderr += c));
    const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
    child.on("exit", (code) => {
      clearTimeout(timer);
      done({ code, stdout, stderr });
    });
  });
}

// Books exported after the new one, and the names the window saves them under: the page turns
// "/", "\" and control characters into "_" (the engine would keep only what follows the last "/",
// lose a name holding a line break and end one at a NUL), the engine " * : < > ? | ~.
const exportedNames = [
  ["gold/ore", "ZozirBook-gold_ore.lua"],
  ['~a\\b "c": *d? <e> |f/', "ZozirBook-_a_b _c__ _d_ _e_ _f_.lua"],
  ["line\nbreak\u0000nul", "ZozirBook-line_break_nul.lua"],
];

test("the window loads the page, reaches the backend and refuses other pages", { skip: !process.env.DISPLAY }, async () => {
  const home = freshHome();
  try {
    // The user's download folder, named the XDG way, already holding an export of the same name.
    const downloads = join(home.home, "saved here");
    mkdirSync(downloads);
    mkdirSync(join(home.home, "config"));
    writeFileSync(join(home.home, "config/user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    writeFileSync(join(downloads, "ZozirBook-my-guide.lua"), "earlier export");
    const env = {
      ...home.env,
      XDG_CONFIG_HOME: join(home.home, "config"),
      ZVT_SMOKE_EXPORT_IDS: JSON.stringify(exportedNames.map(([id]) => id)),
    };
    const { code, stdout, stderr } = await run(join(buildDir, "tests/e2e/zvt-window-smoke"), env, 60_000);
    assert.equal(code, 0, stderr);
    const report = JSON.parse(stdout.trim().split("\n").at(-1));
    assert.equal(report.timed_out, undefined);
    assert.deepEqual(report.window, { title: "Tamsel's Zozir Manager", size: [1100, 760], icon: true });
    assert.deepEqual(report.shrunk, [860, 600], "the window refuses to shrink below its minimum");

    const page = report.page;
    assert.equal(page.href, "zvt://localhost/");
    assert.equal(page.title, "Tamsel's Zozir Manager");
    assert.equal(page.tabs, 6);
    assert.equal(page.shown, "tab-install");
    assert.equal(page.mver, "1.1.0", "the page's own get_state reached the backend");
    assert.equal(page.background, "rgb(21, 17, 12)");
    assert.equal(page.state.ok, true);
    assert.equal(JSON.parse(page.state.value).managerVersion, "1.1.0");
    assert.deepEqual(page.unknown, { ok: false, value: "Command no_such_command not found" });
    assert.deepEqual(page.forbidden, { ok: false, value: "events.emit not allowed" });
    assert.equal(page.opened, false, "no new windows");
    assert.equal(page.inlineRan, false, "the policy blocks inline scripts");
    assert.equal(page.violations, 1);
    assert.match(page.blob, /^blob:zvt:\/\/localhost\/[0-9a-f-]+$/);
    assert.equal(report.after_file_load, "zvt://localhost/", "a file: page is never loaded");

    assert.match(page.exported, /\nExported \(Lua 5\.1 syntax checked\)\.$/);
    assert.equal(report.download_error, undefined);
    const download = join(downloads, "ZozirBook-my-guide (2).lua");
    const named = exportedNames.map(([, name]) => name);
    assert.deepEqual(report.downloads.sort(), [download, ...named.map((name) => join(downloads, name))].sort());
    assert.deepEqual(readdirSync(downloads).sort(), ["ZozirBook-my-guide (2).lua", "ZozirBook-my-guide.lua", ...named].sort());
    assert.equal(readFileSync(join(downloads, "ZozirBook-my-guide.lua"), "utf8"), "earlier export");
    const saved = readFileSync(download, "utf8").split("\n");
    assert.equal(saved[0], '-- Tamsel\'s Zozir guide book "my-guide" (format 1). Made with Tamsel\'s Zozir Manager. Credit: Tamsel.');
    assert.equal(saved[1], "local _, ZV = ...");
    execFileSync("luac5.1", ["-p", download]);
    for (const text of page.exports) assert.match(text, /\nExported \(Lua 5\.1 syntax checked\)\.$/);

    assert.equal(page.harvestFolder, join(home.home, "Documents", "DuvuredErovo-harvest"));
    assert.equal(page.settingsFolder, join(home.home, "Documents", "DuvuredErovo-settings"));
    // No AddOns folder in this home: the harvest's refusal reaches its box as the backend's text.
    assert.equal(page.harvested, "AddOns folder not found. Choose it on the Install tab.");
  } finally {
    await home.remove();
  }
});

function windowGeometry(title) {
  let tree;
  try {
    tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  } catch {
    return null;
  }
  const line = tree.split("\n").find((l) => l.includes(`"${title}"`));
  const size = line?.match(/(\d+)x(\d+)\+/);
  return size ? [Number(size[1]), Number(size[2])] : null;
}

test("the program opens its window with its title and size", { skip: !process.env.DISPLAY }, async () => {
  const home = freshHome();
  const child = spawn(program, [], { env: home.env, stdio: "ignore" });
  try {
    let geometry = null;
    for (let i = 0; i < 100 && geometry === null && child.exitCode === null; i++) {
      await new Promise((done) => setTimeout(done, 100));
      geometry = windowGeometry("Tamsel's Zozir Manager");
    }
    assert.deepEqual(geometry, [1100, 760]);
  } finally {
    child.kill("SIGTERM");
    await new Promise((done) => (child.exitCode !== null ? done() : child.once("exit", done)));
    await home.remove();
  }
});

test("without a display the program stops with code 101", async () => {
  const home = freshHome();
  try {
    const env = { ...home.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const { code, stderr } = await run(program, env, 30_000);
    assert.equal(code, 101);
    assert.match(stderr, /^error while running Tamsel's Zozir Manager: .+/);
  } finally {
    await home.remove();
  }
});

// The web engine's helpers outlive the window by a moment and still write into its home: the
// home's removal waits for them, and ends one that outstays its time.
test("a home is removed only once no process writes into it", async () => {
  const cases = [
    ["a helper writing late", 'sleep 0.3; mkdir -p "$HOME/data/late"; echo late > "$HOME/data/late/file"', undefined],
    ["a helper that never ends", 'while :; do mkdir -p "$HOME/data"; : > "$HOME/data/$$"; sleep 0.05; done', 500],
  ];
  for (const [name, script, graceMs] of cases) {
    const home = freshHome();
    const helper = spawn("sh", ["-c", script], { env: home.env, stdio: "ignore" });
    const ended = new Promise((done) => helper.once("exit", done));
    try {
      await (graceMs === undefined ? home.remove() : removeWhenUnused(home.home, graceMs));
      await ended;
      assert.equal(existsSync(home.home), false, name);
      assert.deepEqual(processesUsing(home.home), [], name);
    } finally {
      helper.kill("SIGKILL");
      await ended;
    }
  }
});
