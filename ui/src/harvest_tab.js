// The Harvest & Logs tab's DOM half: the harvest folder line and "Harvest now".
import { backendApi } from "./bridge.js";
import { harvestOutputText } from "./harvest_text.js";
import { element, errorText, setText } from "./text.js";

// No busy flag: two presses make two harvests, which the backend names apart.
export async function runHarvest() {
  setText("harvest-out", "Harvesting…");
  try {
    setText("harvest-out", harvestOutputText(await backendApi.harvest(element("after-install").checked)));
  } catch (failure) {
    setText("harvest-out", errorText(failure));
  }
}

// Asks for the harvest folder without waiting for it; a failure leaves the name empty.
export function startHarvestTab() {
  backendApi
    .harvestFolder()
    .then((folder) => setText("harvest-folder", folder))
    .catch(() => {});
  element("harvest-go").addEventListener("click", runHarvest);
}
