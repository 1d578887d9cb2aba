#pragma once

// What an update or a rollback tells the page.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace install {

struct UpdateReport {
  std::string version;                 // now installed ("" for a backup without a version)
  std::optional<std::string> previous;  // installed before; none when nothing was
  std::optional<std::string> backup;    // id of the backup made first; none when none was made
  std::uint64_t files = 0;
  std::vector<std::string> steps;
};

}  // namespace install
