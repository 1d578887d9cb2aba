// The Zozir Creator's book checks, report and Lua export, under node's test runner.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";

import { luaString, toLuaValue } from "../../ui/src/lua_text.js";
import {
  bookCheckText,
  bookFileName,
  bookKinds,
  bookWithSource,
  bookWithStep,
  checkZozirBook,
  evidenceCodes,
  factions,
  methodKinds,
  methodStatuses,
  newZozirBook,
  spotOrigins,
  stepActions,
  zozirBookLua,
} from "../../ui/src/zozir_text.js";
import { allowedWordTable, exampleBookText, exampleExportText } from "./format_doc.mjs";

const source = { title: "t", url: "https://example.org/a", read: "2026-01-02" };

// A valid book with the given entries; `over` replaces top-level fields.
function book(over = {}) {
  return { format: 1, id: "b", kind: "leveling", title: "B", credit: "Tamsel", updated: "2026-01-02", sources: { a: source }, ...over };
}

function step(id, over = {}) {
  return { id, action: "go", title: "T", src: ["a"], ...over };
}

function method(id, over = {}) {
  return { id, title: "M", kind: "solo", status: "active", src: ["a"], ...over };
}

function kept(steps, milestones, methods) {
  return { steps, milestones, methods };
}

test("checkZozirBook keeps valid entries and reports problems and warnings in order", () => {
  const refusedFormat = "not a format 1 guide book (format 1, id, kind, title)";
  const cases = [
    ["not an object", [], { fatal: refusedFormat }],
    ["format 2", book({ format: 2 }), { fatal: refusedFormat }],
    ["empty title", book({ title: "" }), { fatal: refusedFormat }],
    ["unknown kind", book({ kind: "raid" }), { fatal: refusedFormat }],
    ["no sources", book({ sources: null }), { fatal: "no sources" }],
    ["sources as text", book({ sources: "a" }), { fatal: "no sources" }],
    ["sources as a list pass", book({ sources: [source], steps: [step("s", { src: [0] })] }), { kept: kept(1, 0, 0) }],
    ["new book", newZozirBook("gold", new Date("2026-03-04T23:59:59Z")), { kept: kept(0, 0, 0) }],
    [
      "credit in lower case keeps every entry",
      book({ credit: "tamsel", steps: [step("s")], milestones: [{ id: "m", title: "M", level: 3.0, gold: 0, src: ["a"] }] }),
      { kept: kept(1, 1, 0), warnings: ['credit must be "Tamsel" (the only name a book may credit)'] },
    ],
    [
      "level ranges",
      book({ methods: [method("down", { lv: [10, 5] }), method("extra", { lv: [5, 10, 99] }), method("half", { lv: [5] })] }),
      { kept: kept(0, 0, 1), problems: ["method down: level range", "method half: level range"] },
    ],
    [
      "duplicate ids count once; an invalid repeat draws only its own problem",
      book({ steps: [step("s"), step("s"), step("s", { action: "fly" })], milestones: [{ id: "s", title: "M", level: 1, gold: 1, src: ["a"] }] }),
      { kept: kept(1, 1, 0), problems: ["duplicate id s", "step s: id, action, title"] },
    ],
    [
      "the second cited source is missing",
      book({ steps: [step("s", { src: ["a", "b"] })] }),
      { kept: kept(0, 0, 0), problems: ["step s: unknown source b"] },
    ],
    [
      "inherited names are no sources",
      book({ steps: [step("p", { src: ["__proto__"] }), step("t", { src: ["toString"] })] }),
      { kept: kept(0, 0, 0), problems: ["step p: unknown source __proto__", "step t: unknown source toString"] },
    ],
    [
      "a source without read cannot be cited",
      book({ sources: { a: source, b: { url: "https://x.org" } }, steps: [step("s", { src: ["b"] }), step("e", { src: [] })] }),
      { kept: kept(0, 0, 0), problems: ["step s: unknown source b", "step e: no source"], warnings: ["source b: read should be YYYY-MM-DD"] },
    ],
    [
      "map spots: 100 is in, 100.5 is out",
      book({ steps: [step("in", { spot: { m: 1, x: 100, y: 0, from: "source" } }), step("out", { spot: { m: 1, x: 100.5, y: 0, from: "source" } })] }),
      { kept: kept(1, 0, 0), problems: ["step out: map spot"] },
    ],
    [
      "entries without objects or ids are labelled ?",
      book({ milestones: ["x", null, { title: "M", level: 1, gold: 0 }, { id: "g", title: "M", level: 1, gold: -1, src: ["a"] }] }),
      { kept: kept(0, 0, 0), problems: ["milestone ?: id, title, level", "milestone ?: id, title, level", "milestone ?: id, title, level", "milestone g: gold"] },
    ],
    [
      "method tests run in order",
      book({
        methods: [
          method("k", { kind: "raid" }),
          method("s", { status: "gone" }),
          method("e", { evidence: "X" }),
          method("f", { faction: "neutral", spot: { m: 1, x: 1, y: 1, from: "air" } }),
          method("n", { evidence: null, lv: null, faction: null }),
          { id: 5, title: "numeric id", kind: "solo", status: "active" },
        ],
      }),
      { kept: kept(0, 0, 1), problems: ["method k: kind", "method s: status", "method e: evidence", "method f: map spot", "method 5: id and title"] },
    ],
    [
      "lists of another kind count as empty",
      book({ steps: "many", methods: {}, milestones: null }),
      { kept: kept(0, 0, 0) },
    ],
    [
      "source warnings in the parser's key order, url first",
      book({ credit: undefined, updated: "2026-1-02", sources: { z: { url: "ftp://x" , read: "today" }, 10: source, 2: { read: "2026-01-01" } } }),
      {
        kept: kept(0, 0, 0),
        warnings: [
          'credit must be "Tamsel" (the only name a book may credit)',
          "updated should be YYYY-MM-DD",
          "source 2: url should be a public web page",
          "source z: url should be a public web page",
          "source z: read should be YYYY-MM-DD",
        ],
      },
    ],
  ];
  for (const [name, value, expected] of cases) {
    const want = expected.fatal
      ? { fatal: expected.fatal, kept: kept(0, 0, 0), problems: [], warnings: [] }
      : { kept: expected.kept, problems: expected.problems ?? [], warnings: expected.warnings ?? [] };
    assert.deepEqual(checkZozirBook(value), want, name);
  }
});

