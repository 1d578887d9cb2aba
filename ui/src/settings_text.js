// The Settings Backup tab's texts, mapping choices and markup: pure, so node's test runner checks
// them. Every backend text put into markup is escaped; the mapping keeps the raw names.
import { escapeHtml } from "./text.js";

// A backup character's key, and the form of every character key on this PC.
export function charKey(character) {
  return `${character.account}/${character.realm}/${character.character}`;
}

// The account folders of a WTF tree ([account, [[realm, [character…]]…]]…), in tree order.
export function localAccounts(tree) {
  return (tree ?? []).map(([account]) => account);
}

// One "{account}/{realm}/{character}" key per character: accounts, then realms, then characters.
export function localCharacterKeys(tree) {
  const keys = [];
  for (const [account, realms] of tree ?? []) {
    for (const [realm, characters] of realms ?? []) {
      for (const character of characters ?? []) keys.push(charKey({ account, realm, character }));
    }
  }
  return keys;
}

// The options of one mapping select: "(do not restore)" first, shown when nothing matches.
export function folderOptions(candidates, preselected) {
  const options = [`<option value="">(do not restore)</option>`];
  for (const name of candidates) {
    const text = escapeHtml(name);
    options.push(`<option value="${text}"${name === preselected ? " selected" : ""}>${text}</option>`);
  }
  return options.join("");
}

// The suggestion for one key, only when the backend made one (never an inherited member).
function suggestedFolder(map, key) {
  return map && Object.hasOwn(map, key) ? map[key] : null;
}

// The mapping sent back: only the choices with a folder picked, keyed by the raw names.
export function mappingFromChoices(accountChoices, characterChoices) {
  const pick = (choices) => Object.fromEntries(choices.filter(([, folder]) => folder !== ""));
  return { accounts: pick(accountChoices), characters: pick(characterChoices) };
}

// The backup picker's options, the backend's order kept.
export function backupPickerHtml(backups) {
  const options = [`<option value="">Choose a backup…</option>`];
  for (const b of backups ?? []) {
    const label = `${b.name} (${b.location}, ${b.files} files)`;
    options.push(`<option value="${escapeHtml(b.path)}">${escapeHtml(label)}</option>`);
  }
  return options.join("");
}

export function undosHtml(undos) {
  if (!undos || undos.length === 0) return "<tr><td>No restores yet.</td></tr>";
  const head = "<tr><th>Restore</th><th>Files</th><th></th></tr>";
  const rows = undos.map((u) => {
    const id = escapeHtml(u.id);
    const action = u.undone === true ? "undone" : `<button data-undo="${id}">Undo this restore</button>`;
    return `<tr><td>${id}</td><td>${escapeHtml(u.files)}</td><td>${action}</td></tr>`;
  });
  return head + rows.join("");
}

export function backupResultText(result) {
  const lines = [`Saved ${result.manifest.files.length} files to ${result.zip}`];
  if (result.onedriveZip != null) lines.push(`OneDrive copy: ${result.onedriveZip}`);
  if (result.note != null) lines.push(result.note);
  const excluded = result.manifest.excludedConfigKeys ?? [];
  if (excluded.length > 0) lines.push(`Left out of Config.wtf: ${excluded.join(", ")}`);
  return lines.join("\n");
}

// The mapping container: what the backup holds, one select per account and per character with
// the backend's suggestion preselected, and the note on Config.wtf's interface lines.
export function restoreMappingHtml(manifest, tree, suggested) {
  const accounts = localAccounts(tree);
  const characters = localCharacterKeys(tree);
  const rows = [];
  for (const account of manifest.accounts ?? []) {
    const name = escapeHtml(account);
    rows.push(
      `<tr><td>Account folder <b>${name}</b></td><td><select data-acc="${name}">` +
        `${folderOptions(accounts, suggestedFolder(suggested?.accounts, account))}</select></td></tr>`,
    );
  }
  for (const character of manifest.characters ?? []) {
    const key = charKey(character);
    rows.push(
      `<tr><td>Character <b>${escapeHtml(character.character)}</b> ` +
        `(${escapeHtml(character.realm)}, account ${escapeHtml(character.account)})</td>` +
        `<td><select data-char="${escapeHtml(key)}">` +
        `${folderOptions(characters, suggestedFolder(suggested?.characters, key))}</select></td></tr>`,
    );
  }
  const files = manifest.files ?? [];
  const addon = manifest.addonVersion != null ? `, add-on ${escapeHtml(manifest.addonVersion)}` : "";
  let html =
    `<p class="hint">Backup from ${escapeHtml(manifest.created)}${addon}, ${files.length} files. ` +
    `Match each one to this PC:</p><table class="grid">${rows.join("")}</table>`;
  if (files.some((f) => f.kind === "config-ui")) {
    html +=
      `<p class="hint">Includes interface lines from Config.wtf. They are merged into this PC's Config.wtf; ` +
      `its account, portal and graphics lines stay as they are.</p>`;
  }
  return html;
}

export function planTableHtml(plan) {
  const head = "<tr><th>Will write (under WTF)</th><th>Action</th><th>Kind</th><th></th></tr>";
  const rows = (plan.items ?? []).map(
    (item) =>
      `<tr><td>${escapeHtml(item.dest)}</td><td>${escapeHtml(item.action)}</td>` +
      `<td>${escapeHtml(item.kind)}</td><td>${escapeHtml(item.size)} bytes</td></tr>`,
  );
  const skipped = plan.skipped ?? [];
  if (skipped.length > 0) {
    rows.push(`<tr><td colspan="4" class="hint">Not restored (no folder chosen): ${escapeHtml(skipped.join(", "))}</td></tr>`);
  }
  return head + rows.join("");
}

// The plan's sentence and whether "Restore these files" may be pressed: only with the game
// closed and something to write. A destination behind a link ("link") is never written.
export function planOutcome(plan) {
  const count = (plan.items ?? []).filter((item) => item.action !== "unchanged" && item.action !== "link").length;
  if (plan.game?.running === true) {
    const names = (plan.game.names ?? []).join(", ");
    return { text: `World of Warcraft is running (${names}). Restore waits until it is closed.`, restoreEnabled: false };
  }
  if (count === 0) return { text: "Nothing would change.", restoreEnabled: false };
  return {
    text: `${count} file(s) would be written. Check the list, then press "Restore these files".`,
    restoreEnabled: true,
  };
}

export function restoreResultText(result) {
  const skipped = result.skipped ?? [];
  const counts =
    `Restored ${result.written.length} file(s). Unchanged: ${result.unchanged}.` +
    (skipped.length > 0 ? ` Skipped: ${skipped.length}.` : "");
  const links = result.links ?? [];
  const notWritten = links.length > 0 ? `\nNot written, a link or in a linked folder: ${links.join(", ")}.` : "";
  return `${counts}${notWritten}\nTo put back what was there before, use "Undo this restore" (${result.undoId}).`;
}

export function undoResultText(paths) {
  return ["Put back:", ...paths.map((path) => `  ${path}`)].join("\n");
}
