#pragma once

// The one window: a GTK window holding a WebKit view that shows the embedded page and carries
// its command calls to the backend.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "commands/invoke.h"
#include "shell/app_context.h"
#include "util/error.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

struct Backend {
  // Starts a command and answers true, or false for a name it does not know.
  std::function<bool(std::string_view name, std::string args_json, commands::Responder, commands::EventSink)> invoke;
  // The rejection text for a name `invoke` did not know.
  std::function<std::string(std::string_view name)> not_found;
};

// Opens the toolkit and creates the window with the page loading; fails with the toolkit's
// error (no display, for one). Call once, on the main thread.
std::expected<void, Error> build_app(const AppContext& context, Backend backend);

// The window and its view after `build_app`, else null; the window's smoke test drives them.
GtkWindow* app_window();
WebKitWebView* app_web_view();

// Runs the event loop until the window closes; answers the loop's exit code.
int run_app();

}  // namespace shell
