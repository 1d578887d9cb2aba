// The page in real Chromium, served by the test server with the real backend behind it.
import { test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";

import { serverAndChromium } from "./harness.mjs";

const world = serverAndChromium();

// A page that records the command calls it makes and the policy violations it meets.
async function openPage({ clock = false, route = null } = {}) {
  const page = await world.chromium.context.newPage();
  const calls = [];
  const problems = [];
  page.on("request", (r) => {
    const path = new URL(r.url()).pathname;
    if (path.startsWith("/ipc/")) calls.push(path.slice(5));
  });
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  page.on("pageerror", (e) => problems.push(String(e)));
  if (clock) await page.clock.install();
  if (route) await page.route(route.pattern, route.handler);
  const response = await page.goto(world.server.url + "/");
  return { page, calls, problems, response };
}

test("the page opens dark on its install tab with six tabs and the backend's version", async () => {
  const { page, problems, response } = await openPage();
  try {
    assert.equal(await page.title(), "Tamsel's Zozir Manager");
    await page.waitForFunction(() => document.getElementById("mver").textContent !== "");
    assert.equal(await page.textContent("#mver"), "1.1.0");
    assert.equal(
      await page.textContent("footer"),
      "Tamsel's Zozir Manager 1.1.0 \u00b7 by Tamsel",
    );
    const tabs = await page.$$eval("#tabs button", (bs) => bs.map((b) => [b.dataset.tab, b.textContent]));
    assert.deepEqual(tabs, [
      ["install", "Install & Update"],
      ["harvest", "Harvest & Logs"],
      ["settings", "Settings Backup"],
      ["features", "Features"],
      ["zozir", "Zozir Creator"],
      ["theme", "Theme Creator"],
    ]);
    assert.deepEqual(await page.$$eval(".on", (es) => es.map((e) => e.id || e.dataset.tab)), ["install", "tab-install"]);
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(21, 17, 12)");
    assert.equal(await page.isVisible("#consent"), false);

    const policy = response.headers()["content-security-policy"];
    assert.match(policy, /script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='/);
    assert.match(policy, new RegExp(`connect-src zvt-ipc: ${world.server.url.replaceAll(".", "\\.")}$`));
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
  }
});

test("tab switching shows exactly the pressed tab, also when pressed twice", async () => {
  const { page } = await openPage();
  try {
    for (const key of ["theme", "harvest", "harvest", "settings", "features", "zozir", "install"]) {
      await page.click(`#tabs button[data-tab="${key}"]`);
      const on = await page.$$eval(".on", (es) => es.map((e) => e.id || e.dataset.tab));
      assert.deepEqual(on, [key, `tab-${key}`], key);
      assert.equal(await page.isVisible(`#tab-${key}`), true, key);
    }
    await page.click('#tabs button[data-tab="theme"]');
    assert.equal(
      await page.textContent("#tab-theme .card"),
      "\nTheme Creator\nComing after the Zozir Creator. Nothing here yet.\n",
    );
  } finally {
    await page.close();
  }
});

test("a failed get_state at start shows its text in the game folder hint and the page stays usable", async () => {
  const { page } = await openPage({
    route: {
      pattern: "**/ipc/get_state",
      handler: (r) => r.fulfill({ status: 400, contentType: "text/plain", body: "settings could not be read" }),
    },
  });
  try {
    await page.waitForFunction(() => document.getElementById("addons-hint").textContent !== "");
    assert.equal(await page.textContent("#addons-hint"), "settings could not be read");
    assert.equal(await page.textContent("#mver"), "");
    await page.click('#tabs button[data-tab="features"]');
    assert.equal(await page.isVisible("#tab-features"), true);
  } finally {
    await page.close();
  }
});

test("with auto-update off the six-hour timer calls get_state and nothing else", async () => {
  const { page, calls } = await openPage({ clock: true });
  try {
    await page.waitForFunction(() => document.getElementById("mver").textContent !== "");
    const atStart = calls.length;
    assert.equal(calls.filter((c) => c === "get_state").length, 1);

    await page.clock.runFor(refreshHours(6) - 1000);
    assert.deepEqual(calls.slice(atStart), []);
    await page.clock.runFor(1000);
    await page.waitForTimeout(300);
    assert.deepEqual(calls.slice(atStart), ["get_state"]);
    await page.clock.runFor(refreshHours(12));
    await page.waitForTimeout(300);
    assert.deepEqual(calls.slice(atStart), ["get_state", "get_state", "get_state"]);
  } finally {
    await page.close();
  }
});

function refreshHours(n) {
  return n * 60 * 60 * 1000;
}

test("a log box is hidden until text is written into it", async () => {
  const { page } = await openPage();
  try {
    const shown = await page.evaluate(async () => {
      const { appendLog, setText } = await import("/assets/app.js");
      const box = document.createElement("pre");
      box.className = "log";
      box.id = "probe-log";
      document.querySelector("main").append(box);
      const visible = () => getComputedStyle(box).display !== "none";
      const steps = [visible()];
      appendLog("probe-log", "first");
      steps.push(visible(), box.textContent);
      appendLog("probe-log", "second");
      steps.push(box.textContent);
      setText("probe-log", "");
      steps.push(visible());
      return steps;
    });
    assert.deepEqual(shown, [false, true, "first", "first\nsecond", false]);
  } finally {
    await page.close();
  }
});

test("the policy refuses connections to anything but the page's own origin", async () => {
  const { page } = await openPage();
  try {
    const blocked = await page.evaluate(async () => {
      const seen = [];
      document.addEventListener("securitypolicyviolation", (e) => seen.push([e.effectiveDirective, e.blockedURI]));
      await fetch("http://127.0.0.2:9/ipc/get_state", { method: "POST" }).catch(() => {});
      await new Promise((done) => setTimeout(done, 200));
      return seen;
    });
    assert.deepEqual(blocked, [["connect-src", "http://127.0.0.2:9/ipc/get_state"]]);
  } finally {
    await page.close();
  }
});

function rawRequest(method, path, headers) {
  const { hostname, port } = new URL(world.server.url);
  return new Promise((done, fail) => {
    const req = http.request({ hostname, port, method, path, headers }, (res) => {
      let body = "";
      res.on("data", (c) => (body += c));
      res.on("end", () => done({ status: res.statusCode, body }));
    });
    req.on("error", fail);
    req.end(method === "POST" ? "{}" : undefined);
  });
}

test("the test server answers only its own host and origin", async () => {
  const host = new URL(world.server.url).host;
  const cases = [
    ["own page", "GET", "/", { Host: host }, 200],
    ["own call", "POST", "/ipc/get_state", { Host: host, Origin: world.server.url }, 200],
    ["unknown command", "POST", "/ipc/no_such", { Host: host, Origin: world.server.url }, 400],
    ["other host name", "GET", "/", { Host: `rebound.example:${new URL(world.server.url).port}` }, 403],
    ["other origin", "POST", "/ipc/get_state", { Host: host, Origin: "http://evil.example" }, 403],
    ["null origin", "POST", "/ipc/get_state", { Host: host, Origin: "null" }, 403],
  ];
  for (const [name, method, path, headers, status] of cases) {
    const res = await rawRequest(method, path, headers);
    assert.equal(res.status, status, name);
    if (name === "unknown command") assert.equal(res.body, "Command no_such not found");
  }
});
