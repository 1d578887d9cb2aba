#pragma once

// The backend end of the page's invoke channel: 18 named commands, each called with one JSON
// object of arguments and settled once with a JSON text or an error text.

#include <functional>
#include <string>
#include <string_view>

namespace commands {

// Settles one call, exactly once: `resolve` with the result as compact JSON text, or `reject`
// with the error text the page shows. Either may be called on any thread of the task runtime.
struct Responder {
  std::function<void(std::string json)> resolve;
  std::function<void(std::string error)> reject;
};

// Delivers an application-wide event (name and JSON payload) to the page; failures are ignored.
// Called from the thread of the command body that emits it.
using EventSink = std::function<void(std::string_view event, std::string payload_json)>;

// Starts the handler task of a command and answers true, or answers false for a name that is not
// one of the 18 (the caller then rejects with `not_found_text`). Never blocks.
bool invoke_handler(std::string_view name, std::string args_json, Responder responder, EventSink events);

// "Command {} not found".
std::string not_found_text(std::string_view name);

}  // namespace commands
