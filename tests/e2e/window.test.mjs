// The real window under a virtual display (run through xvfb-run): the shell, the page and the
// dispatcher together, and the program itself.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { buildDir, freshHome } from "./harness.mjs";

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

test("the window loads the page, reaches the backend and refuses other pages", { skip: !process.env.DISPLAY }, async () => {
  const home = freshHome();
  try {
    // The user's download folder, named the XDG way, already holding an export of the same name.
    const downloads = join(home.home, "saved here");
    mkdirSync(downloads);
    mkdirSync(join(home.home, "config"));
    writeFileSync(join(home.home, "config/user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    writeFileSync(join(downloads, "ZozirBook-my-guide.lua"), "earlier export");
    const env = { ...home.env, XDG_CONFIG_HOME: join(home.home, "config") };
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
    assert.equal(report.download, join(downloads, "ZozirBook-my-guide (2).lua"));
    assert.deepEqual(readdirSync(downloads).sort(), ["ZozirBook-my-guide (2).lua", "ZozirBook-my-guide.lua"]);
    assert.equal(readFileSync(join(downloads, "ZozirBook-my-guide.lua"), "utf8"), "earlier export");
    const saved = readFileSync(report.download, "utf8").split("\n");
    assert.equal(saved[0], '-- Tamsel\'s Zozir guide book "my-guide" (format 1). Made with Tamsel\'s Zozir Manager. Credit: Tamsel.');
    assert.equal(saved[1], "local _, ZV = ...");
    execFileSync("luac5.1", ["-p", report.download]);
  } finally {
    home.remove();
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
    home.remove();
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
    home.remove();
  }
});
