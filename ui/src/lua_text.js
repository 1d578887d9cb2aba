// Lua data text for the files the page offers the add-ons: string literals and values.

// Control characters other than tab, line feed and carriage return, written as decimal escapes.
const luaEscapes = { "\\": "\\\\", '"': '\\"', "\n": "\\n", "\r": "\\r" };

export function luaString(text) {
  const body = String(text).replace(/[\\"\n\r\x00-\x08\x0B\x0C\x0E-\x1F]/g, (c) => {
    // Three digits always, so a digit after the escape reads as a character of its own.
    return luaEscapes[c] ?? `\\${String(c.charCodeAt(0)).padStart(3, "0")}`;
  });
  return `"${body}"`;
}

export const luaKeywords = [
  "and", "break", "do", "else", "elseif", "end", "false", "for", "function", "if", "in",
  "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while", "goto",
];

function luaKey(key) {
  return /^[A-Za-z_][A-Za-z0-9_]*$/.test(key) && !luaKeywords.includes(key) ? key : `[${luaString(key)}]`;
}

function isNested(value) {
  return value !== null && typeof value === "object";
}

// A JSON value as a Lua value; nested tables one field a line, two blanks deeper per level.
export function toLuaValue(value, indent = "") {
  if (value === null || value === undefined) return "nil";
  if (value === true || value === false) return String(value);
  if (typeof value === "number") {
    if (!Number.isFinite(value)) throw new Error("numbers must be finite");
    // The shortest text that reads back as the same double: 5, 0.5, 1e+21, 1e-7.
    return String(value);
  }
  if (typeof value === "string") return luaString(value);
  const inner = `${indent}  `;
  if (Array.isArray(value)) {
    if (value.length === 0) return "{}";
    if (!value.some(isNested)) return `{ ${value.map((item) => toLuaValue(item, indent)).join(", ")} }`;
    return `{\n${value.map((item) => `${inner}${toLuaValue(item, inner)},\n`).join("")}${indent}}`;
  }
  const fields = Object.keys(value).filter((key) => value[key] !== null && value[key] !== undefined);
  if (fields.length === 0) return "{}";
  return `{\n${fields.map((key) => `${inner}${luaKey(key)} = ${toLuaValue(value[key], inner)},\n`).join("")}${indent}}`;
}
