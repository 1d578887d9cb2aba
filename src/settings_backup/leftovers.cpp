#include "settings_backup/leftovers.h"

#include <set>

#include "fsx/below.h"
#include "settings_backup/plan.h"
#include "settings_backup/undo_record.h"
#include "settings_backup/wtf.h"

namespace settings_backup {

void remove_staged_leftovers(const std::filesystem::path& wtf, const std::filesystem::path& data_dir) {
  std::set<std::string> seen;  // dest texts of earlier records, each handled once
  for (const auto& folder : sorted_subfolders(data_dir / undo_folder_name)) {
    auto record = read_undo_manifest(folder.path);
    if (!record) continue;
    for (const auto& file : record->files) {
      if (!seen.insert(file.dest).second) continue;
      const auto target = wtf_file(wtf, file.dest);
      if (!target) continue;
      // Walked there without following a link, so nothing behind one is removed; a link at the
      // staged name itself is removed, or it would fail every later write of this destination. A
      // failure is left for the next run.
      (void)fsx::remove_staged_leftover(*target);
    }
  }
}

}  // namespace settings_backup
