/*
 * Builds the test server's backend. It starts from the production release site and replaces only
 * the fields the options supply. It then runs the program's start-up recovery and wraps the
 * production command bodies in one invoke function. Those bodies are built once and shared by
 * every call.
 */
#include "testserver_backend.h"

#include <memory>
#include <utility>

#include "commands/dispatch.h"
#include "commands/production.h"
#include "commands/startup.h"
#include "net/release_site.h"

namespace zvt_testserver {

Backend start_backend(const SiteOptions& options) {
  net::ReleaseSite site = net::production_site();
  if (options.base_url) site.base_url = *options.base_url;
  if (options.root_certificates) site.root_certificates = *options.root_certificates;
  if (options.key_id) site.key_id = *options.key_id;
  if (options.public_key) site.public_key = *options.public_key;

  commands::recover_at_start();

  auto bodies = std::make_shared<const commands::Bodies>(commands::production_bodies(site));
  return Backend{[bodies](std::string_view name, std::string args_json, commands::Responder responder,
                          commands::EventSink events) {
    return commands::invoke_with(bodies, name, std::move(args_json), std::move(responder), std::move(events));
  }};
}

}  // namespace zvt_testserver
