#include <fmt/format.h>

#include "fsx/fsx.h"
#include "fsx/messages.h"
#include "util/path_parts.h"
#include "util/text.h"

namespace fsx {

bool is_in_wtf(const fs::path& path) {
  // Root, "." and ".." components never equal "WTF", so every component can be compared.
  for (const auto& component : path) {
    if (text::ascii_iequals(component.native(), "WTF")) return true;
  }
  return false;
}

bool is_in_wtf(const fs::path& path, const fs::path& own_folder) {
  if (own_folder.empty()) return is_in_wtf(path);
  auto at = path.begin();
  for (const auto& part : own_folder) {
    // "a/b/" ends in an empty component, which names no folder.
    if (part.empty() || part == ".") continue;
    while (at != path.end() && *at == ".") ++at;
    if (at == path.end() || *at != part) return is_in_wtf(path);
    ++at;
  }
  bool below = false;
  for (; at != path.end(); ++at) {
    // A ".." could climb out of the own folder into a WTF folder above it: judge the whole path.
    if (*at == "..") return is_in_wtf(path);
    if (text::ascii_iequals(at->native(), "WTF")) below = true;
  }
  return below;
}

fs::path addons_rule_folder(const fs::path& addons) {
  // "<holder>/<game>/Interface/AddOns": the game folder and what lies below it count.
  const auto game = path_parts::grandparent(addons);
  if (!game) return {};
  return path_parts::parent(*game).value_or(fs::path());
}

std::expected<void, FileError> refuse_wtf(const fs::path& path) { return refuse_wtf(path, {}); }

std::expected<void, FileError> refuse_wtf(const fs::path& path, const fs::path& own_folder) {
  if (!is_in_wtf(path, own_folder)) return {};
  return std::unexpected(
      FileError{std::make_error_code(std::errc::permission_denied), fmt::format(msg::refuse_wtf, path.string())});
}

fs::path temp_sibling(const fs::path& target, std::string_view extension) {
  fs::path file = target;
  // "a/b/" names b.
  if (!file.has_filename() && file.has_relative_path()) file = file.parent_path();
  std::string name = file.filename().native();
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  name += '.';
  name += extension;
  return file.parent_path() / name;
}

}  // namespace fsx
