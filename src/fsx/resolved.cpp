#include <system_error>

#include "fsx/fsx.h"
#include "util/path_parts.h"

namespace fsx {
namespace {

// The path with every link resolved; a path not made yet resolves through its nearest existing
// parent, the rest of it appended. Without a file system answer the path is taken as written.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  if (!ec) return out;
  out = fs::absolute(path, ec);
  return ec ? path.lexically_normal() : out.lexically_normal();
}

}  // namespace

bool lies_inside_resolved(const fs::path& folder, const fs::path& outer) {
  return path_parts::is_at_or_below(resolved(folder), resolved(outer));
}

}  // namespace fsx
