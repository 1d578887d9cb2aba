// The Settings Backup tab's texts, mapping choices and markup, under node's test runner.
import { test } from "node:test";
import assert from "node:assert/strict";

import {
  charKey,
  localAccounts,
  localCharacterKeys,
  folderOptions,
  mappingFromChoices,
  backupPickerHtml,
  undosHtml,
  backupResultText,
  restoreMappingHtml,
  planTableHtml,
  planOutcome,
  restoreResultText,
  undoResultText,
} from "../../ui/src/settings_text.js";

const tree = [
  ["ACC1", [["Realm A", ["Ana", "Bo"]], ["Realm B", ["Cy"]]]],
  ["ACC2", []],
  ["ACC3", [["Realm A", ["Di"]]]],
];

// Names that would run or break the markup if they were not escaped.
const evil = `<img src=x onerror="window.hit=1">&'`;
const evilEscaped = `&lt;img src=x onerror=&quot;window.hit=1&quot;>&amp;'`;

test("the candidate folders come from the tree in tree order", () => {
  assert.deepEqual(localAccounts(tree), ["ACC1", "ACC2", "ACC3"]);
  assert.deepEqual(localCharacterKeys(tree), ["ACC1/Realm A/Ana", "ACC1/Realm A/Bo", "ACC1/Realm B/Cy", "ACC3/Realm A/Di"]);
  assert.deepEqual(localAccounts([]), []);
  assert.deepEqual(localCharacterKeys([]), []);
  assert.equal(charKey({ account: "ACC1", realm: "Realm A", character: "Ana" }), "ACC1/Realm A/Ana");
});

