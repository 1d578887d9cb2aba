// The page script's pure functions, under node's test runner.
import { test, mock } from "node:test";
import assert from "node:assert/strict";

import { escapeHtml, joinedLog, errorText } from "../../ui/src/text.js";
import { makeBackendApi, windowTransport, httpTransport, chooseTransport } from "../../ui/src/bridge.js";
import { startRefreshTimer, refreshInterval } from "../../ui/src/frame.js";

test("escapeHtml escapes &, < and the double quote only", () => {
  const cases = [
    ["plain", "plain"],
    [`a&b<c>d"e'f`, "a&amp;b&lt;c>d&quot;e'f"],
    ["&lt;", "&amp;lt;"],
    ["", ""],
    [42, "42"],
  ];
  for (const [input, output] of cases) assert.equal(escapeHtml(input), output, String(input));
});

test("joinedLog adds no leading line feed to an empty log", () => {
  assert.equal(joinedLog("", "first"), "first");
  assert.equal(joinedLog("first", "second"), "first\nsecond");
  assert.equal(joinedLog("first", ""), "first\n");
});

test("errorText keeps backend sentences and turns other failures into text", () => {
  assert.equal(errorText("an update is already running"), "an update is already running");
  assert.equal(errorText(new TypeError("Failed to fetch")), "Failed to fetch");
  assert.equal(errorText(undefined), "undefined");
});

test("backendApi sends each command its exact argument object", async () => {
  const calls = [];
  const api = makeBackendApi(
    async (cmd, args) => calls.push([cmd, args]),
    async (event) => calls.push(["listen", event]),
  );
  const options = { learnShare: true, consentTextVersion: 1 };
  const cases = [
    [() => api.state(), ["get_state", {}]],
    [() => api.setAddons("  C:\\Games\\AddOns "), ["set_addons_path", { path: "  C:\\Games\\AddOns " }]],
    [() => api.setOptions(options), ["set_options", options]],
    [() => api.checkLatest(), ["check_latest", {}]],
    [() => api.update(null, null), ["run_update", { share: null, consentTextVersion: null }]],
    [() => api.update(false, 1), ["run_update", { share: false, consentTextVersion: 1 }]],
    [() => api.preview(), ["learn_preview", {}]],
    [() => api.rollback("20260101-101010"), ["rollback", { id: "20260101-101010" }]],
    [() => api.harvest(true), ["run_harvest", { afterInstall: true }]],
    [() => api.harvestFolder(), ["harvest_folder", {}]],
    [() => api.updatePack("maps"), ["run_pack_update", { id: "maps" }]],
    [() => api.updatePack("maps", false), ["run_pack_update", { id: "maps" }]],
    [() => api.updatePack("maps", true), ["run_pack_update", { id: "maps", reinstall: true }]],
    [() => api.verifyPack("maps"), ["verify_pack", { id: "maps" }]],
    [() => api.onPackProgress(() => {}), ["listen", "pack-progress"]],
    [() => api.luaCheck("return 1"), ["lua_check", { source: "return 1" }]],
  ];
  for (const [call, expected] of cases) {
    calls.length = 0;
    await call();
    assert.deepEqual(calls, [expected]);
  }
  // The options object goes through as it is, not a copy.
  assert.equal(await makeBackendApi(async (cmd, args) => args).setOptions(options), options);
});

function fakeHandler(reply) {
  const sent = [];
  return {
    sent,
    postMessage: async (message) => {
      sent.push(message);
      return typeof reply === "function" ? reply(message) : reply;
    },
  };
}

test("window channel: JSON text both ways, rejections as plain strings", async () => {
  const ok = fakeHandler({ ok: true, value: '{"zeta":1,"alpha":{"b":2,"a":3}}' });
  const result = await windowTransport(ok).invoke("get_state", { path: "x" });
  assert.deepEqual(Object.keys(result), ["zeta", "alpha"]);
  assert.deepEqual(Object.keys(result.alpha), ["b", "a"]);
  assert.deepEqual(ok.sent, [{ cmd: "get_state", args: '{"path":"x"}' }]);

  const failures = [
    ["backend error", { ok: false, value: "an update is already running" }, "an update is already running"],
    ["channel failure", () => Promise.reject(new Error("handler gone")), "handler gone"],
  ];
  for (const [name, reply, text] of failures) {
    await assert.rejects(windowTransport(fakeHandler(reply)).invoke("rollback", {}), (thrown) => {
      assert.equal(thrown, text, name);
      return true;
    });
  }
});

