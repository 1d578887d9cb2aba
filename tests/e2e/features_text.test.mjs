// The Features tab's catalogue, table and overrides text, under node's test runner.
import { test } from "node:test";
import assert from "node:assert/strict";

import { catalogueAddonVersion, featureCatalogue } from "../../ui/src/features_data.js";
import { choicesAfterLock, choicesAfterPick, featuresTableHtml, overridesLua } from "../../ui/src/features_text.js";

function count(items, test) {
  return items.filter(test).length;
}

function tally(items, field) {
  const out = {};
  for (const item of items) out[item[field]] = (out[item[field]] ?? 0) + 1;
  return out;
}

test("the catalogue of guide 1.0.140-pre has the rows, tiers, groups and settings of that version", () => {
  const rows = featureCatalogue;
  assert.equal(catalogueAddonVersion, "1.0.140-pre");
  assert.equal(rows.length, 37);
  assert.equal(new Set(rows.map((r) => r.key)).size, 37);
  assert.deepEqual(tally(rows, "tier"), { core: 5, safe: 22, experimental: 10 });
  const byGroup = {};
  for (const row of rows) {
    byGroup[row.group] ??= { core: 0, safe: 0, experimental: 0 };
    byGroup[row.group][row.tier] += 1;
  }
  assert.deepEqual(byGroup, {
    Questing: { core: 2, safe: 4, experimental: 0 },
    Addon: { core: 2, safe: 1, experimental: 2 },
    "Maps & travel": { core: 1, safe: 5, experimental: 0 },
    Character: { core: 0, safe: 6, experimental: 6 },
    "Field reference": { core: 0, safe: 6, experimental: 2 },
  });
  for (const row of rows) {
    assert.deepEqual(Object.keys(row), Object.keys(row).sort(), row.key);
    assert.equal(row.core === true, row.tier === "core", row.key);
    assert.equal(row.safeMode, row.tier === "core" ? "stays as you set it" : "off", row.key);
  }

  const subs = rows.filter((r) => r.sub === true);
  assert.deepEqual(subs.map((r) => [r.group, r.tier]), [["Character", "experimental"], ["Field reference", "experimental"]]);
  for (const sub of subs) {
    assert.equal("core" in sub || "settings" in sub || "summary" in sub, false, sub.key);
    const parent = rows.find((r) => r.key === sub.parent);
    assert.deepEqual(parent.subs, [sub.key]);
  }
  assert.equal(count(rows, (r) => "subs" in r), 2);

  const off = rows.filter((r) => r.defaultOn === false);
  assert.deepEqual(off.map((r) => [r.tier, r.group, r.sub === true]), Array(3).fill(["experimental", "Character", false]));
  assert.equal(count(rows, (r) => r.title === r.key), 35);

  const withSettings = rows.filter((r) => r.sub !== true);
  assert.equal(count(withSettings, (r) => r.settings.length === 0), 9);
  assert.equal(Math.max(...withSettings.map((r) => r.settings.length)), 17);
  const settings = withSettings.flatMap((r) => r.settings);
  assert.equal(settings.length, 139);
  assert.deepEqual(tally(settings, "kind"), { toggle: 109, slider: 19, dropdown: 11 });
  for (const s of settings) {
    assert.deepEqual(Object.keys(s), Object.keys(s).sort(), s.key);
    if (s.kind === "slider") assert.ok(typeof s.default === "number" && typeof s.min === "number" && typeof s.max === "number");
    if (s.kind === "dropdown") assert.equal(typeof s.default, "string");
    if (s.kind !== "slider") assert.equal("min" in s || "max" in s, false);
  }
  assert.equal(count(settings, (s) => s.kind === "toggle" && !("default" in s)), 9);
  assert.equal(count(settings, (s) => s.kind === "toggle" && "default" in s && typeof s.default !== "boolean"), 0);
});

