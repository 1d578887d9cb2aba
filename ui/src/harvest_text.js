// The Harvest & Logs tab's texts: pure, so node's test runner checks them.

// What a finished harvest shows: where the files went, the zip, and the comparison summary.
export function harvestOutputText(result) {
  const harvest = result.harvest;
  return [`${harvest.files.length} files copied to ${harvest.dir}`, harvest.zip, "", result.summary].join("\n");
}
