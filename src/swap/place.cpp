#include "swap/place.h"

#include <system_error>

#include "paths/folders.h"
#include "swap/durable.h"
#include "swap/engine.h"
#include "swap/swap.h"
#include "util/path_parts.h"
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

bool is_addons_place(const fs::path& addons) {
  for (const auto& part : addons) {
    if (part == "." || part == "..") return false;
  }
  return text::ascii_iequals(addons.filename().string(), "AddOns") &&
         text::ascii_iequals(addons.parent_path().filename().string(), "Interface");
}

std::optional<SwapPlace> swap_place(const Journal& journal, MustExist must_exist) {
  if (!names_are_guide_folders(journal)) return std::nullopt;
  const auto converted = path_parts::from_text(journal.staging);
  if (!converted) return std::nullopt;
  const fs::path& staging = *converted;
  for (const auto& part : staging) {
    if (part == "." || part == "..") return std::nullopt;
  }
  if (!is_plain_name(staging.filename().string())) return std::nullopt;
  const fs::path root = staging.parent_path();
  if (root.filename() != staging_root_name) return std::nullopt;
  const fs::path addons = root.parent_path();
  if (!is_addons_place(addons)) return std::nullopt;
  // A link at the staging root or the staging folder would turn the recovery's removals and
  // renames onto another folder; links above the AddOns folder are the user's own and stay allowed.
  if ((something_at(root) && !is_real_folder(root)) || (something_at(staging) && !is_real_folder(staging))) {
    return std::nullopt;
  }
  if (must_exist == MustExist::yes) {
    std::error_code ec;
    if (!fs::is_directory(addons, ec) || !is_real_folder(root) || !is_real_folder(staging)) return std::nullopt;
  }
  return SwapPlace{addons, staging};
}

}  // namespace swap