test("the check report names counts, problems and warnings", () => {
  const cases = [
    [{ fatal: "no sources" }, "Refused: no sources"],
    [{ kept: kept(1, 0, 2), problems: [], warnings: [] }, "Kept: 1 steps, 0 milestones, 2 methods.\nNo problems.\n"],
    [
      { kept: kept(0, 1, 0), problems: ["step s: no source", "duplicate id m"], warnings: ["updated should be YYYY-MM-DD"] },
      "Kept: 0 steps, 1 milestones, 0 methods.\nLeft out by the add-on:\n  step s: no source\n  duplicate id m\nWarnings:\n  updated should be YYYY-MM-DD",
    ],
  ];
  for (const [check, text] of cases) assert.equal(bookCheckText(check), text);
});

test("a new book is dated today in UTC and checks clean", () => {
  const fresh = newZozirBook(undefined, new Date("2026-12-31T23:30:00-05:00"));
  assert.deepEqual(Object.keys(fresh), ["format", "id", "kind", "title", "credit", "updated", "sources", "steps"]);
  assert.equal(fresh.kind, "leveling");
  assert.equal(fresh.updated, "2027-01-01");
  assert.equal(bookCheckText(checkZozirBook(fresh)), "Kept: 0 steps, 0 milestones, 0 methods.\nNo problems.\n");
});

