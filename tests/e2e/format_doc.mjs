// Reads the guide-book format document, so the suites hold its example and its word lists to the
// checks they describe. Found from this file, not from the folder the tests run in.
import { readFileSync } from "node:fs";

export const formatDocUrl = new URL("../../docs/ZOZIR-FORMAT.md", import.meta.url);

function readDoc() {
  return readFileSync(formatDocUrl, "utf8");
}

// The text of the level-two section with this heading, up to the next level-one or -two heading.
function section(heading) {
  const lines = readDoc().split("\n");
  const start = lines.indexOf(`## ${heading}`);
  if (start < 0) throw new Error(`ZOZIR-FORMAT.md has no section "## ${heading}"`);
  const end = lines.findIndex((line, i) => i > start && /^##? /.test(line));
  return lines.slice(start + 1, end < 0 ? undefined : end).join("\n");
}

// The first fenced block of this language in the section, without its fences.
function fencedBlock(heading, language) {
  const block = new RegExp("^```" + language + "\\n([\\s\\S]*?)^```$", "m").exec(section(heading));
  if (!block) throw new Error(`ZOZIR-FORMAT.md has no \`\`\`${language} block under "## ${heading}"`);
  return block[1];
}

// The example book exactly as the document writes it.
export function exampleBookText() {
  return fencedBlock("Example", "json");
}

// The example's export exactly as the document writes it.
export function exampleExportText() {
  return fencedBlock("Example", "lua");
}

// The allowed-words table: its first column's name → the words quoted in its last column.
export function allowedWordTable() {
  const rows = section("Allowed words")
    .split("\n")
    .filter((line) => line.startsWith("|"))
    .map((line) => line.split("|").slice(1, -1).map((cell) => cell.trim()));
  // The first row names the columns and the second underlines them.
  return new Map(rows.slice(2).map((cells) => [cells[0], [...cells.at(-1).matchAll(/`([^`]*)`/g)].map((m) => m[1])]));
}
