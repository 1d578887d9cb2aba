/*
 * Checks an unpacked build before install. check_build visits the fixed add-on folder list, runs
 * check_toc on each folder present, requires the first listed folder, and then runs check_lua over
 * the whole tree; the first failure ends the walk. optional_version_text quotes a found version
 * for the mismatch message, one UTF-8 sequence at a time, through sequence_length, decode and
 * escape_into.
 */
#include "archive/build_check.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "archive/lua_check.h"
#include "archive/messages.h"
#include "paths/folders.h"

namespace archive {
namespace {

namespace fs = std::filesystem;

// Escapes one code point of the debug form; `cp` is the decoded character of `bytes`.
void escape_into(std::string& out, char32_t cp, std::string_view bytes) {
  switch (cp) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\0': out += "\\0"; return;
    default: break;
  }
  if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
    return;
  }
  out += bytes;
}

// Length of the UTF-8 sequence that starts with `lead` (the text is valid UTF-8).
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

char32_t decode(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 1) return lead;
  // Keeps only the payload bits of the lead byte: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three,
  // 0x07 for four. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = lead & (0x7F >> bytes.size());
  for (std::size_t i = 1; i < bytes.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  return cp;
}

}  // namespace

std::string optional_version_text(const std::optional<std::string>& version) {
  if (!version) return "None";
  std::string out = "Some(\"";
  std::string_view rest(*version);
  while (!rest.empty()) {
    // The min keeps a sequence that is cut off at the end of the text from reading past it.
    const std::size_t n = std::min(sequence_length(static_cast<unsigned char>(rest[0])), rest.size());
    const std::string_view bytes = rest.substr(0, n);
    escape_into(out, decode(bytes), bytes);
    rest.remove_prefix(n);
  }
  out += "\")";
  return out;
}

std::expected<void, ArchiveError> check_toc(const fs::path& unpacked, std::string_view folder,
                                            std::string_view expected_version) {
  std::error_code ec;
  // A stat error counts as missing, so an unreadable folder reports "<folder> has no
  // <folder>.toc".
  if (!fs::is_regular_file(unpacked / folder / fmt::format("{}.toc", folder), ec)) {
    return std::unexpected(build_check(fmt::format(msg::toc_missing, folder, folder)));
  }
  const auto version = paths::toc_version(unpacked / folder);
  // A toc without a version gives nullopt, which never equals the expected text and is shown as
  // None.
  if (version != expected_version) {
    return std::unexpected(
        build_check(fmt::format(msg::toc_mismatch, folder, optional_version_text(version), expected_version)));
  }
  return {};
}

std::expected<void, ArchiveError> check_lua(const fs::path& unpacked) {
  auto failures = check_lua_files(unpacked);
  if (!failures) return std::unexpected(file_failure(std::move(failures.error())));
  if (!failures->empty()) {
    const LuaFailure& first = failures->front();
    return std::unexpected(build_check(fmt::format(msg::lua_failures, failures->size(), first.path, first.error)));
  }
  return {};
}

std::expected<std::vector<std::string>, ArchiveError> check_build(const fs::path& unpacked,
                                                                  std::string_view expected_version) {
  std::vector<std::string> present;
  for (const std::string_view name : paths::addon_folders) {
    std::error_code ec;
    if (!fs::is_directory(unpacked / name, ec)) continue;
    if (auto checked = check_toc(unpacked, name, expected_version); !checked) return std::unexpected(checked.error());
    present.emplace_back(name);
  }
  // The first listed folder is the main one; by this point the toc checks have passed for every
  // folder present.
  if (std::ranges::find(present, paths::addon_folders.front()) == present.end()) {
    return std::unexpected(build_check(msg::no_main_folder));
  }
  // Lua is checked only after every toc has passed, and over the whole unpacked tree rather than
  // only the present folders.
  if (auto checked = check_lua(unpacked); !checked) return std::unexpected(checked.error());
  return present;
}

bool folder_present(const paths::InstallContext& context, std::string_view folder) {
  std::error_code ec;
  // A stat error is treated the same as an absent folder.
  return fs::is_directory(context.addons_dir / folder, ec);
}

}  // namespace archive
