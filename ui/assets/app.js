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
// Install & Update tab: texts and markup (pure)

// The consent dialog's texts: consent text version 1. Changing a word means a new version.
export const consentTitle = "Help improve the guide? (optional, off unless you turn it on)";
export const consentPoints = [
  "This absolutely does NOT collect any user data.",
  "It never sends: your account name, your Battle.net account or BattleTag, character names, realm, guild, chat, gold, levels or progress, IP-linked IDs, or any other personal info.",
  "Only anonymous world facts are sent: where NPCs, quest givers and objects are (map and coordinates), quest texts and objectives, what vendors sell, what creatures drop, and item names.",
  "Your own character, realm and account names are removed from every text on this PC before anything is sent; they never leave this computer.",
  "It is sent only while the Manager updates the guide (a manual update or auto-update). Nothing is ever sent at any other time, and nothing runs in the background.",
  "The upload carries a random install number made on this PC, so the same fact from many players can be counted. It is not linked to you, your account or your IP.",
  'You can see exactly what would be sent with "Preview what would be sent", and change your mind at any time.',
];
export const shareLabel = "Share anonymous world facts during updates";

// Whole megabytes, halves upward.
export function formatMb(bytes) {
  return `${Math.floor(Number(bytes) / 1048576 + 0.5)} MB`;
}

export function packStatusText(pack) {
  const mb = formatMb(pack.size);
  switch (pack.state?.state) {
    case "NotInstalled":
      return `Not installed. ${pack.version} is ready (${mb} download).`;
    case "Current":
      return `${pack.version} is installed and up to date.`;
    case "Outdated":
      return `Installed: ${pack.state.detail?.installed}. Latest: ${pack.version} (${mb} download).`;
    case "Damaged":
      return `${pack.version} is installed but something is off (${pack.state.detail?.reason}). Reinstall to repair it.`;
    default:
      return "";
  }
}

// The action button by state alone; whether the program installed the pack does not matter.
export function packActionButton(pack) {
  switch (pack.state?.state) {
    case "NotInstalled":
      return { text: `Install ${pack.name}`, disabled: false };
    case "Current":
      return { text: "Up to date", disabled: true };
    case "Outdated":
      return { text: `Update to ${pack.version}`, disabled: false };
    default:
      return { text: "Reinstall", disabled: false };
  }
}

// What the automatic pass may touch: only packs this program installed that need work.
export function packsNeedingWork(packs) {
  return (packs ?? []).filter(
    (p) => p.managed === true && (p.state?.state === "Outdated" || p.state?.state === "Damaged"),
  );
}

// The map-art container's markup. Names, versions and reasons come from the website and the disk.
export function packsHtml(check, jobRunning, gameRunning) {
  const packs = check?.packs ?? [];
  if (packs.length === 0) {
    const text = check ? "No map art is published yet." : "Check for updates to see the map art.";
    return `<p class="hint">${text}</p>`;
  }
  return packs
    .map((pack) => {
      const action = packActionButton(pack);
      const id = escapeHtml(pack.id);
      const actionOff = action.disabled || jobRunning || gameRunning;
      const verifyOff = pack.state?.state === "NotInstalled" || pack.managed !== true || jobRunning;
      return (
        `<div class="pack"><b>${escapeHtml(pack.name)}</b> ${escapeHtml(packStatusText(pack))}</div>` +
        `<div class="row"><button class="primary" data-pack="${id}"${actionOff ? " disabled" : ""}>` +
        `${escapeHtml(action.text)}</button>` +
        `<button data-verify="${id}"${verifyOff ? " disabled" : ""}>Verify files</button></div>`
      );
    })
    .join("");
}

// The pack log after one "pack-progress" event.
export function packLogAfterProgress(oldText, progress) {
  if (progress?.phase === "download") {
    const percent = Math.floor((progress.done * 100) / Math.max(progress.total, 1));
    return `Downloading… ${formatMb(progress.done)} of ${formatMb(progress.total)} (${percent}%)`;
  }
  if (progress?.phase === "install") return joinedLog(oldText, "Download verified. Unpacking and checking every file…");
  return oldText;
}

// What a finished pack job adds to the pack log.
export function packJobText(result) {
  const lines = [...result.report.steps];
  if (result.skipped !== true) {
    lines.push(
      `Installed ${result.report.version}. The game picks the new art up the next time it starts ` +
        "(a /reload is not enough). The Manager never touches the running game.",
    );
  }
  return lines.join("\n");
}

// At most this many problems are listed; the count covers them all.
export const shownProblems = 50;

export function verifyReportText(result) {
  const problems = result.problems ?? [];
  if (problems.length === 0) return `All ${result.files} files match what was installed (${result.version}).`;
  return [`${problems.length} problem(s):`, ...problems.slice(0, shownProblems), "Use Reinstall to repair."].join("\n");
}

