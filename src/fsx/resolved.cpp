#include <system_error>

#include "fsx/fsx.h"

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
  const fs::path inner = resolved(folder);
  const fs::path base = resolved(outer);
  auto it = inner.begin();
  for (const auto& part : base) {
    if (part.empty()) continue;
    while (it != inner.end() && it->empty()) ++it;
    if (it == inner.end() || *it != part) return false;
    ++it;
  }
  return true;
}

}  // namespace fsx