test("luaString escapes quotes, backslashes and control bytes and keeps other text", () => {
  const cases = [
    ['say "hi"', '"say \\"hi\\""'],
    ["C:\\AddOns", '"C:\\\\AddOns"'],
    ["a\nb\rc\td", '"a\\nb\\rc\td"'],
    ["\u00012", '"\\0012"'],
    ["\u0000\u001b\u000b\u000c\u007f", '"\\000\\027\\011\\012\u007f"'],
    ["Ünterwegs 🐺", '"Ünterwegs 🐺"'],
  ];
  for (const [text, lua] of cases) assert.equal(luaString(text), lua, JSON.stringify(text));
});

test("toLuaValue writes numbers, lists and keys as the add-on reads them", () => {
  const cases = [
    [null, "nil"],
    [false, "false"],
    [5, "5"],
    [0.5, "0.5"],
    [-3, "-3"],
    [1e21, "1e+21"],
    [1e-7, "1e-7"],
    [[], "{}"],
    [{}, "{}"],
    [{ a: null }, "{}"],
    [[1, null, 2], "{ 1, nil, 2 }"],
    [[{ a: 1 }], "{\n  {\n    a = 1,\n  },\n}"],
    [{ end: 1, End: 2, 12: 3, "two words": 4, _ok: { x: [true] } }, '{\n  ["12"] = 3,\n  ["end"] = 1,\n  End = 2,\n  ["two words"] = 4,\n  _ok = {\n    x = { true },\n  },\n}'],
  ];
  for (const [value, lua] of cases) assert.equal(toLuaValue(value), lua, JSON.stringify(value));
  assert.throws(() => toLuaValue({ gold: [Infinity] }), { message: "numbers must be finite" });
});

test("the export's header cleans the id; the file name keeps it but for its slashes", () => {
  const exported = { format: 1, id: 'a/b "Ø" x_1.2-3', kind: "gold", title: "T", sources: {} };
  const lines = zozirBookLua(exported).split("\n");
  assert.deepEqual(lines.slice(0, 2), [
    '-- Tamsel\'s Zozir guide book "ab  x_1.2-3" (format 1). Made with Tamsel\'s Zozir Manager. Credit: Tamsel.',
    "local _, ZV = ...",
  ]);
  assert.equal(lines[2], "ZV.ZozirBook.Register({");
  assert.equal(lines.at(-2), "})");
  assert.equal(lines.at(-1), "");
  assert.equal(bookFileName(exported), 'ZozirBook-a_b "Ø" x_1.2-3.lua');
  // The web engine would keep only what follows the name's last "/", lose a name holding a line
  // break and end one at a NUL; "\" and the other controls go too, the rest stays.
  const names = [
    ["gold/ore", "ZozirBook-gold_ore.lua"],
    ["a/", "ZozirBook-a_.lua"],
    ["\\\\x//y\\", "ZozirBook-__x__y_.lua"],
    [" .x: *? ", "ZozirBook- .x: *? .lua"],
    ["a\nb\rc\u0000d\te\u007f", "ZozirBook-a_b_c_d_e_.lua"],
  ];
  for (const [id, name] of names) assert.equal(bookFileName({ ...exported, id }), name, id);
});

