#pragma once

// Writing a settings backup zip: the entries in the given order, each deflated at level 6 with
// the time 1980-01-01 00:00:00 and the mode 0644, into a file the caller has just created.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace settings_backup {

struct ZipInput {
  std::string_view name;
  std::string_view bytes;
};

// The whole archive in memory (its entries compressed on every core).
std::expected<std::string, Error> build_backup_zip(const std::vector<ZipInput>& entries);

}  // namespace settings_backup