export function learnLine(learn) {
  if (learn === "NotOptedIn") return "World facts: not shared.";
  if (learn === "NothingToSend") return "World facts: nothing new to share.";
  if (learn && typeof learn === "object" && learn.Sent) return `World facts: shared (${learn.Sent.bytes} bytes).`;
  // A value of no known form still names itself rather than reading "undefined".
  const reason = learn && typeof learn === "object" && "Failed" in learn ? learn.Failed : JSON.stringify(learn);
  return `World facts: not shared (${reason}).`;
}

// What a finished guide update adds to the update log.
export function updateResultText(result) {
  return [...result.report.steps, `Installed ${result.report.version}.`, learnLine(result.learn)].join("\n");
}

// Only a manual update asks, and only while no answer to this consent text is stored.
export function needsConsent(settings, manual) {
  if (!manual) return false;
  return settings?.learnShare === null || settings?.learnShare === undefined || settings?.consentTextVersion !== consentVersion;
}

export function updateButtonEnabled(check, state, updateRunning) {
  return check?.newer === true && state?.game?.running !== true && !updateRunning;
}

export function latestText(check) {
  const m = check.manifest;
  return `${m.version} (${m.date})${check.newer === true ? " — newer than installed" : " — you are up to date"}`;
}

export function shareStateText(learnShare) {
  if (learnShare === true) return "On: anonymous world facts are sent during updates only.";
  if (learnShare === false) return "Off: nothing is sent.";
  return "Not asked yet. You will be asked once, at your first update. Off until then.";
}

export function gameLine(game) {
  if (game?.running === true) {
    return {
      text: `World of Warcraft is running (${(game.names ?? []).join(", ")}). Installing and rollback wait until it is closed. The Manager never closes it.`,
      className: "bad",
    };
  }
  return { text: "World of Warcraft is not running.", className: "ok" };
}

export function addonsFieldText(state) {
  return state.addons ?? state.settings?.addonsPath ?? state.defaultAddons;
}

export function addonsHintText(state) {
  return state.addons != null ? "Found." : `Not found. The usual place is ${state.defaultAddons}`;
}

