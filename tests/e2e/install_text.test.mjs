// The Install & Update tab's texts, rules and markup, under node's test runner.
import { test } from "node:test";
import assert from "node:assert/strict";

import {
  formatMb,
  packStatusText,
  packActionButton,
  packsNeedingWork,
  packsHtml,
  verifiedProblems,
  packLogAfterProgress,
  packJobText,
  verifyReportText,
  learnLine,
  updateResultText,
  needsConsent,
  updateButtonEnabled,
  latestText,
  shareStateText,
  gameLine,
  addonsFieldText,
  addonsHintText,
  backupsHtml,
} from "../../ui/src/install_text.js";

const MiB = 1048576;

function pack(state, { detail, managed = true, size = 3 * MiB, name = "Map art", version = "7" } = {}) {
  return { id: "maps", name, version, notes: "", size, managed, state: detail ? { state, detail } : { state } };
}

test("formatMb rounds to whole megabytes, halves upward", () => {
  const cases = [
    [0, "0 MB"],
    [524_287, "0 MB"],
    [524_288, "1 MB"],
    [1_572_863, "1 MB"],
    [1_572_864, "2 MB"],
    [512 * MiB, "512 MB"],
  ];
  for (const [bytes, text] of cases) assert.equal(formatMb(bytes), text, String(bytes));
});

test("each pack state has its sentence and action button", () => {
  const cases = [
    [pack("NotInstalled"), "Not installed. 7 is ready (3 MB download).", "Install Map art", false],
    [pack("Current"), "7 is installed and up to date.", "Up to date", true],
    [
      pack("Outdated", { detail: { installed: "6" } }),
      "Installed: 6. Latest: 7 (3 MB download).",
      "Update to 7",
      false,
    ],
    [
      pack("Damaged", { detail: { reason: "3 files found, 4 expected" } }),
      "7 is installed but something is off (3 files found, 4 expected). Reinstall to repair it.",
      "Reinstall",
      false,
    ],
    // The button does not depend on whether this program installed the pack.
    [pack("Outdated", { detail: { installed: "6" }, managed: false }), null, "Update to 7", false],
  ];
  for (const [entry, sentence, text, disabled] of cases) {
    const name = `${entry.state.state} managed=${entry.managed}`;
    if (sentence !== null) assert.equal(packStatusText(entry), sentence, name);
    assert.deepEqual(packActionButton(entry), { text, disabled }, name);
  }
});

test("the automatic pass only takes outdated or damaged packs this program installed", () => {
  const packs = [
    pack("Damaged", { detail: { reason: "r" } }),
    pack("Outdated", { detail: { installed: "6" }, managed: false }),
    pack("NotInstalled", { managed: false }),
    pack("Current"),
    { ...pack("Outdated", { detail: { installed: "5" } }), id: "second" },
  ];
  assert.deepEqual(
    packsNeedingWork(packs).map((p) => [p.id, p.state.state]),
    [
      ["maps", "Damaged"],
      ["second", "Outdated"],
    ],
  );
  assert.deepEqual(packsNeedingWork(undefined), []);
});

// The buttons drawn for one pack: [action text, action disabled, verify disabled].
function drawnButtons(html) {
  const action = /<button class="primary" data-pack="[^"]*"(?: data-reinstall="yes")?( disabled)?>([^<]*)<\/button>/.exec(html);
  const verify = /<button data-verify="[^"]*"( disabled)?>Verify files<\/button>/.exec(html);
  return [action[2], action[1] !== undefined, verify[1] !== undefined];
}

test("map-art rows: which buttons may be pressed", () => {
  const outdated = pack("Outdated", { detail: { installed: "6" } });
  const cases = [
    ["current and managed", pack("Current"), false, false, ["Up to date", true, false]],
    ["outdated, not managed", { ...outdated, managed: false }, false, false, ["Update to 7", false, true]],
    ["not installed", pack("NotInstalled"), false, false, ["Install Map art", false, true]],
    ["game running", outdated, false, true, ["Update to 7", true, false]],
    ["job running", outdated, true, false, ["Update to 7", true, true]],
  ];
  for (const [name, entry, jobRunning, gameRunning, expected] of cases) {
    assert.deepEqual(drawnButtons(packsHtml({ packs: [entry] }, jobRunning, gameRunning)), expected, name);
  }
  assert.equal(packsHtml(null, false, false), '<p class="hint">Check for updates to see the map art.</p>');
  assert.equal(packsHtml({ packs: [] }, false, false), '<p class="hint">No map art is published yet.</p>');
});

