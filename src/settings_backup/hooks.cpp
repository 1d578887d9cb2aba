/*
 * Holds one process-wide link-check hook in a function-local static; set_link_checked_hook
 * replaces it and link_checked calls it when set.
 */
#include "settings_backup/hooks.h"

#include <utility>

namespace settings_backup {

namespace {
LinkCheckedHook& hook() {
  static LinkCheckedHook installed;
  return installed;
}
}  // namespace

void set_link_checked_hook(LinkCheckedHook h) { hook() = std::move(h); }

void link_checked(std::string_view dest_text) {
  // An empty std::function tests false, so an unset or cleared hook does nothing.
  if (hook()) hook()(dest_text);
}

}  // namespace settings_backup
