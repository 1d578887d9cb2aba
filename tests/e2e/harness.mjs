// Shared pieces of the page's browser tests: the test server on a fresh home, and Chromium.
import { spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

export const buildDir = resolve(process.env.ZVT_BUILD_DIR ?? "build");

// Where the suites leave their screenshots of the page; made on first use.
export function screenshotPath(name) {
  const folder = join(buildDir, "screenshots");
  mkdirSync(folder, { recursive: true });
  return join(folder, name);
}

const pause = (ms) => new Promise((done) => setTimeout(done, ms));

// What `read` yields, or `fallback` when it throws: a process may end, or belong to another user,
// while it is looked at.
function attempt(read, fallback) {
  try {
    return read();
  } catch {
    return fallback;
  }
}

// Whether the process whose /proc folder is `proc` may still write into `folder`: it runs in it,
// holds a file in it, or names it in its command line or environment (as every helper a program
// starts inherits its HOME). A zombie writes nothing, and in a container may never be reaped.
function usesFolder(proc, folder) {
  const inside = (path) => path === folder || path.startsWith(`${folder}/`);
  const names = (entry) => entry.endsWith(folder) || entry.includes(`${folder}/`);
  const stat = attempt(() => readFileSync(`${proc}/stat`, "utf8"), "");
  if (stat === "" || stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z")) return false;
  if (inside(attempt(() => readlinkSync(`${proc}/cwd`), ""))) return true;
  for (const list of ["cmdline", "environ"]) {
    if (attempt(() => readFileSync(`${proc}/${list}`, "utf8"), "").split("\0").some(names)) return true;
  }
  const files = attempt(() => readdirSync(`${proc}/fd`), []);
  return files.some((fd) => inside(attempt(() => readlinkSync(`${proc}/fd/${fd}`), "")));
}

// The ids of the processes, this one aside, that may still write into `folder`.
export function processesUsing(folder) {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name) && Number(name) !== process.pid)
    .filter((pid) => usesFolder(`/proc/${pid}`, folder))
    .map(Number);
}

// Removes a folder that the programs a test started may still write into: a program's helpers
// (the web engine's, Chromium's) outlive it by a moment. Waits until none of them is left, ends
// those still there after `graceMs`, and retries the removal should a last write land meanwhile.
export async function removeWhenUnused(folder, graceMs = 15_000) {
  const until = Date.now() + graceMs;
  while (processesUsing(folder).length > 0 && Date.now() < until) await pause(50);
  for (const pid of processesUsing(folder)) attempt(() => process.kill(pid, "SIGKILL"));
  for (let i = 0; i < 100 && processesUsing(folder).length > 0; i++) await pause(50);
  rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

// A home of its own for every run, so the backend never sees the real user's files. Its removal
// waits for every process that runs with it as home.
export function freshHome() {
  const home = mkdtempSync(join(tmpdir(), "zvt-page-"));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), WINEPREFIX: join(home, "wine") };
  delete env.OneDrive;
  delete env.OneDriveConsumer;
  return { home, env, remove: () => removeWhenUnused(home) };
}

export async function startTestServer(extraArgs = []) {
  const home = freshHome();
  const child = spawn(join(buildDir, "tests/e2e/zvt-testserver"), ["--port", "0", ...extraArgs], {
    env: home.env,
    stdio: ["ignore", "pipe", "inherit"],
  });
  const lines = createInterface({ input: child.stdout });
  const url = await new Promise((done, fail) => {
    lines.once("line", done);
    child.once("exit", (code) => fail(new Error(`zvt-testserver ended with ${code}`)));
  });
  return {
    url,
    home,
    stop: async () => {
      child.kill("SIGTERM");
      await new Promise((done) => (child.exitCode !== null ? done() : child.once("exit", done)));
      await home.remove();
    },
  };
}

// Debian's Chromium with a fresh profile folder.
export async function launchChromium() {
  const profile = mkdtempSync(join(tmpdir(), "zvt-chromium-"));
  // A persistent context is how the launcher takes a profile folder of our choosing.
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.ZVT_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    // The page orders feature keys by the engine's default locale: one locale for every run.
    locale: "en-US",
    acceptDownloads: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--lang=en-US",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    context,
    close: async () => {
      await context.close();
      await removeWhenUnused(profile);
    },
  };
}

// A process the game check sees as the game: a copy of sleep named Wow.exe. Yields the function
// that ends it; calling that again does nothing more.
export function startGame() {
  const dir = mkdtempSync(join(tmpdir(), "zvt-game-"));
  const exe = join(dir, "Wow.exe");
  copyFileSync("/bin/sleep", exe);
  const child = spawn(exe, ["300"], { argv0: "Wow.exe", stdio: "ignore" });
  return async () => {
    child.kill("SIGKILL");
    await new Promise((done) => (child.exitCode !== null || child.signalCode !== null ? done() : child.once("exit", done)));
    rmSync(dir, { recursive: true, force: true });
  };
}

// Calls a command of the test server's backend directly, as the page's bridge would; a refusal
// becomes an Error holding the backend's text.
export function backendCaller(url) {
  return async (cmd, args = {}) => {
    const response = await fetch(`${url}/ipc/${cmd}`, { method: "POST", body: JSON.stringify(args) });
    const text = await response.text();
    if (!response.ok) throw new Error(text);
    return JSON.parse(text);
  };
}

// Every command call the page makes from now on, as { cmd, args }.
export function recordCalls(page) {
  const calls = [];
  page.on("request", (r) => {
    const path = new URL(r.url()).pathname;
    if (path.startsWith("/ipc/")) calls.push({ cmd: path.slice(5), args: JSON.parse(r.postData() || "{}") });
  });
  return calls;
}

export function textOf(page, id) {
  return page.evaluate((i) => document.getElementById(i).textContent, id);
}

// One test server and one Chromium for a whole suite: `world.server` and `world.chromium` are
// there from the suite's first test on and stopped after its last.
export function serverAndChromium() {
  const world = { server: null, chromium: null };
  before(async () => {
    world.server = await startTestServer();
    world.chromium = await launchChromium();
  });
  after(async () => {
    await world.chromium?.close();
    await world.server?.stop();
  });
  return world;
}