test("window channel: one subscription per event, payloads to every subscriber", async () => {
  const handler = fakeHandler({ ok: true, value: "null" });
  const transport = windowTransport(handler);
  const seen = [];
  const stop = await transport.listen("pack-progress", (p) => seen.push(["first", p]));
  await transport.listen("pack-progress", (p) => seen.push(["second", p]));
  assert.deepEqual(handler.sent, [{ cmd: "events.listen", args: '{"event":"pack-progress"}' }]);

  transport.deliver("pack-progress", '{"id":"maps","phase":"download","done":1,"total":2}');
  transport.deliver("other-event", "{}");
  stop();
  transport.deliver("pack-progress", '{"phase":"install","done":0,"total":0}');
  assert.deepEqual(seen, [
    ["first", { id: "maps", phase: "download", done: 1, total: 2 }],
    ["second", { id: "maps", phase: "download", done: 1, total: 2 }],
    ["second", { phase: "install", done: 0, total: 0 }],
  ]);
});

test("http channel: 200 is the result, anything else rejects with the body text", async () => {
  const requests = [];
  const fetchFn = async (url, init) => {
    requests.push([url, init.method, init.body]);
    if (url.endsWith("/fails")) return { ok: false, text: async () => "Command fails not found" };
    if (url.endsWith("/down")) throw new TypeError("Failed to fetch");
    return { ok: true, text: async () => '{"b":1,"a":2}' };
  };
  const transport = httpTransport(fetchFn, () => null);
  assert.deepEqual(Object.keys(await transport.invoke("get_state")), ["b", "a"]);
  assert.deepEqual(requests[0], ["/ipc/get_state", "POST", "{}"]);
  await assert.rejects(transport.invoke("fails", { a: 1 }), (t) => t === "Command fails not found");
  await assert.rejects(transport.invoke("down", {}), (t) => t === "Failed to fetch");
  await transport.invoke("a/b", {});
  assert.equal(requests.at(-1)[0], "/ipc/a%2Fb");
});

test("http channel: events come from one /events stream", async () => {
  const opened = [];
  const listeners = new Map();
  const source = {
    addEventListener: (name, fn) => listeners.set(name, fn),
    removeEventListener: (name) => listeners.delete(name),
  };
  const transport = httpTransport(async () => null, (url) => (opened.push(url), source));
  const seen = [];
  const stop = await transport.listen("pack-progress", (p) => seen.push(p));
  await transport.listen("other", () => {});
  assert.deepEqual(opened, ["/events"]);
  listeners.get("pack-progress")({ data: '{"done":5}' });
  assert.deepEqual(seen, [{ done: 5 }]);
  stop();
  assert.equal(listeners.has("pack-progress"), false);
});

test("the transport is the window's handler when there is one", () => {
  const handler = { postMessage: async () => ({ ok: true, value: "null" }) };
  assert.equal(chooseTransport({ webkit: { messageHandlers: { zvt: handler } } }).kind, "window");
  const browser = { fetch: async () => null, EventSource: class {} };
  assert.equal(chooseTransport(browser).kind, "http");
  assert.equal(chooseTransport({ ...browser, webkit: { messageHandlers: {} } }).kind, "http");
});

test("the refresh timer fires every six hours and swallows failures", () => {
  mock.timers.enable({ apis: ["setInterval"] });
  try {
    let runs = 0;
    startRefreshTimer(async () => {
      runs += 1;
      throw "get_state failed";
    });
    mock.timers.tick(refreshInterval - 1);
    assert.equal(runs, 0);
    mock.timers.tick(1);
    assert.equal(runs, 1);
    mock.timers.tick(refreshInterval * 2);
    assert.equal(runs, 3);
    assert.equal(refreshInterval, 21_600_000);
  } finally {
    mock.timers.reset();
  }
});
