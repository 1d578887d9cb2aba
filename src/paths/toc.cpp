/*
 * Reads the Version line of an add-on folder's .toc file, named after the folder, and checks a
 * list of folders against one version.
 */
#include "paths/paths.h"

#include <fstream>
#include <iterator>
#include <string_view>

#include "util/path_parts.h"
#include "util/text.h"
#include "util/utf8.h"

namespace paths {

std::optional<std::string> toc_version(const fs::path& folder) {
  const auto name = path_parts::last_component(folder);
  if (!name) return std::nullopt;
  // e.g. .../AddOns/Foo reads .../AddOns/Foo/Foo.toc; a path with no last component gives nothing.
  const fs::path file = folder / (*name + ".toc");
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;

  // Invalid UTF-8 is made lossy before parsing, and each line is trimmed, so trailing white space
  // and carriage returns do not reach the key or value.
  const std::string content = utf8::lossy(bytes);
  std::string_view rest = content;
  while (true) {
    const auto end = rest.find('\n');
    const std::string_view line = text::trim_white(rest.substr(0, end));
    if (line.starts_with("##")) {
      const std::string_view after = line.substr(2);
      const auto colon = after.find(':');
      // The key matches case-insensitively with spaces around it ignored: "## version : 1.4 "
      // yields "1.4". The first matching line wins.
      if (colon != std::string_view::npos && text::ascii_iequals(text::trim_white(after.substr(0, colon)), "Version")) {
        return std::string(text::trim_white(after.substr(colon + 1)));
      }
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

bool toc_versions_match(const fs::path& root, const std::vector<std::string>& folders, std::string_view version) {
  for (const auto& name : folders) {
    const auto found = toc_version(root / name);
    // Stops at the first folder whose .toc is missing or differs; an empty list counts as a match.
    if (!found || *found != version) return false;
  }
  return true;
}

std::optional<std::string> installed_addon_version(const fs::path& addons) {
  return toc_version(addons / guide_folder);
}

}  // namespace paths
