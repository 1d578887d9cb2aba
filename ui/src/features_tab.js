// The Features tab: picks per feature and the preview of the Control add-on's file. Nothing is
// written or sent; the picks live until the window closes.
import { catalogueAddonVersion } from "./features_data.js";
import { choicesAfterLock, choicesAfterPick, featuresTableHtml, overridesLua } from "./features_text.js";
import { pageState } from "./page_state.js";
import { element, setText } from "./text.js";

// Feature key → { value, lock }; only non-core rows get a pick.
const featureChoices = new Map();

function lockBox(key) {
  return [...element("features").querySelectorAll("input[data-lock]")].find((box) => box.dataset.lock === key);
}

// Redrawn only by the tab's own changes, not by a state refresh: the installed version shows in
// the next preview the user asks for.
export function renderOverrides() {
  const installed = pageState.lastState?.installed;
  const forAddon = typeof installed === "string" && installed !== "" ? installed : catalogueAddonVersion;
  setText("overrides", overridesLua(featureChoices, { safeMode: element("safe").checked, forAddon }));
}

export function startFeaturesTab() {
  const table = element("features");
  table.innerHTML = featuresTableHtml();
  for (const select of table.querySelectorAll("select[data-choice]")) {
    select.addEventListener("change", () => {
      const key = select.dataset.choice;
      choicesAfterPick(featureChoices, key, select.value, lockBox(key).checked);
      renderOverrides();
    });
  }
  for (const box of table.querySelectorAll("input[data-lock]")) {
    box.addEventListener("change", () => {
      choicesAfterLock(featureChoices, box.dataset.lock, box.checked);
      renderOverrides();
    });
  }
  element("safe").addEventListener("change", renderOverrides);
  renderOverrides();
}
