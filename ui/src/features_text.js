// The Features tab's table markup and the overrides text the Control add-on would read. Pure, so
// node's test runner checks them.
import { featureCatalogue } from "./features_data.js";
import { luaString } from "./lua_text.js";
import { escapeHtml } from "./text.js";

// Whether a row can get a pick: core features stay on, whatever the user would choose.
function pickable(row) {
  return row !== undefined && row.core !== true;
}

function featureRow(key, catalogue) {
  return catalogue.find((row) => row.key === key);
}

// The table's rows; the catalogue texts are the page's own, escaped only for the markup.
export function featuresTableHtml(catalogue = featureCatalogue) {
  const head = "<tr><th>Feature</th><th>Group</th><th>Tier</th><th>Choice</th><th>Lock</th><th>What it covers</th></tr>";
  const rows = catalogue.map((row) => {
    const key = escapeHtml(row.key);
    const tier = row.tier ?? (row.core === true ? "core" : "");
    const choice = pickable(row)
      ? `<select data-choice="${key}"><option value="" selected>player's choice</option>` +
        '<option value="on">on</option><option value="off">off</option></select>'
      : "always on";
    const lock = pickable(row) ? `<input type="checkbox" data-lock="${key}">` : "";
    return (
      `<tr><td>${key}</td><td>${escapeHtml(row.group)}</td><td>${escapeHtml(tier)}</td>` +
      `<td>${choice}</td><td>${lock}</td><td class="hint">${escapeHtml(row.covers)}</td></tr>`
    );
  });
  return head + rows.join("");
}

// The choices after a drop-down change: "" removes the pick, "on" and "off" set it with the
// lock box's state.
export function choicesAfterPick(choices, key, choice, locked) {
  if (choice === "") choices.delete(key);
  else choices.set(key, { value: choice === "on", lock: locked });
  return choices;
}

// The choices after a lock box change: only an existing pick takes the lock.
export function choicesAfterLock(choices, key, locked) {
  const pick = choices.get(key);
  if (pick !== undefined) choices.set(key, { ...pick, lock: locked });
  return choices;
}

// "YYYY-MM-DDTHH:MM:SS" in UTC.
function isoSeconds(time) {
  return time.toISOString().slice(0, 19);
}

// The Control add-on's file: `choices` maps feature keys to { value, lock }. Keys are ordered by
// the engine's locale-aware comparison in its default locale; unknown and core keys are left out.
export function overridesLua(choices, options, catalogue = featureCatalogue) {
  const { safeMode, forAddon, now = new Date(), generation = 1 } = options;
  const keys = [...choices.keys()].filter((key) => pickable(featureRow(key, catalogue))).sort((a, b) => a.localeCompare(b));
  const lines = [
    "-- Tamsel's Zozir - Control. Data only. Made by Tamsel's Zozir Manager. Safe to delete.",
    "VovirorOrodiDorozed = {",
    "  schema = 1,",
  ];
  if (typeof forAddon === "string" && forAddon !== "") lines.push(`  forAddon = ${luaString(forAddon)},`);
  lines.push(
    `  generated = ${luaString(isoSeconds(now))},`,
    `  generation = ${generation},`,
    `  safeMode = ${safeMode === true},`,
    "  features = {",
  );
  for (const key of keys) {
    const pick = choices.get(key);
    lines.push(`    [${luaString(key)}] = { value = ${pick.value === true}${pick.lock === true ? ", lock = true" : ""} },`);
  }
  lines.push("  },", "}");
  return `${lines.join("\n")}\n`;
}