const catalogue = [
  { key: "Core", group: "Addon", tier: "core", core: true, covers: "c" },
  { key: "beta", group: "Addon", tier: "safe", core: false, covers: "b" },
  { key: "Alpha & <Co>", group: "Maps & travel", tier: "experimental", core: false, covers: 'say "x"' },
  { key: "Sub", group: "Addon", sub: true, covers: "s" },
  { key: "Old", group: "Addon", core: true, covers: "o" },
];
const at = new Date("2026-05-06T07:08:09.999Z");

test("overridesLua writes the picks of known non-core features, locked ones marked", () => {
  const header = [
    "-- Tamsel's Zozir - Control. Data only. Made by Tamsel's Zozir Manager. Safe to delete.",
    "VovirorOrodiDorozed = {",
    "  schema = 1,",
  ];
  const cases = [
    ["no picks", new Map(), { safeMode: false, forAddon: "1.0.140-pre", now: at }, [
      ...header, '  forAddon = "1.0.140-pre",', '  generated = "2026-05-06T07:08:09",', "  generation = 1,", "  safeMode = false,",
      "  features = {", "  },", "}", "",
    ]],
    [
      "picks, unknown and core keys",
      new Map([
        ["beta", { value: false, lock: true }],
        ["Core", { value: false, lock: true }],
        ["Nope", { value: true, lock: false }],
        ["Sub", { value: true, lock: false }],
        ["Alpha & <Co>", { value: true, lock: false }],
      ]),
      { safeMode: true, forAddon: "", now: at, generation: 7 },
      [
        ...header, '  generated = "2026-05-06T07:08:09",', "  generation = 7,", "  safeMode = true,", "  features = {",
        '    ["Alpha & <Co>"] = { value = true },', '    ["beta"] = { value = false, lock = true },', '    ["Sub"] = { value = true },',
        "  },", "}", "",
      ],
    ],
  ];
  for (const [name, choices, options, lines] of cases) assert.equal(overridesLua(choices, options, catalogue), lines.join("\n"), name);
});

test("a pick takes the lock box's state; a lock without a pick changes nothing", () => {
  const choices = new Map();
  choicesAfterLock(choices, "beta", true);
  assert.deepEqual([...choices], []);
  choicesAfterPick(choices, "beta", "on", true);
  assert.deepEqual([...choices], [["beta", { value: true, lock: true }]]);
  choicesAfterLock(choices, "beta", false);
  choicesAfterPick(choices, "Sub", "off", false);
  assert.deepEqual([...choices], [["beta", { value: true, lock: false }], ["Sub", { value: false, lock: false }]]);
  choicesAfterPick(choices, "beta", "", false);
  assert.deepEqual([...choices], [["Sub", { value: false, lock: false }]]);
});

test("the table offers picks and locks on non-core rows only", () => {
  const html = featuresTableHtml(catalogue);
  assert.ok(html.startsWith("<tr><th>Feature</th><th>Group</th><th>Tier</th><th>Choice</th><th>Lock</th><th>What it covers</th></tr>"));
  assert.match(html, /<tr><td>Core<\/td><td>Addon<\/td><td>core<\/td><td>always on<\/td><td><\/td><td class="hint">c<\/td><\/tr>/);
  assert.match(html, /<tr><td>Old<\/td><td>Addon<\/td><td>core<\/td><td>always on<\/td>/);
  assert.match(html, /<tr><td>Sub<\/td><td>Addon<\/td><td><\/td><td><select data-choice="Sub">/);
  assert.ok(html.includes(
    '<tr><td>Alpha &amp; &lt;Co></td><td>Maps &amp; travel</td><td>experimental</td><td><select data-choice="Alpha &amp; &lt;Co>">' +
      '<option value="" selected>player\'s choice</option><option value="on">on</option><option value="off">off</option></select></td>' +
      '<td><input type="checkbox" data-lock="Alpha &amp; &lt;Co>"></td><td class="hint">say &quot;x&quot;</td></tr>',
  ));
  assert.equal((featuresTableHtml().match(/<select/g) ?? []).length, 32);
});
