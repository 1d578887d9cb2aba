#pragma once

// The backend behind the test server: the program's start-up and its dispatcher, with the
// release website the options name instead of the built-in one.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/invoke.h"

namespace zvt_testserver {

// Each option left out keeps the program's built-in value.
struct SiteOptions {
  std::optional<std::string> base_url;
  std::optional<std::string> root_certificates;  // PEM text
  std::optional<std::string> key_id;
  std::optional<std::string> public_key;  // Base64
};

struct Backend {
  std::function<bool(std::string_view name, std::string args_json, commands::Responder, commands::EventSink)> invoke;
};

// Runs the program's start-up housekeeping exactly as the program does, then answers the
// dispatcher that serves the page's calls.
Backend start_backend(const SiteOptions& site);

}  // namespace zvt_testserver
