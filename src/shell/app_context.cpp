/*
 * Fills the AppContext once from fixed values: the window settings and program identity are
 * literals, and the security policy is derived from the window's IPC origin. The asset table is
 * kept only by address, so the table passed in must outlive the context.
 */
#include "shell/app_context.h"

#include "shell/csp.h"
#include "shell/page_guard.h"
#include "util/version.h"

namespace shell {

AppContext build_app_context(const AssetTable& assets) {
  AppContext context;
  context.config = AppConfig{
      .product_name = "Revodiz Urive Zizivar",
      .version = program_version,
      .identifier = "com.tamsel.guidemanager",
      .window = WindowConfig{.label = main_window_label,
                             .url = "index.html",
                             .title = "Tamsel's Zozir Manager",
                             .width = 1100,
                             .height = 760,
                             .min_width = 860,
                             .min_height = 600},
      .security_policy = content_security_policy(window_ipc_origin),
      .dev_url = "http://localhost:1420",
      .frontend_dist = "../dist",
      .bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico",
                       "icons/icon.png"},
  };
  // The identity reuses the product name and window title from the config set just above, so this
  // assignment must come after it.
  context.identity = AppIdentity{
      .name = context.config.product_name,
      .version = SemanticVersion{1, 1, 0},
      .authors = "Tamsel",
      .description = context.config.window.title,
      .package_name = "revodiz-urive-zizivar",
  };
  context.icon = decode_icon(embedded_icon_png());
  context.allowed_commands = allowed_commands();
  // Only the address is stored; nothing is copied from the table here.
  context.assets = &assets;
  return context;
}

}  // namespace shell
