// The Zozir Creator tab: the book lives in the editor's text; every button works on that text.
import { backendApi } from "./bridge.js";
import { appendLog, element, errorText, setText } from "./text.js";
import {
  bookCheckText,
  bookFileName,
  bookJson,
  bookWithSource,
  bookWithStep,
  checkZozirBook,
  newZozirBook,
  stepActions,
  zozirBookLua,
} from "./zozir_text.js";

// The editor's text as JSON; throws the parser's error.
export function readBook() {
  return JSON.parse(element("book").value);
}

export function writeBook(book) {
  element("book").value = bookJson(book);
}

// Checks the editor's book and writes the report; nothing when the text is not JSON.
export function showBookCheck() {
  let book;
  try {
    book = readBook();
  } catch (failure) {
    setText("book-out", `Not valid JSON: ${errorText(failure)}`);
    return undefined;
  }
  const check = checkZozirBook(book);
  setText("book-out", bookCheckText(check));
  return check;
}

// Reads the book, changes it and writes it back; a failure leaves the editor as it was.
function changeBook(change) {
  try {
    writeBook(change(readBook()));
  } catch (failure) {
    setText("book-out", errorText(failure));
    return;
  }
  showBookCheck();
}

function field(id) {
  return element(id).value;
}

// Hands the text to the engine's own download handling; the window saves it into the user's
// download folder.
function offerDownload(text, fileName) {
  const url = URL.createObjectURL(new Blob([text], { type: "text/plain" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.click();
  // Later, not at once: the engine reads the blob after the click has returned.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

export async function exportBook() {
  const check = showBookCheck();
  if (check === undefined || check.fatal !== undefined) return;
  const book = readBook();
  let text;
  try {
    text = zozirBookLua(book);
  } catch (failure) {
    appendLog("book-out", errorText(failure));
    return;
  }
  try {
    await backendApi.luaCheck(text);
  } catch (failure) {
    appendLog("book-out", `Lua check failed: ${errorText(failure)}`);
    return;
  }
  offerDownload(text, bookFileName(book));
  appendLog("book-out", "Exported (Lua 5.1 syntax checked).");
}

export function startZozirTab() {
  const actions = element("st-action");
  for (const action of stepActions) actions.append(new Option(action, action));
  writeBook(newZozirBook("leveling"));
  element("book-new").addEventListener("click", () => {
    writeBook(newZozirBook(field("book-kind")));
    showBookCheck();
  });
  element("book-validate").addEventListener("click", () => showBookCheck());
  element("book-export").addEventListener("click", () => exportBook().catch(() => {}));
  element("st-add").addEventListener("click", () =>
    changeBook((book) =>
      bookWithStep(book, {
        id: field("st-id"),
        action: field("st-action"),
        title: field("st-title"),
        m: field("st-m"),
        x: field("st-x"),
        y: field("st-y"),
        src: field("st-src"),
      }),
    ),
  );
  element("so-add").addEventListener("click", () =>
    changeBook((book) =>
      bookWithSource(book, { key: field("so-key"), title: field("so-title"), url: field("so-url"), read: field("so-read") }),
    ),
  );
}
