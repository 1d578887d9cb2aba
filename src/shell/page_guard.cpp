/*
 * Decides, by prefix tests on the address text, which pages and blob addresses count as the
 * program's own, and from that which navigations and command calls go through.
 */
#include "shell/page_guard.h"

#include <string>

namespace shell {

bool is_own_page(std::string_view uri) {
  const std::string_view origin = page_origin;
  if (!uri.starts_with(origin)) return false;
  const std::string_view rest = uri.substr(origin.size());
  // The origin must end right here: "zvt://localhost.example/" or "zvt://localhost:1/" is not ours.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_own_blob(std::string_view uri) {
  const std::string prefix = std::string("blob:") + page_address;
  // At least one byte must follow the prefix, so the bare prefix is not taken as a blob the page
  // made.
  return uri.size() > prefix.size() && uri.starts_with(prefix);
}

bool navigation_allowed(std::string_view uri, NavigationKind kind) {
  if (is_own_blob(uri)) return true;
  if (kind == NavigationKind::link || kind == NavigationKind::form) return false;
  return is_own_page(uri);
}

bool ipc_call_allowed(std::string_view window_label, std::string_view current_uri) {
  return window_label == main_window_label && is_own_page(current_uri);
}

}  // namespace shell
