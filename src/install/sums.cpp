/*
 * Parses checksum lists and checks that a listed path stays inside the given folders.
 */
#include "install/sums.h"

#include <algorithm>

namespace install {

std::vector<SumLine> read_sums(std::string_view text) {
  std::vector<SumLine> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // The carriage return is dropped only when a line feed follows it; a last line without a line
    // feed keeps its carriage return.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first double space splits the line. For "ab  x  y", the digest is "ab" and the path is
    // "x  y".
    const auto gap = line.find("  ");
    if (gap == std::string_view::npos) continue;
    lines.push_back(SumLine{std::string(line.substr(0, gap)), std::string(line.substr(gap + 2))});
  }
  return lines;
}

bool inside_folders(std::string_view path, const std::vector<std::string>& folders) {
  const auto slash = path.find('/');
  // A bare folder name with no file part below it is refused.
  if (slash == std::string_view::npos) return false;
  if (std::find(folders.begin(), folders.end(), path.substr(0, slash)) == folders.end()) return false;
  std::string_view rest = path.substr(slash + 1);
  while (true) {
    const auto next = rest.find('/');
    const std::string_view part = rest.substr(0, next);
    // "F/a//b" fails on the empty part between the two slashes; "F/a/b" passes when F is one of
    // the folders.
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) return false;
    if (next == std::string_view::npos) return true;
    rest.remove_prefix(next + 1);
  }
}

}  // namespace install
