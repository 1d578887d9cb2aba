#pragma once

#include <string>
#include <system_error>

namespace fsx {

// A file-system failure: the system's error code and the text the user is shown. Refusals of this
// module are of the permission-denied kind with their own texts.
struct FileError {
  std::error_code code;
  std::string text;
};

// The system's error for `errno_value`, with its message as the text.
FileError system_error(int errno_value);

}  // namespace fsx