test("a current pack that Verify found damaged shows as damaged and asks for a reinstall", () => {
  const addons = "/games/one/Interface/AddOns";
  const found = new Map([["maps", { version: "7", problems: 2, addons }]]);
  const current = pack("Current");
  const damaged = pack("Damaged", { detail: { reason: "3 files found, 4 expected" } });
  const sentence = "7 is installed but Verify found 2 problem(s). Reinstall to repair it.";
  assert.equal(verifiedProblems(current, found.get("maps"), addons), 2);
  assert.equal(packStatusText(current, 2), sentence);
  assert.deepEqual(packActionButton(current, 2), { text: "Reinstall", disabled: false });

  // [status sentence, action text, action disabled, verify disabled, asks for a reinstall]
  const cases = [
    ["verify found problems", current, found, false, false, [sentence, "Reinstall", false, false, true]],
    ["a job runs", current, found, true, false, [sentence, "Reinstall", true, true, true]],
    ["the game runs", current, found, false, true, [sentence, "Reinstall", true, false, true]],
    ["nothing verified", current, new Map(), false, false, ["7 is installed and up to date.", "Up to date", true, false, false]],
    ["another pack verified", current, new Map([["other", { version: "7", problems: 2, addons }]]), false, false, ["7 is installed and up to date.", "Up to date", true, false, false]],
    // A result stands for the version and the AddOns folder verified only, and the backend's own
    // states speak for themselves.
    ["another version verified", current, new Map([["maps", { version: "6", problems: 2, addons }]]), false, false, ["7 is installed and up to date.", "Up to date", true, false, false]],
    ["another folder verified", current, new Map([["maps", { version: "7", problems: 2, addons: "/games/two/Interface/AddOns" }]]), false, false, ["7 is installed and up to date.", "Up to date", true, false, false]],
    ["outdated since", pack("Outdated", { detail: { installed: "7" } }), found, false, false, ["Installed: 7. Latest: 7 (3 MB download).", "Update to 7", false, false, false]],
    ["damaged by count", damaged, found, false, false, ["7 is installed but something is off (3 files found, 4 expected). Reinstall to repair it.", "Reinstall", false, false, false]],
  ];
  for (const [name, entry, verified, jobRunning, gameRunning, expected] of cases) {
    const html = packsHtml({ packs: [entry] }, jobRunning, gameRunning, verified, addons);
    const status = /<div class="pack"><b>[^<]*<\/b> ([^<]*)<\/div>/.exec(html)[1];
    assert.deepEqual([status, ...drawnButtons(html), html.includes(' data-reinstall="yes"')], expected, name);
  }
});

test("website and disk texts in the generated markup are escaped", () => {
  const hostile = pack("Damaged", { name: '<img src=x onerror="alert(1)">&', detail: { reason: "<b>bad</b>" } });
  hostile.id = 'm"s';
  const packs = packsHtml({ packs: [hostile] }, false, false);
  assert.ok(!packs.includes("<img") && !packs.includes("<b>bad"), packs);
  assert.ok(packs.includes("<b>&lt;img src=x onerror=&quot;alert(1)&quot;>&amp;</b>"), packs);
  assert.ok(packs.includes('data-pack="m&quot;s"'), packs);

  const backups = backupsHtml([{ id: '1"><script>', version: "<i>2</i>", files: 3 }], false);
  assert.ok(!backups.includes("<script") && !backups.includes("<i>"), backups);
  assert.ok(backups.includes('data-rb="1&quot;>&lt;script>"'), backups);
});

