// The Install & Update tab's texts, rules and markup: pure, so node's test runner checks them.
import { escapeHtml, joinedLog } from "./text.js";

// The consent text version of this page.
export const consentVersion = 1;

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

// How many problems the last Verify of a pack found that still stand for its row: the state test
// counts files and sizes only, so a file rewritten in place with bytes of the same length leaves
// the pack Current, and only Verify sees it. A result stands while the row is Current at the
// version verified and the backend uses the AddOns folder verified, since it says nothing of any
// other folder; `verified` is { version, problems, addons } or nothing, `addons` the folder the
// backend reports now.
export function verifiedProblems(pack, verified, addons) {
  if (!verified || pack.state?.state !== "Current" || verified.version !== pack.version) return 0;
  if (verified.addons !== addons) return 0;
  return verified.problems;
}

// `problems`: what verifiedProblems gives for the pack.
export function packStatusText(pack, problems = 0) {
  const mb = formatMb(pack.size);
  if (problems > 0) return `${pack.version} is installed but Verify found ${problems} problem(s). Reinstall to repair it.`;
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

// The action button by state and what Verify found; whether the program installed the pack does
// not matter.
export function packActionButton(pack, problems = 0) {
  if (problems > 0) return { text: "Reinstall", disabled: false };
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
// `verified` maps a pack id to its last Verify's { version, problems, addons }; `addons` is the
// folder the backend reports now. A row that Verify found damaged asks for a reinstall, since an
// ordinary update leaves a current pack alone.
export function packsHtml(check, jobRunning, gameRunning, verified = new Map(), addons = null) {
  const packs = check?.packs ?? [];
  if (packs.length === 0) {
    const text = check ? "No map art is published yet." : "Check for updates to see the map art.";
    return `<p class="hint">${text}</p>`;
  }
  return packs
    .map((pack) => {
      const problems = verifiedProblems(pack, verified.get(pack.id), addons);
      const action = packActionButton(pack, problems);
      const id = escapeHtml(pack.id);
      const actionOff = action.disabled || jobRunning || gameRunning;
      const verifyOff = pack.state?.state === "NotInstalled" || pack.managed !== true || jobRunning;
      const reinstall = problems > 0 ? ' data-reinstall="yes"' : "";
      return (
        `<div class="pack"><b>${escapeHtml(pack.name)}</b> ${escapeHtml(packStatusText(pack, problems))}</div>` +
        `<div class="row"><button class="primary" data-pack="${id}"${reinstall}${actionOff ? " disabled" : ""}>` +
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
  if (learn && typeof learn === "object" && learn.Sent) {
    // Any answer counts as sent, but only a 2xx status means the website took the facts.
    const { bytes, status } = learn.Sent;
    if (status >= 200 && status <= 299) return `World facts: shared (${bytes} bytes).`;
    return `World facts: not shared (the website answered ${status}).`;
  }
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