test("adding a step or a source builds the entry from the trimmed fields", () => {
  const fields = { id: " s1 ", action: "kill", title: " Wolves ", m: " 1429 ", x: "", y: "4x", src: " wiki " };
  const withStep = bookWithStep({ format: 1 }, fields);
  assert.deepEqual(JSON.parse(JSON.stringify(withStep.steps)), [
    { id: "s1", action: "kill", title: "Wolves", src: ["wiki"], spot: { m: 1429, x: 0, y: null, from: "source" } },
  ]);
  assert.deepEqual(bookWithStep({ steps: null }, { ...fields, m: " ", src: "" }).steps, [{ id: "s1", action: "kill", title: "Wolves", src: [] }]);
  assert.throws(() => bookWithStep({ steps: {} }, fields), { message: "steps is not a list" });

  // "__proto__" becomes a source like any other key: cited, checked and exported.
  const added = bookWithSource(book({ sources: null, steps: [step("s", { src: ["__proto__"] })] }), {
    key: " __proto__ ",
    title: " Proto ",
    url: "https://example.org/p",
    read: "2026-01-01",
  });
  assert.deepEqual(Object.keys(added.sources), ["__proto__"]);
  assert.equal(Object.getPrototypeOf(added.sources), Object.prototype);
  assert.deepEqual(checkZozirBook(added).kept, kept(1, 0, 0));
  assert.match(JSON.stringify(added), /"__proto__":\{"title":"Proto"/);
  assert.match(zozirBookLua(added), /\n    __proto__ = \{\n      title = "Proto",/);
  assert.throws(() => bookWithSource({ sources: 3 }, { key: "k", title: "", url: "", read: "" }), { message: "sources is not an object" });
});

test("a source added to sources kept as a list lands where the check finds it, or is refused", () => {
  const other = { title: "o", url: "https://example.org/o", read: "2026-01-03" };
  const listBook = () => book({ sources: [source, other], steps: [step("s", { src: ["2"] })] });
  const fields = (key) => ({ key, title: " New ", url: "https://example.org/n", read: "2026-01-04" });
  const added = { title: "New", url: "https://example.org/n", read: "2026-01-04" };
  for (const [key, sources, steps] of [
    [" 2 ", [source, other, added], 1],
    ["1", [source, added], 0],
    ["0", [added, other], 0],
  ]) {
    const changed = bookWithSource(listBook(), fields(key));
    assert.deepEqual(JSON.parse(JSON.stringify(changed.sources)), sources, key);
    assert.deepEqual(checkZozirBook(changed).kept, kept(steps, 0, 0), key);
  }
  // A key the list cannot hold would be dropped from the JSON or pad the list with nulls.
  for (const key of ["wiki", "3", "10", "01", "-1", "1.5", "", "length"]) {
    const original = listBook();
    assert.throws(() => bookWithSource(original, fields(key)), { message: "sources is a list: the key must be a number from 0 to 2" }, key);
    assert.deepEqual(original.sources, [source, other], key);
  }
});

test("adding to a value that is no book is refused as the check refuses it", () => {
  const stepFields = { id: "s1", action: "go", title: "T", m: "", x: "", y: "", src: "a" };
  const sourceFields = { key: "k", title: "", url: "", read: "" };
  const refusal = { message: "Refused: not a format 1 guide book (format 1, id, kind, title)" };
  for (const value of [[], null, 3, "book", true]) {
    assert.throws(() => bookWithStep(value, stepFields), refusal, JSON.stringify(value));
    assert.throws(() => bookWithSource(value, sourceFields), refusal, JSON.stringify(value));
  }
});

test("the fixture books check as the add-on would", () => {
  const read = (name) => JSON.parse(readFileSync(new URL(`../fixtures/zozir/${name}`, import.meta.url), "utf8"));
  assert.deepEqual(checkZozirBook(read("leveling.json")), { kept: kept(3, 1, 1), problems: [], warnings: [] });
  assert.deepEqual(checkZozirBook(read("gold-with-problems.json")), {
    kept: kept(0, 0, 1),
    problems: ["method m: level range"],
    warnings: [
      'credit must be "Tamsel" (the only name a book may credit)',
      "updated should be YYYY-MM-DD",
      "source local: url should be a public web page",
      "source local: read should be YYYY-MM-DD",
    ],
  });
});

test("the format document lists the checks' own words and the example's true export", () => {
  assert.deepEqual(
    allowedWordTable(),
    new Map([
      ["Book kinds", bookKinds],
      ["Step actions", stepActions],
      ["Method kinds", methodKinds],
      ["Method statuses", methodStatuses],
      ["Evidence codes", evidenceCodes],
      ["Factions", factions],
      ["Map spot origins", spotOrigins],
    ]),
  );
  assert.equal(exampleExportText(), zozirBookLua(JSON.parse(exampleBookText())));
});