test("the backups table: empty, version missing, game running", () => {
  assert.equal(backupsHtml([], false), "<tr><td>No backups yet.</td></tr>");
  const rows = [
    { id: "20261201-101010123", version: "1.0.0", files: 12 },
    { id: "20261130-090000000", version: null, files: 0 },
  ];
  assert.equal(
    backupsHtml(rows, false),
    "<tr><th>Backup</th><th>Version</th><th></th><th></th></tr>" +
      '<tr><td>20261201-101010123</td><td>1.0.0</td><td>12 files</td><td><button data-rb="20261201-101010123">Roll back to this</button></td></tr>' +
      '<tr><td>20261130-090000000</td><td>?</td><td>0 files</td><td><button data-rb="20261130-090000000">Roll back to this</button></td></tr>',
  );
  assert.equal((backupsHtml(rows, true).match(/ disabled>Roll back/g) ?? []).length, 2);
});

test("progress events rewrite the pack log", () => {
  const cases = [
    ["first download event replaces Starting…", "Starting…", { phase: "download", done: MiB, total: 10 * MiB }, "Downloading… 1 MB of 10 MB (10%)"],
    ["percent is whole", "x", { phase: "download", done: 999, total: 1000 }, "Downloading… 0 MB of 0 MB (99%)"],
    ["total 0 counts as 1", "x", { phase: "download", done: 5, total: 0 }, "Downloading… 0 MB of 0 MB (500%)"],
    ["install after download", "Downloading… 1 MB of 1 MB (100%)", { phase: "install", done: 0, total: 0 }, "Downloading… 1 MB of 1 MB (100%)\nDownload verified. Unpacking and checking every file…"],
    ["install after a reused download", "Starting…", { phase: "install" }, "Starting…\nDownload verified. Unpacking and checking every file…"],
    ["other phase", "Starting…", { phase: "unpack", done: 1, total: 2 }, "Starting…"],
  ];
  for (const [name, before, event, after] of cases) assert.equal(packLogAfterProgress(before, event), after, name);
});

test("a finished pack job logs its steps, and the install line unless skipped", () => {
  const report = { id: "maps", version: "7", previous: null, files: 4, steps: ["Download matches.", "Installed 4 files."] };
  assert.equal(
    packJobText({ report, skipped: false }),
    "Download matches.\nInstalled 4 files.\nInstalled 7. The game picks the new art up the next time it starts (a /reload is not enough). The Manager never touches the running game.",
  );
  assert.equal(
    packJobText({ report: { ...report, steps: ["Map art 7 is already installed and matches the website. Nothing was downloaded."] }, skipped: true }),
    "Map art 7 is already installed and matches the website. Nothing was downloaded.",
  );
});

test("the verify report lists 50 problems and counts them all", () => {
  const problems = Array.from({ length: 51 }, (_, i) => `changed: art/${i}.blp`);
  const lines = verifyReportText({ id: "maps", version: "7", files: 60, problems }).split("\n");
  assert.equal(lines.length, 52);
  assert.equal(lines[0], "51 problem(s):");
  assert.equal(lines[50], "changed: art/49.blp");
  assert.equal(lines[51], "Use Reinstall to repair.");
  assert.equal(verifyReportText({ id: "maps", version: "7", files: 60, problems: [] }), "All 60 files match what was installed (7).");
  assert.equal(verifyReportText({ version: "7", files: 1, problems: ["missing: a.blp"] }), "1 problem(s):\nmissing: a.blp\nUse Reinstall to repair.");
});

test("the sharing outcome of an update becomes one line", () => {
  const cases = [
    ["NotOptedIn", "World facts: not shared."],
    ["NothingToSend", "World facts: nothing new to share."],
    [{ Sent: { bytes: 2048, status: 200 } }, "World facts: shared (2048 bytes)."],
    [{ Sent: { bytes: 10, status: 204 } }, "World facts: shared (10 bytes)."],
    [{ Sent: { bytes: 10, status: 299 } }, "World facts: shared (10 bytes)."],
    // Only a 2xx answer means the website took the facts.
    [{ Sent: { bytes: 9209, status: 500 } }, "World facts: not shared (the website answered 500)."],
    [{ Sent: { bytes: 9209, status: 404 } }, "World facts: not shared (the website answered 404)."],
    [{ Sent: { bytes: 9209, status: 307 } }, "World facts: not shared (the website answered 307)."],
    [{ Sent: { bytes: 9209, status: 199 } }, "World facts: not shared (the website answered 199)."],
    [{ Sent: { bytes: 9209, status: 300 } }, "World facts: not shared (the website answered 300)."],
    [{ Failed: "could not reach the website: refused" }, "World facts: not shared (could not reach the website: refused)."],
    [{ Other: 1 }, 'World facts: not shared ({"Other":1}).'],
  ];
  for (const [learn, line] of cases) assert.equal(learnLine(learn), line, JSON.stringify(learn));
  const result = { learn: "NotOptedIn", report: { version: "2.0.0", steps: ["a", "b"] } };
  assert.equal(updateResultText(result), "a\nb\nInstalled 2.0.0.\nWorld facts: not shared.");
});

