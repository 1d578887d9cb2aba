/*
 * Looks at paths with symlink_status, so a link is reported as itself and is never followed to
 * what it names.
 */
#include "install/recover_shared.h"

#include <system_error>

namespace install {

bool something_at(const fs::path& p) {
  std::error_code ec;
  const auto status = fs::symlink_status(p, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

bool is_real_folder(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

}  // namespace install
