/*
 * Builds a map from each file's relative path, with forward slashes, to its size and SHA-256, plus
 * the total byte count, and compares two such maps for exact equality.
 */
#include "pack/pack.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "fsx/fsx.h"

namespace pack {

std::expected<FileTree, Error> tree_of(const fs::path& folder) {
  auto listed = fsx::list_tree(folder);
  if (!listed) return std::unexpected(fsx::file_failure(listed.error()));
  FileTree tree;
  for (const auto& relative : *listed) {
    const fs::path file = folder / relative;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::unexpected(fsx::file_failure(fsx::path_error(errno, file)));
    auto digest = fsx::sha256_file(file);
    if (!digest) return std::unexpected(fsx::file_failure(digest.error()));
    std::string key = relative;
    // Backslashes become slashes so keys compare alike across platforms; if two paths fold to one
    // key the last one is kept, while total still counts both.
    std::replace(key.begin(), key.end(), '\\', '/');
    const auto size = static_cast<std::uint64_t>(st.st_size);
    tree.entries.insert_or_assign(std::move(key), TreeEntry{size, std::move(*digest)});
    tree.total += size;
  }
  return tree;
}

bool same_tree(const std::map<std::string, TreeEntry>& a, const std::map<std::string, TreeEntry>& b) {
  return a == b;
}

}  // namespace pack