test("folderOptions starts with (do not restore) and preselects only an exact match", () => {
  const cases = [
    { name: "match", preselected: "B", selected: ["B"] },
    { name: "no match", preselected: "Z", selected: [] },
    { name: "no suggestion", preselected: null, selected: [] },
    { name: "empty name is not the empty option", preselected: "", selected: [] },
  ];
  for (const c of cases) {
    const html = folderOptions(["A", "B"], c.preselected);
    assert.ok(html.startsWith('<option value="">(do not restore)</option>'), c.name);
    assert.deepEqual([...html.matchAll(/value="([^"]*)" selected/g)].map((m) => m[1]), c.selected, c.name);
  }
  assert.equal(
    folderOptions([evil], evil),
    `<option value="">(do not restore)</option><option value="${evilEscaped}" selected>${evilEscaped}</option>`,
  );
});

test("the mapping keeps only chosen folders, under the raw names", () => {
  const cases = [
    {
      name: "mixed",
      accounts: [["ACC1", "ACC9"], ["ACC2", ""]],
      characters: [["ACC1/R/Ana", "ACC9/R/Ana"], ["ACC1/R/Bo", ""]],
      expected: { accounts: { ACC1: "ACC9" }, characters: { "ACC1/R/Ana": "ACC9/R/Ana" } },
    },
    { name: "nothing chosen", accounts: [["ACC1", ""]], characters: [], expected: { accounts: {}, characters: {} } },
    {
      name: "markup and quotes stay raw",
      accounts: [[evil, `"A&B"`]],
      characters: [[`${evil}/R/x`, `"A&B"/R'/<b>`]],
      expected: { accounts: { [evil]: `"A&B"` }, characters: { [`${evil}/R/x`]: `"A&B"/R'/<b>` } },
    },
  ];
  for (const c of cases) assert.deepEqual(mappingFromChoices(c.accounts, c.characters), c.expected, c.name);
});

test("the picker lists the backups in the given order after the prompt", () => {
  const html = backupPickerHtml([
    { path: "/d/b2.zip", name: "b2.zip", location: "Documents", files: 7 },
    { path: `/o/${evil}.zip`, name: `${evil}.zip`, location: "OneDrive", files: 0 },
  ]);
  assert.equal(
    html,
    '<option value="">Choose a backup…</option>' +
      '<option value="/d/b2.zip">b2.zip (Documents, 7 files)</option>' +
      `<option value="/o/${evilEscaped}.zip">${evilEscaped}.zip (OneDrive, 0 files)</option>`,
  );
  assert.equal(backupPickerHtml([]), '<option value="">Choose a backup…</option>');
});

test("the undo table offers a button only for records not undone", () => {
  assert.equal(undosHtml([]), "<tr><td>No restores yet.</td></tr>");
  assert.equal(
    undosHtml([
      { id: "20261214-2", created: "x", files: 3, undone: false },
      { id: "20261214-1", created: "x", files: 1, undone: true },
      { id: evil, files: 2, undone: false },
    ]),
    "<tr><th>Restore</th><th>Files</th><th></th></tr>" +
      '<tr><td>20261214-2</td><td>3</td><td><button data-undo="20261214-2">Undo this restore</button></td></tr>' +
      "<tr><td>20261214-1</td><td>1</td><td>undone</td></tr>" +
      `<tr><td>${evilEscaped}</td><td>2</td><td><button data-undo="${evilEscaped}">Undo this restore</button></td></tr>`,
  );
});

test("the backup log adds the OneDrive copy, the note and the left-out keys only when present", () => {
  const manifest = (excluded) => ({ files: [{}, {}, {}], excludedConfigKeys: excluded });
  const cases = [
    {
      name: "plain",
      result: { zip: "/d/a.zip", onedriveZip: null, manifest: manifest([]), note: null },
      text: "Saved 3 files to /d/a.zip",
    },
    {
      name: "everything",
      result: {
        zip: "/d/a.zip",
        onedriveZip: "/o/a.zip",
        manifest: manifest(["accountName", "portal"]),
        note: "OneDrive copy failed: disk full",
      },
      text:
        "Saved 3 files to /d/a.zip\nOneDrive copy: /o/a.zip\nOneDrive copy failed: disk full\n" +
        "Left out of Config.wtf: accountName, portal",
    },
  ];
  for (const c of cases) assert.equal(backupResultText(c.result), c.text, c.name);
});

function manifest(overrides = {}) {
  return {
    created: "2026-12-14 10:10:10",
    addonVersion: "3.1.0",
    accounts: ["ACC1"],
    characters: [{ account: "ACC1", realm: "Realm A", character: "Ana" }],
    files: [{ kind: "addon-account" }, { kind: "addon-character" }],
    excludedConfigKeys: [],
    ...overrides,
  };
}

test("the mapping table has one select per account and character with the suggestion chosen", () => {
  const html = restoreMappingHtml(manifest(), tree, {
    accounts: { ACC1: "ACC3" },
    characters: { "ACC1/Realm A/Ana": "ACC3/Realm A/Di" },
  });
  assert.equal(
    html,
    '<p class="hint">Backup from 2026-12-14 10:10:10, add-on 3.1.0, 2 files. Match each one to this PC:</p>' +
      '<table class="grid">' +
      `<tr><td>Account folder <b>ACC1</b></td><td><select data-acc="ACC1">${folderOptions(localAccounts(tree), "ACC3")}</select></td></tr>` +
      '<tr><td>Character <b>Ana</b> (Realm A, account ACC1)</td><td><select data-char="ACC1/Realm A/Ana">' +
      `${folderOptions(localCharacterKeys(tree), "ACC3/Realm A/Di")}</select></td></tr>` +
      "</table>",
  );
});

test("the mapping hint drops a missing add-on version and notes Config.wtf lines", () => {
  const cases = [
    {
      name: "no version, no config",
      manifest: manifest({ addonVersion: null }),
      hint: "Backup from 2026-12-14 10:10:10, 2 files. Match each one to this PC:",
      config: false,
    },
    {
      name: "config lines",
      manifest: manifest({ files: [{ kind: "ui-account" }, { kind: "config-ui" }, { kind: "ui-character" }] }),
      hint: "Backup from 2026-12-14 10:10:10, add-on 3.1.0, 3 files. Match each one to this PC:",
      config: true,
    },
  ];
  for (const c of cases) {
    const html = restoreMappingHtml(c.manifest, tree, { accounts: {}, characters: {} });
    assert.ok(html.startsWith(`<p class="hint">${c.hint}</p>`), c.name);
    assert.equal(html.includes("Includes interface lines from Config.wtf."), c.config, c.name);
  }
  // No suggestion, or one only an inherited member would give, selects nothing.
  const bare = restoreMappingHtml(manifest({ accounts: ["constructor"], characters: [] }), [["constructor", []]], {});
  assert.ok(!bare.includes(" selected"), bare);
});

test("backend names in the mapping table are escaped, in text and in attributes", () => {
  const html = restoreMappingHtml(
    manifest({
      created: evil,
      addonVersion: evil,
      accounts: [evil],
      characters: [{ account: evil, realm: evil, character: evil }],
    }),
    [[evil, [[evil, [evil]]]]],
    { accounts: { [evil]: evil }, characters: { [`${evil}/${evil}/${evil}`]: `${evil}/${evil}/${evil}` } },
  );
  assert.ok(!html.includes("<img"), html);
  assert.ok(!html.includes('"window'), html);
  assert.ok(html.includes(`data-acc="${evilEscaped}"`), html);
  assert.ok(html.includes(`data-char="${evilEscaped}/${evilEscaped}/${evilEscaped}"`), html);
  assert.equal([...html.matchAll(/ selected/g)].length, 2);
});

const item = (dest, action, size = 10) => ({ source: `s/${dest}`, dest, kind: "addon-account", action, size, destExists: true });

test("the plan table lists every item and the skipped names last", () => {
  assert.equal(
    planTableHtml({ items: [item("Account/A/SavedVariables/x.lua", "replace", 120)], skipped: ["a.lua", `${evil}.lua`] }),
    "<tr><th>Will write (under WTF)</th><th>Action</th><th>Kind</th><th></th></tr>" +
      "<tr><td>Account/A/SavedVariables/x.lua</td><td>replace</td><td>addon-account</td><td>120 bytes</td></tr>" +
      `<tr><td colspan="4" class="hint">Not restored (no folder chosen): a.lua, ${evilEscaped}.lua</td></tr>`,
  );
  assert.equal(planTableHtml({ items: [], skipped: [] }), "<tr><th>Will write (under WTF)</th><th>Action</th><th>Kind</th><th></th></tr>");
});

test("the plan enables the restore only with the game closed and something to write", () => {
  const closed = { running: false, names: [] };
  const cases = [
    {
      name: "changes",
      plan: { items: [item("a", "create"), item("b", "unchanged"), item("c", "merge")], game: closed },
      text: '2 file(s) would be written. Check the list, then press "Restore these files".',
      enabled: true,
    },
    { name: "all unchanged", plan: { items: [item("a", "unchanged")], game: closed }, text: "Nothing would change.", enabled: false },
    {
      name: "links are never written",
      plan: { items: [item("a", "link"), item("b", "replace"), item("c", "link")], game: closed },
      text: '1 file(s) would be written. Check the list, then press "Restore these files".',
      enabled: true,
    },
    {
      name: "only links and unchanged files",
      plan: { items: [item("a", "link"), item("b", "unchanged")], game: closed },
      text: "Nothing would change.",
      enabled: false,
    },
    { name: "empty", plan: { items: [], game: closed }, text: "Nothing would change.", enabled: false },
    {
      name: "game running",
      plan: { items: [item("a", "replace")], game: { running: true, names: ["Wow.exe", "WowB.exe"] } },
      text: "World of Warcraft is running (Wow.exe, WowB.exe). Restore waits until it is closed.",
      enabled: false,
    },
  ];
  for (const c of cases) assert.deepEqual(planOutcome(c.plan), { text: c.text, restoreEnabled: c.enabled }, c.name);
});

test("restore and undo logs", () => {
  const undoLine = 'To put back what was there before, use "Undo this restore" (20261214-101010).';
  assert.equal(
    restoreResultText({ written: ["a", "b"], unchanged: 1, skipped: [], undoId: "20261214-101010" }),
    `Restored 2 file(s). Unchanged: 1.\n${undoLine}`,
  );
  assert.equal(
    restoreResultText({ written: [], unchanged: 0, skipped: ["x", "y", "z"], undoId: "20261214-101010" }),
    `Restored 0 file(s). Unchanged: 0. Skipped: 3.\n${undoLine}`,
  );
  assert.equal(
    restoreResultText({
      written: [],
      unchanged: 0,
      skipped: [],
      links: ["Account/B/SavedVariables/a.lua", "Account/B/SavedVariables/b.lua"],
      undoId: "20261214-101010",
    }),
    "Restored 0 file(s). Unchanged: 0.\n" +
      "Not written, a link or in a linked folder: Account/B/SavedVariables/a.lua, Account/B/SavedVariables/b.lua.\n" +
      undoLine,
  );
  assert.equal(
    restoreResultText({ written: ["a"], unchanged: 0, skipped: [], links: [], undoId: "20261214-101010" }),
    `Restored 1 file(s). Unchanged: 0.\n${undoLine}`,
  );
  assert.equal(
    undoResultText(["Account/A/SavedVariables/x.lua", "Config.wtf"]),
    "Put back:\n  Account/A/SavedVariables/x.lua\n  Config.wtf",
  );
  assert.equal(undoResultText([]), "Put back:");
});
