#pragma once

// Settles one call exactly once, from whichever thread gets there first; later attempts are
// dropped. Copies share the one call.

#include <atomic>
#include <memory>
#include <string>

#include "commands/invoke.h"

namespace commands {

class Settler {
 public:
  explicit Settler(Responder responder);

  // False when the call was settled already. A rejection's text reaches the page as valid UTF-8.
  bool resolve(std::string json) const;
  bool reject(std::string error) const;

 private:
  struct State {
    Responder responder;
    std::atomic<bool> settled{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace commands
