// The Zozir Creator's rules and texts: the add-on's own checks of a guide book (format 1), the
// check report and the Lua export. Pure, so node's test runner checks them.
import { toLuaValue } from "./lua_text.js";

export const bookKinds = ["gold", "leveling", "profession"];
export const stepActions = ["go", "kill", "accept", "turnin", "train", "buy", "gather", "craft", "note"];
export const methodKinds = ["solo", "dungeon"];
export const methodStatuses = ["active", "dead", "nerfed", "avoid"];
export const evidenceCodes = ["B", "C", "R", "U"];
export const factions = ["alliance", "horde"];
export const spotOrigins = ["spawn", "source"];
export const bookCredit = "Tamsel";

export function isText(value) {
  return typeof value === "string" && value !== "";
}

export function isInteger(value) {
  return typeof value === "number" && Number.isInteger(value);
}

export function isDate(value) {
  return typeof value === "string" && /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/.test(value);
}

function isAbsent(value) {
  return value === undefined || value === null;
}

function isRecord(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// The book's source under `key`, only when the sources hold it as their own: a key such as
// "__proto__" or "toString" must not find what every object inherits.
function ownSource(book, key) {
  const sources = book?.sources;
  if (sources === null || typeof sources !== "object") return undefined;
  return Object.hasOwn(sources, key) ? sources[key] : undefined;
}

export function checkSpot(value) {
  const inMap = (n) => typeof n === "number" && n >= 0 && n <= 100;
  return isRecord(value) && isInteger(value.m) && inMap(value.x) && inMap(value.y) && spotOrigins.includes(value.from);
}

export function checkSources(book, src, label, problems) {
  if (!Array.isArray(src) || src.length === 0) {
    problems.push(`${label}: no source`);
    return false;
  }
  for (const key of src) {
    const source = ownSource(book, key);
    if (!isRecord(source) || !isText(source.url) || !isText(source.read)) {
      problems.push(`${label}: unknown source ${key}`);
      return false;
    }
  }
  return true;
}

function entryLabel(kind, entry) {
  const id = isRecord(entry) ? entry.id : undefined;
  return `${kind} ${isAbsent(id) ? "?" : String(id)}`;
}

// Runs the entry's tests in order; the first that fails is the entry's one problem.
function firstFailure(book, entry, label, tests, problems) {
  for (const [passes, words] of tests) {
    if (!passes()) {
      problems.push(`${label}: ${words}`);
      return false;
    }
  }
  return checkSources(book, entry.src, label, problems);
}

export function checkMilestone(book, entry, problems) {
  const label = entryLabel("milestone", entry);
  return firstFailure(book, entry, label, [
    [() => isRecord(entry) && isText(entry.id) && isText(entry.title) && isInteger(entry.level), "id, title, level"],
    [() => typeof entry.gold === "number" && entry.gold >= 0, "gold"],
  ], problems);
}

export function checkMethod(book, entry, problems) {
  const label = entryLabel("method", entry);
  const optional = (value, test) => () => isAbsent(value) || test(value);
  return firstFailure(book, entry, label, [
    [() => isRecord(entry) && isText(entry.id) && isText(entry.title), "id and title"],
    [() => methodKinds.includes(entry.kind), "kind"],
    [() => methodStatuses.includes(entry.status), "status"],
    [optional(entry?.evidence, (e) => evidenceCodes.includes(e)), "evidence"],
    [optional(entry?.lv, (lv) => Array.isArray(lv) && isInteger(lv[0]) && isInteger(lv[1]) && lv[0] <= lv[1]), "level range"],
    [optional(entry?.spot, checkSpot), "map spot"],
    [optional(entry?.faction, (f) => factions.includes(f)), "faction"],
  ], problems);
}

export function checkStep(book, entry, problems) {
  const label = entryLabel("step", entry);
  return firstFailure(book, entry, label, [
    [() => isRecord(entry) && isText(entry.id) && stepActions.includes(entry.action) && isText(entry.title), "id, action, title"],
    [() => isAbsent(entry.spot) || checkSpot(entry.spot), "map spot"],
  ], problems);
}

// The number of valid entries; a valid entry repeating an earlier valid entry's id is left out.
export function keepValid(book, list, checker, problems) {
  if (!Array.isArray(list)) return 0;
  const ids = new Set();
  let kept = 0;
  for (const entry of list) {
    if (!checker(book, entry, problems)) continue;
    if (ids.has(entry.id)) {
      problems.push(`duplicate id ${entry.id}`);
      continue;
    }
    ids.add(entry.id);
    kept += 1;
  }
  return kept;
}

export function checkZozirBook(book) {
  const refused = (fatal) => ({ fatal, kept: { milestones: 0, methods: 0, steps: 0 }, problems: [], warnings: [] });
  if (!isRecord(book) || book.format !== 1 || !isText(book.id) || !isText(book.title) || !bookKinds.includes(book.kind)) {
    return refused("not a format 1 guide book (format 1, id, kind, title)");
  }
  if (book.sources === null || typeof book.sources !== "object") return refused("no sources");
  const problems = [];
  const kept = {
    milestones: keepValid(book, book.milestones, checkMilestone, problems),
    methods: keepValid(book, book.methods, checkMethod, problems),
    steps: keepValid(book, book.steps, checkStep, problems),
  };
  const warnings = [];
  if (book.credit !== bookCredit) warnings.push(`credit must be "${bookCredit}" (the only name a book may credit)`);
  if (!isDate(book.updated)) warnings.push("updated should be YYYY-MM-DD");
  for (const key of Object.keys(book.sources)) {
    const source = book.sources[key];
    const url = isRecord(source) && typeof source.url === "string" ? source.url : "";
    if (!url.startsWith("http://") && !url.startsWith("https://")) warnings.push(`source ${key}: url should be a public web page`);
    if (!isDate(isRecord(source) ? source.read : undefined)) warnings.push(`source ${key}: read should be YYYY-MM-DD`);
  }
  return { kept, problems, warnings };
}

// The output box's text for a check's result.
export function bookCheckText(check) {
  if (check.fatal !== undefined) return `Refused: ${check.fatal}`;
  const { steps, milestones, methods } = check.kept;
  let text = `Kept: ${steps} steps, ${milestones} milestones, ${methods} methods.\n`;
  if (check.problems.length > 0) {
    text += `Left out by the add-on:${check.problems.map((p) => `\n  ${p}`).join("")}\n`;
  } else {
    text += "No problems.\n";
  }
  if (check.warnings.length > 0) text += `Warnings:${check.warnings.map((w) => `\n  ${w}`).join("")}`;
  return text;
}

export function newZozirBook(kind = "leveling", now = new Date()) {
  return {
    format: 1,
    id: "my-guide",
    kind,
    title: "My guide",
    credit: bookCredit,
    updated: now.toISOString().slice(0, 10),
    sources: {},
    steps: [],
  };
}

// The editor's text for a book; numbers that are not finite become null.
export function bookJson(book) {
  return JSON.stringify(book, null, 2);
}

// A number from a field: an empty field is 0, a text that is no number NaN (written as null).
function fieldNumber(text) {
  return Number(text.trim());
}

// Adding needs an object to add to: null, a list or a plain value is refused with the check's
// own report, never turned into an engine error or a list that drops what was added.
function requireRecord(book) {
  if (!isRecord(book)) throw new Error(bookCheckText(checkZozirBook(book)));
}

// The book with one more step from the "Add a step" fields (texts as typed).
export function bookWithStep(book, fields) {
  requireRecord(book);
  if (isAbsent(book.steps)) book.steps = [];
  if (!Array.isArray(book.steps)) throw new Error("steps is not a list");
  const src = fields.src.trim();
  const step = { id: fields.id.trim(), action: fields.action, title: fields.title.trim(), src: src === "" ? [] : [src] };
  if (fields.m.trim() !== "") {
    step.spot = { m: fieldNumber(fields.m), x: fieldNumber(fields.x), y: fieldNumber(fields.y), from: "source" };
  }
  book.steps.push(step);
  return book;
}

// The book with the source of the "Add a source" fields set under its key. The source becomes an
// own property even under "__proto__", which plain assignment would make the prototype instead.
// Sources kept as a list take only a key the check can find there without holes: an entry's own
// number, or the next one. Any other key would vanish from the JSON or pad the list with nulls.
export function bookWithSource(book, fields) {
  requireRecord(book);
  if (isAbsent(book.sources)) book.sources = {};
  if (typeof book.sources !== "object") throw new Error("sources is not an object");
  const key = fields.key.trim();
  const value = { title: fields.title.trim(), url: fields.url.trim(), read: fields.read.trim() };
  if (Array.isArray(book.sources)) {
    const last = book.sources.length;
    if (!/^(0|[1-9][0-9]*)$/.test(key) || Number(key) > last) {
      throw new Error(`sources is a list: the key must be a number from 0 to ${last}`);
    }
    book.sources[Number(key)] = value;
    return book;
  }
  Object.defineProperty(book.sources, key, { value, enumerable: true, writable: true, configurable: true });
  return book;
}

// The export: a Data file that registers the book with the add-on.
export function zozirBookLua(book) {
  const name = String(book.id).replace(/[^A-Za-z0-9_ .-]/g, "");
  return (
    `-- Tamsel's Zozir guide book "${name}" (format 1). Made with Tamsel's Zozir Manager. Credit: Tamsel.\n` +
    "local _, ZV = ...\n" +
    `ZV.ZozirBook.Register(${toLuaValue(book, "")})\n`
  );
}

// The download's name keeps the whole id. The web engine would keep only what follows its last
// "/", so "/" becomes "_" here, and "\" (a separator elsewhere) too; a line break would lose the
// whole name there and a NUL end it, so control characters become "_" as well. The engine and
// then the window make the rest safe for the disk.
export function bookFileName(book) {
  return `ZozirBook-${String(book.id).replace(/[/\\\u0000-\u001f\u007f]/g, "_")}.lua`;
}

