/*
 * Builds FileError values from an errno or an error_code, where the path versions put the path
 * after the system message, and wraps a FileError's text into the program's Error for display.
 */
#include "fsx/file_error.h"

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "fsx/messages.h"

namespace fsx {

FileError system_error(int errno_value) {
  // A generic_category code compares equal to the matching std::errc values.
  std::error_code code(errno_value, std::generic_category());
  return FileError{code, code.message()};
}

FileError path_error(std::error_code code, const fs::path& path) {
  return FileError{code, fmt::format(msg::with_path, code.message(), path.string())};
}

FileError path_error(int errno_value, const fs::path& path) {
  return path_error(std::error_code(errno_value, std::generic_category()), path);
}

Error file_failure(const FileError& e) { return Error{fmt::format(msg::file_error, e.text)}; }

}  // namespace fsx
