// The Settings Backup tab's DOM half: the backup card, opening a backup, the mapping, the plan,
// the restore and the undo table. Its six commands go through the bridge's invoke call.
import { invoke } from "./bridge.js";
import {
  backupPickerHtml,
  backupResultText,
  mappingFromChoices,
  planOutcome,
  planTableHtml,
  restoreMappingHtml,
  restoreResultText,
  undoResultText,
  undosHtml,
} from "./settings_text.js";
import { element, errorText, setText } from "./text.js";

// The tab's own state; lost when the window closes.
const settingsState = {
  // The path last passed to openSettingsBackup, also when that open failed: the plan and the
  // restore use it, never what is typed in the path field afterwards.
  openedZip: "",
  // The manifest of the backup last opened successfully, or null.
  openedManifest: null,
  // The last WtfTree received, from settings_info or settings_backup_contents.
  hereTree: [],
};

export async function loadSettingsInfo() {
  const info = await invoke("settings_info", {});
  setText("sb-folder", info.folder);
  settingsState.hereTree = info.here ?? [];
  if (typeof info.onedrive === "string" && info.onedrive !== "") {
    setText("sb-od-path", info.onedrive);
  } else {
    // Stays hidden and unticked until the page loads again.
    element("sb-od").checked = false;
    element("sb-od-row").classList.add("hidden");
  }
  element("sb-pick").innerHTML = backupPickerHtml(info.backups);
  const table = element("sb-undos");
  table.innerHTML = undosHtml(info.undos);
  for (const button of table.querySelectorAll("button[data-undo]")) {
    button.addEventListener("click", () => undoRestore(button.dataset.undo));
  }
}

async function undoRestore(undoId) {
  try {
    setText("sb-restore-log", undoResultText(await invoke("settings_undo", { undoId })));
  } catch (failure) {
    setText("sb-restore-log", `Undo stopped: ${errorText(failure)}`);
  }
  await loadSettingsInfo().catch(() => {});
}

async function backUpNow() {
  setText("sb-backup-log", "Backing up…");
  try {
    const result = await invoke("settings_backup", {
      includeUi: element("sb-ui").checked,
      copyOnedrive: element("sb-od").checked,
    });
    setText("sb-backup-log", backupResultText(result));
  } catch (failure) {
    setText("sb-backup-log", errorText(failure));
  }
  await loadSettingsInfo().catch(() => {});
}

export function resetRestorePlan() {
  element("sb-restore").disabled = true;
  element("sb-plan-table").replaceChildren();
}

export function drawRestoreMapping(suggested) {
  if (settingsState.openedManifest === null) return;
  const box = element("sb-map");
  box.innerHTML = restoreMappingHtml(settingsState.openedManifest, settingsState.hereTree, suggested);
  for (const select of box.querySelectorAll("select")) select.addEventListener("change", resetRestorePlan);
  element("sb-plan").disabled = false;
  resetRestorePlan();
}

// The mapping of the selects as they now stand; the data attributes give back the raw names.
export function collectMapping() {
  const box = element("sb-map");
  const choices = (selector, key) => [...box.querySelectorAll(selector)].map((s) => [s.dataset[key], s.value]);
  return mappingFromChoices(choices("select[data-acc]", "acc"), choices("select[data-char]", "char"));
}

export async function openSettingsBackup(zip) {
  settingsState.openedZip = zip;
  try {
    const overview = await invoke("settings_backup_contents", { zip });
    settingsState.openedManifest = overview.manifest;
    settingsState.hereTree = overview.here ?? [];
    drawRestoreMapping(overview.suggested);
    setText("sb-restore-log", "");
  } catch (failure) {
    settingsState.openedManifest = null;
    element("sb-map").replaceChildren();
    element("sb-plan").disabled = true;
    resetRestorePlan();
    setText("sb-restore-log", errorText(failure));
  }
}

async function showRestorePlan() {
  let plan;
  try {
    plan = await invoke("settings_restore_plan", { zip: settingsState.openedZip, mapping: collectMapping() });
  } catch (failure) {
    setText("sb-restore-log", errorText(failure));
    return;
  }
  element("sb-plan-table").innerHTML = planTableHtml(plan);
  const outcome = planOutcome(plan);
  element("sb-restore").disabled = !outcome.restoreEnabled;
  setText("sb-restore-log", outcome.text);
}

// The plan shown before is the only confirmation; the button stays off until a new plan.
async function restoreFiles() {
  element("sb-restore").disabled = true;
  try {
    const result = await invoke("settings_restore", {
      zip: settingsState.openedZip,
      mapping: collectMapping(),
      confirmed: true,
    });
    setText("sb-restore-log", restoreResultText(result));
  } catch (failure) {
    setText("sb-restore-log", errorText(failure));
  }
  await loadSettingsInfo().catch(() => {});
}

function onSettingsPick() {
  const zip = element("sb-pick").value;
  if (zip === "") return;
  element("sb-zip").value = zip;
  openSettingsBackup(zip);
}

function onSettingsOpen() {
  const zip = element("sb-zip").value.trim();
  if (zip !== "") openSettingsBackup(zip);
}

// Runs before the tab switching is wired, so the tab button's reload comes first.
export function startSettingsTab() {
  document.querySelector('#tabs button[data-tab="settings"]').addEventListener("click", () => {
    loadSettingsInfo().catch((failure) => setText("sb-backup-log", errorText(failure)));
  });
  element("sb-backup").addEventListener("click", backUpNow);
  element("sb-pick").addEventListener("change", onSettingsPick);
  element("sb-open").addEventListener("click", onSettingsOpen);
  element("sb-plan").addEventListener("click", showRestorePlan);
  element("sb-restore").addEventListener("click", restoreFiles);
}
