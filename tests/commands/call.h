#pragma once

// Calls a command through the dispatcher and waits for its answer.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatch.h"

namespace commands_test {

struct Outcome {
  bool resolved = false;
  std::string text;  // the JSON result, or the rejection text
};

// Starts a call; the future gets its one answer.
inline std::future<Outcome> start(std::shared_ptr<const commands::Bodies> bodies, std::string_view name,
                                  std::string args, commands::EventSink events = nullptr) {
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  const bool handled = commands::invoke_with(
      std::move(bodies), name, std::move(args),
      commands::Responder{[promise](std::string json) { promise->set_value({true, std::move(json)}); },
                          [promise](std::string error) { promise->set_value({false, std::move(error)}); }},
      std::move(events));
  if (!handled) promise->set_value({false, commands::not_found_text(name)});
  return future;
}

// The answer, or nothing when none came within the time limit.
inline std::optional<Outcome> wait(std::future<Outcome>& f, std::chrono::seconds limit = std::chrono::seconds(20)) {
  if (f.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return f.get();
}

inline Outcome call(std::shared_ptr<const commands::Bodies> bodies, std::string_view name, std::string args) {
  auto f = start(std::move(bodies), name, std::move(args));
  auto out = wait(f);
  return out ? *out : Outcome{false, "<no answer>"};
}

// Through the production table.
inline Outcome call(std::string_view name, std::string args) {
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  const bool handled = commands::invoke_handler(
      name, std::move(args),
      commands::Responder{[promise](std::string json) { promise->set_value({true, std::move(json)}); },
                          [promise](std::string error) { promise->set_value({false, std::move(error)}); }},
      nullptr);
  if (!handled) return {false, commands::not_found_text(name)};
  auto out = wait(future);
  return out ? *out : Outcome{false, "<no answer>"};
}

}  // namespace commands_test
