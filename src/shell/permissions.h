#pragma once

// The shell's built-in commands and the one grant that opens their default sets to the page:
// window "main" only, pages served from the embedded assets only, no scope. The program's own
// commands are not in these tables; they need no grant.

#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct PluginDefaults {
  std::string_view plugin;
  std::vector<std::string_view> commands;  // the plugin's default set
};

struct Grant {
  bool local_only = true;
  std::string_view window_pattern;  // a glob over window labels
};

struct AllowedCommand {
  std::string key;  // "<plugin>.<command>"
  Grant grant;
};

// The shell's own catalogue: each built-in plugin with its default set, in grant order.
const std::vector<PluginDefaults>& permission_catalogue();

// The resolved grant: every command of every default set, for window "main", local pages.
std::vector<AllowedCommand> allowed_commands();

// True when `key` is granted to the window `window_label` showing a local (`local_page`) page.
bool builtin_call_allowed(const std::vector<AllowedCommand>& allowed, std::string_view key,
                          std::string_view window_label, bool local_page);

// Glob match with "*" (any run) and "?" (one byte).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace shell
