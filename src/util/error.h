#pragma once

#include <string>

// A failure as a value: the text is the sentence the user is shown (or the piece of one that the
// caller wraps in its own sentence).
struct Error {
  std::string text;
};