// The backups table's markup, newest first as the backend lists them.
export function backupsHtml(backups, gameRunning) {
  if (!backups || backups.length === 0) return "<tr><td>No backups yet.</td></tr>";
  const head = "<tr><th>Backup</th><th>Version</th><th></th><th></th></tr>";
  const rows = backups.map((b) => {
    const id = escapeHtml(b.id);
    return (
      `<tr><td>${id}</td><td>${escapeHtml(b.version ?? "?")}</td><td>${escapeHtml(b.files)} files</td>` +
      `<td><button data-rb="${id}"${gameRunning ? " disabled" : ""}>Roll back to this</button></td></tr>`
    );
  });
  return head + rows.join("");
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

// ---------------------------------------------------------------------------------------------
// Install & Update tab (runs only inside a document)

function gameRunning() {
  return pageState.lastState?.game?.running === true;
}

// Rewrites the pack log from every progress event, whichever flow it belongs to.
function onPackProgress(progress) {
  const box = element("pack-log");
  box.textContent = packLogAfterProgress(box.textContent, progress);
}

function drawState(state) {
  element("addons").value = addonsFieldText(state);
  setText("addons-hint", addonsHintText(state));
  const game = gameLine(state.game);
  const line = element("game");
  line.textContent = game.text;
  line.className = game.className;
  setText("installed", state.installed ?? "not installed");
  element("auto").checked = state.settings?.autoUpdate === true;
  element("share").checked = state.settings?.learnShare === true;
  setText("share-state", shareStateText(state.settings?.learnShare ?? null));
  setText("mver", state.managerVersion);
  const table = element("backups");
  table.innerHTML = backupsHtml(state.backups, gameRunning());
  for (const button of table.querySelectorAll("button[data-rb]")) {
    button.addEventListener("click", () => rollbackTo(button.dataset.rb));
  }
  element("update").disabled = !updateButtonEnabled(pageState.lastCheck, state, pageState.updateRunning);
}

export async function refreshState() {
  pageState.lastState = await backendApi.state();
  drawState(pageState.lastState);
}

export async function checkForUpdates() {
  try {
    pageState.lastCheck = await backendApi.checkLatest();
    setText("latest", latestText(pageState.lastCheck));
  } catch (failure) {
    pageState.lastCheck = null;
    setText("latest", errorText(failure));
  }
  await refreshState();
  drawPacks();
  return pageState.lastCheck?.newer === true;
}

export function drawPacks() {
  const box = element("packs");
  box.innerHTML = packsHtml(pageState.lastCheck, pageState.packJobRunning, gameRunning());
  for (const button of box.querySelectorAll("button[data-pack]")) {
    button.addEventListener("click", () => runPackJob(button.dataset.pack).catch(() => {}));
  }
  for (const button of box.querySelectorAll("button[data-verify]")) {
    button.addEventListener("click", () => verifyPackFiles(button.dataset.verify));
  }
}

export async function runPackJob(id) {
  if (pageState.packJobRunning) return;
  pageState.packJobRunning = true;
  setText("pack-log", "");
  appendLog("pack-log", "Starting…");
  drawPacks();
  try {
    appendLog("pack-log", packJobText(await backendApi.updatePack(id)));
  } catch (failure) {
    appendLog("pack-log", `Stopped: ${errorText(failure)}`);
  }
  pageState.packJobRunning = false;
  await checkForUpdates();
}

export async function verifyPackFiles(id) {
  setText("pack-log", "Checking every file…");
  try {
    setText("pack-log", verifyReportText(await backendApi.verifyPack(id)));
  } catch (failure) {
    setText("pack-log", `Verify stopped: ${errorText(failure)}`);
  }
}

// Shows the consent dialog; yields the toggle's state, or "cancel". Escape yields nothing.
export function askConsent(preset = false, goText = "Continue the update") {
  const dialog = element("consent");
  element("consent-toggle").checked = preset;
  setText("consent-go", goText);
  element("consent-preview-out").classList.add("hidden");
  return new Promise((answer) => {
    element("consent-go").onclick = () => {
      dialog.close();
      answer(element("consent-toggle").checked);
    };
    element("consent-cancel").onclick = () => {
      dialog.close();
      answer("cancel");
    };
    dialog.showModal();
  });
}

export async function runUpdateFlow(manual) {
  if (pageState.updateRunning || pageState.lastState === null) return;
  let share = null;
  if (needsConsent(pageState.lastState.settings, manual)) {
    const answer = await askConsent(false, "Continue the update");
    if (answer === "cancel") return;
    share = answer;
  }
  pageState.updateRunning = true;
  setText("update-log", "");
  appendLog("update-log", manual ? "Updating…" : "Auto-update…");
  try {
    const result = await backendApi.update(share, share === null ? null : consentVersion);
    appendLog("update-log", updateResultText(result));
  } catch (failure) {
    appendLog("update-log", `Stopped: ${errorText(failure)}`);
  }
  pageState.updateRunning = false;
  await checkForUpdates();
}

export async function rollbackTo(id) {
  setText("update-log", "");
  try {
    appendLog("update-log", (await backendApi.rollback(id)).steps.join("\n"));
  } catch (failure) {
    appendLog("update-log", `Rollback stopped: ${errorText(failure)}`);
  }
  await refreshState().catch(() => {});
}

export async function showSharePreview(id) {
  const box = element(id);
  box.classList.remove("hidden");
  setText(id, "Building…");
  try {
    const text = await backendApi.preview();
    setText(id, typeof text === "string" ? text : JSON.stringify(text, null, 2));
  } catch (failure) {
    setText(id, errorText(failure));
  }
}

async function onShareChange() {
  const answer = element("share").checked ? await askConsent(true, "Save") : false;
  if (answer !== "cancel") {
    try {
      await backendApi.setOptions({ learnShare: answer, consentTextVersion: consentVersion });
    } catch {
      return;
    }
  }
  await refreshState().catch(() => {});
}

async function onAutoChange() {
  try {
    await backendApi.setOptions({ autoUpdate: element("auto").checked });
    await refreshState();
  } catch {
    // The box keeps the user's state until the next refresh.
  }
}

async function useFolder() {
  try {
    pageState.lastState = await backendApi.setAddons(element("addons").value);
    await refreshState();
  } catch (failure) {
    setText("addons-hint", errorText(failure));
  }
}

function wireInstallTab() {
  setText("share-label", shareLabel);
  setText("consent-title", consentTitle);
  setText("consent-toggle-label", shareLabel);
  const list = element("consent-text");
  for (const point of consentPoints) {
    const item = document.createElement("li");
    item.textContent = point;
    list.append(item);
  }
  element("save-addons").addEventListener("click", useFolder);
  element("check").addEventListener("click", () => checkForUpdates().catch(() => {}));
  element("update").addEventListener("click", () => runUpdateFlow(true).catch(() => {}));
  element("auto").addEventListener("change", onAutoChange);
  element("share").addEventListener("change", onShareChange);
  element("preview").addEventListener("click", () => showSharePreview("preview-out"));
  element("consent-preview").addEventListener("click", () => showSharePreview("consent-preview-out"));
}

// The automatic check, guide update and pack updates; returns at once unless the user turned
// auto-update on. Never asks about sharing and never starts work while the game ran at the last
// refresh.
export async function autoUpdatePass() {
  const state = pageState.lastState;
  if (state === null || state.settings?.autoUpdate !== true || pageState.updateRunning) return;
  if ((await checkForUpdates()) && !gameRunning()) await runUpdateFlow(false);
  if (gameRunning()) return;
  for (const pack of packsNeedingWork(pageState.lastCheck?.packs)) {
    if (gameRunning()) return;
    await runPackJob(pack.id);
  }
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
  wireInstallTab();
  // 5. The harvest folder (not awaited) and the harvest button.
  // 6. The Features tab's table and its first preview.
  // 7. The Zozir Creator's first book and its handlers.
  // 8. State and the auto-update pass; a failure stands in the Game folder card's hint.
  refreshCycle().catch((failure) => setText("addons-hint", errorText(failure)));
  // 9. Every six hours from now, silently.
  startRefreshTimer(refreshCycle);
}

if (typeof document !== "undefined") start();
