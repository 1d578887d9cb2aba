/*
 * Turns an update report into ordered JSON with the keys in a fixed order. An absent previous
 * version or backup becomes JSON null, not a missing key.
 */
#include "install/update_report.h"

namespace install {

OrderedJson update_report_json(const UpdateReport& report) {
  OrderedJson out;
  out["version"] = report.version;
  out["previous"] = report.previous ? OrderedJson(*report.previous) : OrderedJson(nullptr);
  out["backup"] = report.backup ? OrderedJson(*report.backup) : OrderedJson(nullptr);
  out["files"] = report.files;
  out["steps"] = report.steps;
  return out;
}

}  // namespace install
