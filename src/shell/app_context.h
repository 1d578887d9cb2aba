#pragma once

// Everything the window needs to open the program, fixed when the program is built and built
// once at start-up on the context thread.

#include <optional>
#include <string>
#include <vector>

#include "shell/assets.h"
#include "shell/permissions.h"
#include "shell/window_icon.h"

namespace shell {

struct WindowConfig {
  std::string label;
  std::string url;  // the page, served from the embedded assets
  std::string title;
  double width = 0;
  double height = 0;
  double min_width = 0;
  double min_height = 0;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window;
  std::string security_policy;
  // Used only by the development build and the installer package; the running program
  // never reads them.
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
};

struct SemanticVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
};

struct AppIdentity {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  AppConfig config;
  AppIdentity identity;
  std::optional<WindowIcon> icon;  // none when the built-in image cannot be read
  std::vector<AllowedCommand> allowed_commands;
  const AssetTable* assets = nullptr;
};

// The context over the given asset table. Cannot fail: a bad icon only leaves it out.
AppContext build_app_context(const AssetTable& assets);

}  // namespace shell
