#include "shell/permissions.h"

#include <algorithm>

#include "shell/page_guard.h"

namespace shell {

const std::vector<PluginDefaults>& permission_catalogue() {
  // The shell's only built-in commands are the event subscription pair; the other plugins of
  // the grant have nothing built in, so their default sets are empty.
  static const std::vector<PluginDefaults> catalogue{
      {"paths", {}},     {"events", {"listen", "unlisten"}},
      {"window", {}},    {"webview", {}},
      {"app", {}},       {"image", {}},
      {"resources", {}}, {"menu", {}},
      {"tray", {}},
  };
  return catalogue;
}

std::vector<AllowedCommand> allowed_commands() {
  std::vector<AllowedCommand> out;
  for (const auto& plugin : permission_catalogue()) {
    for (const auto command : plugin.commands) {
      out.push_back({std::string(plugin.plugin) + "." + std::string(command), Grant{true, main_window_label}});
    }
  }
  return out;
}

bool builtin_call_allowed(const std::vector<AllowedCommand>& allowed, std::string_view key,
                          std::string_view window_label, bool local_page) {
  return std::any_of(allowed.begin(), allowed.end(), [&](const AllowedCommand& a) {
    return a.key == key && (local_page || !a.grant.local_only) && glob_match(a.grant.window_pattern, window_label);
  });
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with one backtrack point for the last "*": linear enough for labels.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace shell