test("consent is asked only by a manual update without a stored answer to this text", () => {
  const cases = [
    [{ learnShare: null, consentTextVersion: null }, true, true],
    [{ learnShare: null, consentTextVersion: 1 }, true, true],
    [{ learnShare: true, consentTextVersion: null }, true, true],
    [{ learnShare: true, consentTextVersion: 2 }, true, true],
    [{ learnShare: true, consentTextVersion: 0 }, true, true],
    [{ learnShare: false, consentTextVersion: 1 }, true, false],
    [{ learnShare: true, consentTextVersion: 1 }, true, false],
    [{ learnShare: null, consentTextVersion: null }, false, false],
    [{ learnShare: true, consentTextVersion: 2 }, false, false],
  ];
  for (const [settings, manual, asks] of cases) {
    assert.equal(needsConsent(settings, manual), asks, `${JSON.stringify(settings)} manual=${manual}`);
  }
});

test("Update now is enabled only for a newer guide, a closed game and no update under way", () => {
  const closed = { game: { running: false, names: [] } };
  const running = { game: { running: true, names: ["Wow.exe"] } };
  const cases = [
    [{ newer: true }, closed, false, true],
    [{ newer: false }, closed, false, false],
    [null, closed, false, false],
    [{ newer: true }, running, false, false],
    [{ newer: true }, closed, true, false],
    [{ newer: true }, null, false, true],
  ];
  for (const [check, state, updating, enabled] of cases) {
    assert.equal(updateButtonEnabled(check, state, updating), enabled, JSON.stringify([check, state, updating]));
  }
});

test("the state cards' texts", () => {
  const manifest = { version: "2.0.0", date: "2026-12-01" };
  assert.equal(latestText({ manifest, newer: true }), "2.0.0 (2026-12-01) — newer than installed");
  assert.equal(latestText({ manifest, newer: false }), "2.0.0 (2026-12-01) — you are up to date");

  assert.equal(shareStateText(null), "Not asked yet. You will be asked once, at your first update. Off until then.");
  assert.equal(shareStateText(true), "On: anonymous world facts are sent during updates only.");
  assert.equal(shareStateText(false), "Off: nothing is sent.");

  assert.deepEqual(gameLine({ running: true, names: ["Wow.exe", "WowClassic.exe"] }), {
    text: "World of Warcraft is running (Wow.exe, WowClassic.exe). Installing and rollback wait until it is closed. The Manager never closes it.",
    className: "bad",
  });
  assert.deepEqual(gameLine({ running: false, names: [] }), { text: "World of Warcraft is not running.", className: "ok" });

  const usual = "C:\\Program Files (x86)\\World of Warcraft\\_forever_\\Interface\\AddOns";
  const cases = [
    [{ addons: "/g/AddOns", settings: { addonsPath: "/old/AddOns" } }, "/g/AddOns", "Found."],
    [{ addons: null, settings: { addonsPath: "/gone/AddOns" } }, "/gone/AddOns", `Not found. The usual place is ${usual}`],
    [{ addons: null, settings: { addonsPath: null } }, usual, `Not found. The usual place is ${usual}`],
  ];
  for (const [state, field, hint] of cases) {
    const full = { ...state, defaultAddons: usual };
    assert.equal(addonsFieldText(full), field);
    assert.equal(addonsHintText(full), hint);
  }
});
