#pragma once

// Reading SHA256SUMS.txt, the checksum list a backup carries: "<digest>  <folder>/<path>" per line.

#include <string>
#include <string_view>
#include <vector>

namespace install {

struct SumLine {
  std::string digest;
  std::string path;
};

// Lines split at line feeds (a carriage return before one is dropped); a line without two spaces
// is skipped.
std::vector<SumLine> read_sums(std::string_view text);

// True when the path lies below one of the folders: "<folder>/<part>/..." with no empty, ".", ".."
// or NUL part, so it can never lead out of the backup.
bool inside_folders(std::string_view path, const std::vector<std::string>& folders);

}  // namespace install
