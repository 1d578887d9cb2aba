#include "settings_backup/leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "fsx/staged.h"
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
      const auto target = below_wtf(wtf, file.dest);
      if (!target) continue;
      const auto sibling = fsx::restore_sibling(*target);
      // The sibling's own dest text: its folders and itself are checked for links.
      const auto slash = file.dest.rfind('/');
      const std::string sibling_text =
          (slash == std::string::npos ? std::string() : file.dest.substr(0, slash + 1)) + sibling.filename().string();
      if (is_behind_link(wtf, sibling_text)) continue;
      struct stat st {};
      if (::lstat(sibling.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(sibling.c_str());
    }
  }
}

}  // namespace settings_backup
