/*
 * Reads a SavedVariables file's bytes through fsx::read_file under the size cap, and turns a
 * failure into an Error that carries the system's text for the errno and the path.
 */
#include <cstring>

#include <fmt/format.h>

#include "sv/messages.h"
#include "sv/sv.h"
#include "util/utf8.h"

namespace sv {

namespace {

Error read_error(int errno_value, const std::filesystem::path& file) {
  return Error{fmt::format(msg::read_failed, std::strerror(errno_value), utf8::lossy(file.string()))};
}

}  // namespace

std::expected<std::string, Error> read_saved_variables(const std::filesystem::path& file, fsx::Links links) {
  auto bytes = fsx::read_file(file, max_saved_variables_bytes, links);
  if (!bytes) return std::unexpected(read_error(bytes.error().code.value(), file));
  return std::move(*bytes);
}

}  // namespace sv
