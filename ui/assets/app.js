// Tamsel's Zozir Manager: the page script. Pure functions come first and are exported so that
// node's test runner can check them; the DOM part at the bottom runs only inside a document.

// ---------------------------------------------------------------------------------------------
// Constants and page-wide state

export const consentVersion = 1;
export const refreshInterval = 360 * 60 * 1000;

// Everything the page knows of the program; lost when the window closes.
export const pageState = {
  lastState: null,
  lastCheck: null,
  updateRunning: false,
  packJobRunning: false,
};

// ---------------------------------------------------------------------------------------------
// Text helpers

// For backend texts put into markup the page builds. ">" and "'" need no escape there: the page
// only ever writes such texts into element content and double-quoted attributes.
export function escapeHtml(text) {
  return String(text).replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll('"', "&quot;");
}

// A log's text after one more line; an empty log gets no leading line feed.
export function joinedLog(oldText, text) {
  return oldText === "" ? String(text) : `${oldText}\n${text}`;
}

// A failed call yields the backend's sentence; anything else that went wrong is made a text too.
export function errorText(failure) {
  if (typeof failure === "string") return failure;
  if (failure && typeof failure.message === "string") return failure.message;
  return String(failure);
}

// ---------------------------------------------------------------------------------------------
// Backend bridge

// The window's channel: a script message handler whose reply is { ok, value }, with the result
// as JSON text (objects crossing the channel lose their key order and big integers). The shell
// delivers events by calling `deliver` with the payload as JSON text.
export function windowTransport(handler) {
  const subscribers = new Map();
  async function invoke(cmd, args) {
    let reply;
    try {
      reply = await handler.postMessage({ cmd, args: JSON.stringify(args ?? {}) });
    } catch (failure) {
      throw errorText(failure);
    }
    if (reply && reply.ok === true) return JSON.parse(reply.value);
    throw reply && typeof reply.value === "string" ? reply.value : errorText(reply);
  }
  async function listen(event, fn) {
    if (!subscribers.has(event)) {
      subscribers.set(event, new Set());
      await invoke("events.listen", { event });
    }
    subscribers.get(event).add(fn);
    return () => subscribers.get(event).delete(fn);
  }
  function deliver(event, payloadJson) {
    const fns = subscribers.get(event);
    if (!fns || fns.size === 0) return;
    const payload = JSON.parse(payloadJson);
    for (const fn of fns) fn(payload);
  }
  return { kind: "window", invoke, listen, deliver };
}

// The test server's channel: POST /ipc/<command> answers 200 with the JSON result or 400 with
// the error text; events arrive as server-sent events from /events.
export function httpTransport(fetchFn, openEvents) {
  let source = null;
  async function invoke(cmd, args) {
    let response;
    try {
      response = await fetchFn(`/ipc/${encodeURIComponent(cmd)}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(args ?? {}),
      });
    } catch (failure) {
      throw errorText(failure);
    }
    const body = await response.text();
    if (response.ok) return JSON.parse(body);
    throw body;
  }
  async function listen(event, fn) {
    if (source === null) source = openEvents("/events");
    const handler = (message) => fn(JSON.parse(message.data));
    source.addEventListener(event, handler);
    return () => source.removeEventListener(event, handler);
  }
  return { kind: "http", invoke, listen };
}

// Chosen once at load: inside the window the shell's handler exists; anywhere else the page was
// served by the test server.
export function chooseTransport(win) {
  const handler = win.webkit?.messageHandlers?.zvt;
  if (handler) return windowTransport(handler);
  return httpTransport(win.fetch.bind(win), (url) => new win.EventSource(url));
}

export function makeBackendApi(invoke, listen) {
  return {
    state: () => invoke("get_state", {}),
    setAddons: (path) => invoke("set_addons_path", { path }),
    setOptions: (options) => invoke("set_options", options),
    checkLatest: () => invoke("check_latest", {}),
    update: (share, consentTextVersion) => invoke("run_update", { share, consentTextVersion }),
    preview: () => invoke("learn_preview", {}),
    rollback: (id) => invoke("rollback", { id }),
    harvest: (afterInstall) => invoke("run_harvest", { afterInstall }),
    harvestFolder: () => invoke("harvest_folder", {}),
    updatePack: (id) => invoke("run_pack_update", { id }),
    verifyPack: (id) => invoke("verify_pack", { id }),
    onPackProgress: (handler) => listen("pack-progress", handler),
    luaCheck: (source) => invoke("lua_check", { source }),
  };
}

// Every `period` milliseconds from now: one refresh cycle; its failures show nothing.
export function startRefreshTimer(cycle, setIntervalFn = setInterval, period = refreshInterval) {
  return setIntervalFn(() => {
    cycle().catch(() => {});
  }, period);
}

// ---------------------------------------------------------------------------------------------
// Page frame (runs only inside a document)

let backendApi = null;
let invoke = null;

function element(id) {
  return document.getElementById(id);
}

export function setText(id, text) {
  element(id).textContent = text;
}

export function appendLog(id, text) {
  const box = element(id);
  box.textContent = joinedLog(box.textContent, text);
}

function showTab(key) {
  for (const node of document.querySelectorAll("#tabs button, main section.tab")) node.classList.remove("on");
  document.querySelector(`#tabs button[data-tab="${key}"]`).classList.add("on");
  element(`tab-${key}`).classList.add("on");
}

function wireTabs() {
  for (const button of document.querySelectorAll("#tabs button")) {
    button.addEventListener("click", () => showTab(button.dataset.tab));
  }
}

// The Install & Update tab rewrites its pack log from these events.
function onPackProgress() {}

export async function refreshState() {
  pageState.lastState = await backendApi.state();
  setText("mver", pageState.lastState.managerVersion);
}

// Returns at once unless the user turned auto-update on; the checks and installs of the pass
// belong to the Install & Update tab.
export async function autoUpdatePass() {
  const state = pageState.lastState;
  if (state === null || state.settings?.autoUpdate !== true || pageState.updateRunning) return;
}

async function refreshCycle() {
  await refreshState();
  await autoUpdatePass();
}

function start() {
  const transport = chooseTransport(window);
  if (transport.kind === "window") {
    Object.defineProperty(window, "__zvtDeliver", { value: transport.deliver });
  }
  invoke = transport.invoke;
  backendApi = makeBackendApi(invoke, transport.listen);

  // 1. The Settings Backup tab's handlers and its reload on every press of its button.
  // 2. Tab switching.
  wireTabs();
  // 3. Map-art progress; the page works without it.
  backendApi.onPackProgress(onPackProgress).catch(() => {});
  // 4. The Install & Update tab's handlers and the consent dialog's texts.
  // 5. The harvest folder (not awaited) and the harvest button.
  // 6. The Features tab's table and its first preview.
  // 7. The Zozir Creator's first book and its handlers.
  // 8. State and the auto-update pass; a failure stands in the Game folder card's hint.
  refreshCycle().catch((failure) => setText("addons-hint", errorText(failure)));
  // 9. Every six hours from now, silently.
  startRefreshTimer(refreshCycle);
}

if (typeof document !== "undefined") start();
