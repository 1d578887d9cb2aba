/*
 * Settles a call once. Each method flips the shared atomic flag, and only the caller that found it
 * false reaches the responder.
 */
#include "commands/settle.h"

#include <utility>

#include "util/utf8.h"

namespace commands {

Settler::Settler(Responder responder) : state_(std::make_shared<State>()) {
  state_->responder = std::move(responder);
}

bool Settler::resolve(std::string json) const {
  // exchange reads and sets the flag in one step, so two racing threads cannot both pass.
  if (state_->settled.exchange(true)) return false;
  if (state_->responder.resolve) state_->responder.resolve(std::move(json));
  return true;
}

bool Settler::reject(std::string error) const {
  if (state_->settled.exchange(true)) return false;
  if (state_->responder.reject) state_->responder.reject(utf8::lossy(error));
  return true;
}

}  // namespace commands
