/*
 * Derives a journal's AddOns and staging folders from its recorded text alone, checking the folder
 * names and the path's shape before any disk access, and, on request, that the folders exist.
 */
#include "swap/place.h"

#include <system_error>

#include "paths/folders.h"
#include "swap/durable.h"
#include "swap/engine.h"
#include "swap/swap.h"
#include "util/text.h"

namespace swap {
namespace {

bool names_are_guide_folders(const Journal& journal) {
  for (const auto* list : {&journal.moved_out, &journal.moved_in}) {
    for (const auto& name : *list) {
      if (!paths::is_guide_folder(name)) return false;
    }
  }
  return !journal.moving || paths::is_guide_folder(journal.moving->name);
}

}  // namespace

std::optional<SwapPlace> swap_place(const Journal& journal, MustExist must_exist) {
  if (!names_are_guide_folders(journal)) return std::nullopt;
  const fs::path staging(journal.staging);
  // Any "." or ".." part is refused, so the parent walk below cannot step elsewhere.
  for (const auto& part : staging) {
    if (part == "." || part == "..") return std::nullopt;
  }
  if (!is_plain_name(staging.filename().string())) return std::nullopt;
  const fs::path root = staging.parent_path();
  if (root.filename() != staging_root_name) return std::nullopt;
  const fs::path addons = root.parent_path();
  // Compared ASCII case-insensitively: for ".../interface/addons/<root>/s1" the AddOns folder is
  // ".../interface/addons".
  if (!text::ascii_iequals(addons.filename().string(), "AddOns") ||
      !text::ascii_iequals(addons.parent_path().filename().string(), "Interface")) {
    return std::nullopt;
  }
  if (must_exist == MustExist::yes) {
    std::error_code ec;
    // The staging root and staging folder must be real folders, not links, while the AddOns folder
    // may be reached through one, as is_directory follows links.
    if (!fs::is_directory(addons, ec) || !is_real_folder(root) || !is_real_folder(staging)) return std::nullopt;
  }
  return SwapPlace{addons, staging};
}

}  // namespace swap
