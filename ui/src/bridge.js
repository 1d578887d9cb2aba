// The backend bridge: the transport chosen once at load and `backendApi` over its invoke call.
import { errorText } from "./text.js";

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
    // A reinstall installs the pack again even when it looks current; an ordinary job sends no such key.
    updatePack: (id, reinstall = false) => invoke("run_pack_update", reinstall ? { id, reinstall: true } : { id }),
    verifyPack: (id) => invoke("verify_pack", { id }),
    onPackProgress: (handler) => listen("pack-progress", handler),
    luaCheck: (source) => invoke("lua_check", { source }),
  };
}

// Set once by `connectBackend` at start-up; the Settings Backup tab calls its commands through
// `invoke` directly, every other call goes through `backendApi`.
export let backendApi = null;
export let invoke = null;

export function connectBackend(win) {
  const transport = chooseTransport(win);
  if (transport.kind === "window") {
    Object.defineProperty(win, "__zvtDeliver", { value: transport.deliver });
  }
  invoke = transport.invoke;
  backendApi = makeBackendApi(invoke, transport.listen);
}
