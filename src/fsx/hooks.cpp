/*
 * Keeps one process-wide folder-opened hook in a function-local static; setting replaces it, and
 * it is called only when non-empty.
 */
#include "fsx/hooks.h"

#include <utility>

namespace fsx {

namespace {
FolderOpenedHook& hook() {
  static FolderOpenedHook installed;
  return installed;
}
}  // namespace

void set_folder_opened_hook(FolderOpenedHook h) { hook() = std::move(h); }

void folder_opened(const std::filesystem::path& shown) {
  if (hook()) hook()(shown);
}

}  // namespace fsx
