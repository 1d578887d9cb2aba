// Text helpers every tab uses: escaping for markup the page builds, log boxes and failure texts.

// For backend texts put into markup the page builds. ">" and "'" need no escape there: the page
// only ever writes such texts into element content and double-quoted attributes.
export function escapeHtml(text) {
  return String(text).replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll('"', "&quot;");
}

// A log's text after one more line; an empty log gets no leading line feed.
export function joinedLog(oldText, text) {
  return oldText === "" ? String(text) : `${oldText}\n${text}`;
}

// A failed call yields the backend's sentence; anything else that went wrong is made a text too.
export function errorText(failure) {
  if (typeof failure === "string") return failure;
  if (failure && typeof failure.message === "string") return failure.message;
  return String(failure);
}

// The DOM half: only called inside a document.
export function element(id) {
  return document.getElementById(id);
}

export function setText(id, text) {
  element(id).textContent = text;
}

export function appendLog(id, text) {
  const box = element(id);
  box.textContent = joinedLog(box.textContent, text);
}
