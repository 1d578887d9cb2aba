// Tamsel's Zozir Manager: the page frame and the script's entry. It picks the backend's channel,
// switches tabs, starts every tab in start-up order and runs the six-hour refresh.
//
// How the page is put together: every file of ui/src is an ES module; the build joins them in
// import order (each module after the modules it imports, this one last) into the one script the
// program serves as /assets/app.js. Node's test runner imports the modules themselves. The join
// keeps the modules' text and drops their `import` lines, so the modules share one scope:
//   - import only with `import { a, b } from "./module.js";` at the start of a line;
//   - every top-level name is unique across ui/src (the build refuses a name declared twice),
//     which is why tab functions carry their tab's name (`startInstallTab`).
//
// A tab module (ui/src/<tab>_tab.js, its pure texts and markup in ui/src/<tab>_text.js):
//   - keeps its own state in module variables; what other tabs read lives in page_state.js;
//   - exports `start<Tab>Tab()`, which sets the tab's handlers and draws its first content without
//     waiting for the backend; start() below calls it at the tab's place in the start-up order;
//   - calls the backend through `backendApi` (or `invoke`) of bridge.js, reached after start-up;
//   - finds its elements by id in its own section of index.html (`tab-<key>`).

import { connectBackend } from "./bridge.js";
import { startFeaturesTab } from "./features_tab.js";
import { installRefreshCycle, startInstallTab } from "./install_tab.js";
import { errorText, setText } from "./text.js";
import { startZozirTab } from "./zozir_tab.js";

export const refreshInterval = 360 * 60 * 1000;

// Every `period` milliseconds from now: one refresh cycle; its failures show nothing.
export function startRefreshTimer(cycle, setIntervalFn = setInterval, period = refreshInterval) {
  return setIntervalFn(() => {
    cycle().catch(() => {});
  }, period);
}

function showTab(key) {
  for (const node of document.querySelectorAll("#tabs button, main section.tab")) node.classList.remove("on");
  document.querySelector(`#tabs button[data-tab="${key}"]`).classList.add("on");
  document.getElementById(`tab-${key}`).classList.add("on");
}

function wireTabs() {
  for (const button of document.querySelectorAll("#tabs button")) {
    button.addEventListener("click", () => showTab(button.dataset.tab));
  }
}

function start() {
  connectBackend(window);
  // The Settings Backup tab starts here, before tab switching: its button's reload handler is
  // set before the switching handler.
  wireTabs();
  startInstallTab();
  // The Harvest & Logs tab starts here (its folder is fetched without waiting).
  startFeaturesTab();
  startZozirTab();
  // The state and the automatic pass; a failure stands in the Game folder card's hint.
  installRefreshCycle().catch((failure) => setText("addons-hint", errorText(failure)));
  // Every six hours from now, silently.
  startRefreshTimer(installRefreshCycle);
}

if (typeof document !== "undefined") start();
