// The Install & Update tab's DOM half: its handlers, flows and the consent dialog.
import { backendApi } from "./bridge.js";
import {
  addonsFieldText,
  addonsHintText,
  backupsHtml,
  consentPoints,
  consentTitle,
  consentVersion,
  gameLine,
  latestText,
  needsConsent,
  packJobText,
  packLogAfterProgress,
  packsHtml,
  packsNeedingWork,
  shareLabel,
  shareStateText,
  updateButtonEnabled,
  updateResultText,
  verifyReportText,
} from "./install_text.js";
import { pageState } from "./page_state.js";
import { appendLog, element, errorText, setText } from "./text.js";

// The tab's own flags; lost when the window closes.
const installState = {
  // The last check_latest answer, or null before the first check and after a failed one.
  lastCheck: null,
  // Serialise the long flows: a second update or pack job returns at once while one runs.
  updateRunning: false,
  packJobRunning: false,
  // The last Verify of each pack that found problems, by pack id: { version, problems, addons },
  // `addons` being the folder verified. Dropped by a Verify that finds none, by a job that installs
  // the pack afresh and by a state that names another AddOns folder.
  verified: new Map(),
  // Pack jobs started so far: a Verify that a job overtook describes a folder that may be gone.
  packJobsStarted: 0,
};

function gameRunning() {
  return pageState.lastState?.game?.running === true;
}

// Rewrites the pack log from every progress event, whichever flow it belongs to.
function onPackProgress(progress) {
  const box = element("pack-log");
  box.textContent = packLogAfterProgress(box.textContent, progress);
}

// A Verify result speaks of the folder it verified: once the backend uses another AddOns folder,
// it is dropped, and does not come back with that folder either.
function dropOtherFoldersVerify(addons) {
  let dropped = false;
  for (const [id, kept] of installState.verified) {
    if (kept.addons === addons) continue;
    installState.verified.delete(id);
    dropped = true;
  }
  if (dropped) drawPacks();
}

function drawState(state) {
  dropOtherFoldersVerify(state.addons ?? null);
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
  element("update").disabled = !updateButtonEnabled(installState.lastCheck, state, installState.updateRunning);
}

export async function refreshState() {
  pageState.lastState = await backendApi.state();
  drawState(pageState.lastState);
}

export async function checkForUpdates() {
  try {
    installState.lastCheck = await backendApi.checkLatest();
    setText("latest", latestText(installState.lastCheck));
  } catch (failure) {
    installState.lastCheck = null;
    setText("latest", errorText(failure));
  }
  await refreshState();
  drawPacks();
  return installState.lastCheck?.newer === true;
}

export function drawPacks() {
  const box = element("packs");
  const { lastCheck, packJobRunning, verified } = installState;
  box.innerHTML = packsHtml(lastCheck, packJobRunning, gameRunning(), verified, pageState.lastState?.addons ?? null);
  for (const button of box.querySelectorAll("button[data-pack]")) {
    const reinstall = button.dataset.reinstall === "yes";
    button.addEventListener("click", () => runPackJob(button.dataset.pack, reinstall).catch(() => {}));
  }
  for (const button of box.querySelectorAll("button[data-verify]")) {
    button.addEventListener("click", () => verifyPackFiles(button.dataset.verify));
  }
}

// `reinstall`: install the pack again even when it looks current.
export async function runPackJob(id, reinstall = false) {
  if (installState.packJobRunning) return;
  installState.packJobRunning = true;
  installState.packJobsStarted += 1;
  setText("pack-log", "");
  appendLog("pack-log", "Starting…");
  drawPacks();
  try {
    const result = await backendApi.updatePack(id, reinstall);
    appendLog("pack-log", packJobText(result));
    // A job that failed or had nothing to do may leave the folder as Verify saw it: that result stands.
    if (result.skipped !== true) installState.verified.delete(id);
  } catch (failure) {
    appendLog("pack-log", `Stopped: ${errorText(failure)}`);
  }
  installState.packJobRunning = false;
  await checkForUpdates();
}

export async function verifyPackFiles(id) {
  const jobsBefore = installState.packJobsStarted;
  // The folder as the last refresh reported it: the backend reads its setting when the call starts,
  // and a folder chosen while Verify runs must not take the result over.
  const addons = pageState.lastState?.addons ?? null;
  setText("pack-log", "Checking every file…");
  try {
    const result = await backendApi.verifyPack(id);
    setText("pack-log", verifyReportText(result));
    if (jobsBefore !== installState.packJobsStarted) return;
    const problems = result.problems?.length ?? 0;
    if (problems > 0) installState.verified.set(id, { version: result.version, problems, addons });
    else installState.verified.delete(id);
    drawPacks();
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
  if (installState.updateRunning || pageState.lastState === null) return;
  let share = null;
  if (needsConsent(pageState.lastState.settings, manual)) {
    const answer = await askConsent(false, "Continue the update");
    if (answer === "cancel") return;
    share = answer;
  }
  installState.updateRunning = true;
  setText("update-log", "");
  appendLog("update-log", manual ? "Updating…" : "Auto-update…");
  try {
    const result = await backendApi.update(share, share === null ? null : consentVersion);
    appendLog("update-log", updateResultText(result));
  } catch (failure) {
    appendLog("update-log", `Stopped: ${errorText(failure)}`);
  }
  installState.updateRunning = false;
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

export function startInstallTab() {
  // Map-art progress first; the page works without it.
  backendApi.onPackProgress(onPackProgress).catch(() => {});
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
  if (state === null || state.settings?.autoUpdate !== true || installState.updateRunning) return;
  if ((await checkForUpdates()) && !gameRunning()) await runUpdateFlow(false);
  if (gameRunning()) return;
  for (const pack of packsNeedingWork(installState.lastCheck?.packs)) {
    if (gameRunning()) return;
    await runPackJob(pack.id);
  }
}

// One state refresh and then the automatic pass: at start-up and every six hours.
export async function installRefreshCycle() {
  await refreshState();
  await autoUpdatePass();
}
