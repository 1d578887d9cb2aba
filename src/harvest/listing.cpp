/*
 * Lists one folder level and stops at the first iteration error. list_by_name pairs each entry
 * with its file name and sorts the pairs.
 */
#include "harvest/listing.h"

#include <algorithm>

namespace harvest {

namespace fs = std::filesystem;

std::vector<fs::path> list_folder(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) out.push_back(it->path());
  return out;
}

std::vector<std::pair<std::string, fs::path>> list_by_name(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> out;
  for (fs::path& entry : list_folder(folder)) {
    std::string name = entry.filename().string();
    out.emplace_back(std::move(name), std::move(entry));
  }
  // Names within one folder are distinct, so the order is decided by the name bytes alone.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace harvest
