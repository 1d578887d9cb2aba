// Shared pieces of the page's browser tests: the test server on a fresh home, and Chromium.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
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

// A home of its own for every run, so the backend never sees the real user's files.
export function freshHome() {
  const home = mkdtempSync(join(tmpdir(), "zvt-page-"));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), WINEPREFIX: join(home, "wine") };
  delete env.OneDrive;
  delete env.OneDriveConsumer;
  return { home, env, remove: () => rmSync(home, { recursive: true, force: true }) };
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
      home.remove();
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
      rmSync(profile, { recursive: true, force: true });
    },
  };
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
