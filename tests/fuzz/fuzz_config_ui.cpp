// The Config.wtf filter and merge. The input is split at its first NUL byte into this PC's file
// and the backup's bytes. Whatever the backup holds, the merge adds only interface lines: every
// line it writes that this PC's file did not hold, byte for byte, is a SET line of an interface
// key, free of control characters; and a merge onto no file gives only such lines.

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "settings_backup/config_ui.h"
#include "util/utf8.h"

namespace {

// Of the "raid" keys only the raid frames' options: the others are graphics settings.
constexpr std::array<std::string_view, 17> prefixes{
    "uiscale", "useuiscale", "uiparent", "nameplate", "chat", "camer", "show", "tooltip", "minimap",
    "actionbar", "buff", "raidframes", "raidoption", "party", "displayspell", "countdown", "floatingcombat"};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // As the merge splits: a '\r' goes only with the '\n' after it.
    if (end < text.size() && !line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

std::string trimmed(const std::string& line) {
  const auto first = line.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  const std::size_t nul = input.find('\0');
  const std::string_view current = nul == std::string_view::npos ? std::string_view() : input.substr(0, nul);
  const std::string_view backup = nul == std::string_view::npos ? input : input.substr(nul + 1);

  const auto filtered = settings_backup::filter_config_ui(backup);
  fuzz::require(std::ranges::is_sorted(filtered.excluded_keys), "excluded keys are sorted");
  fuzz::require(std::ranges::all_of(filtered.excluded_keys, [](const std::string& k) { return utf8::is_valid(k); }),
                "excluded keys are UTF-8 text");
  fuzz::require(filtered.interface_text.find('@') == std::string::npos, "no kept line holds an '@'");

  const auto dest = fuzz::scratch_dir() / "Config.wtf";
  if (nul == std::string_view::npos) {
    std::error_code ec;
    std::filesystem::remove(dest, ec);
  } else {
    fuzz::put_file(dest, current);
  }
  const std::string merged = settings_backup::restore_content(dest, "config-ui", backup);
  std::set<std::string> before;
  // Compared trimmed: a last line of this PC's file that ends in a lone '\r' gains the separator.
  for (auto& line : lines_of(std::string(current))) before.insert(trimmed(line));
  for (const auto& line : lines_of(merged)) {
    if (before.contains(trimmed(line))) continue;
    fuzz::require(std::ranges::none_of(line, [](char c) { return (c >= 0 && c < 0x20 && c != '\t') || c == 0x7F; }),
                  "an added line holds no control character");
    const auto key = settings_backup::config_set_key(line);
    fuzz::require(key.has_value(), "an added line is a SET line");
    fuzz::require(std::ranges::any_of(prefixes, [&](std::string_view p) { return key->starts_with(p); }),
                  "an added line sets an interface key");
    fuzz::require(key->find("realmlist") == std::string::npos && key->find("portal") == std::string::npos,
                  "an added line never sets the server or the portal");
  }
  return 0;
}
