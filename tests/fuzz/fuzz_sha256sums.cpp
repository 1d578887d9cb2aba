// The checksum list a rollback reads from a backup before it trusts the backup's files: any bytes
// give lines split as written, and a path the reader lets through never leads out of the backup's
// own folders.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "install/sums.h"
#include "paths/folders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  static const std::vector<std::string> folders(paths::addon_folders.begin(), paths::addon_folders.end());
  const auto lines = install::read_sums(text);
  fuzz::require(lines.size() <= static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1, "one entry per line at most");
  for (const auto& line : lines) {
    fuzz::require(line.digest.find('\n') == std::string::npos && line.path.find('\n') == std::string::npos,
                  "an entry stays on its line");
    fuzz::require(line.digest.find("  ") == std::string::npos, "the digest ends at the first two spaces");
    if (!install::inside_folders(line.path, folders)) continue;
    const std::filesystem::path root = "/backup";
    const auto target = (root / line.path).lexically_normal();
    const auto relative = target.lexically_relative(root);
    fuzz::require(!relative.empty() && *relative.begin() != ".." && *relative.begin() != ".",
                  "an accepted path stays inside the backup");
    fuzz::require(std::ranges::find(folders, relative.begin()->string()) != folders.end(),
                  "an accepted path lies below one of the backup's folders");
    fuzz::require(line.path.find('\0') == std::string::npos, "an accepted path holds no NUL");
  }
  return 0;
}
