#include "settings_backup/config_ui.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "fsx/fsx.h"
#include "settings_backup/document.h"
#include "util/text.h"
#include "util/utf8.h"

namespace settings_backup {
namespace {

constexpr std::array<std::string_view, 22> sensitive_key_fragments{
    "account", "portal", "realmlist", "realm", "login", "password", "agentuid", "token",
    "email", "battlenet", "bnet", "region", "locale_server", "serveralert", "proxy", "connection",
    "launcher", "install", "datadir", "path", "dir", "hwid"};

// Of the keys starting "raid" only the raid frames' options are interface lines; the rest
// (RAIDgraphicsQuality, raidGraphicsViewDistance, RAIDfarclip ...) are the graphics the game
// switches to inside a raid, which belong to this PC like every other graphics setting.
constexpr std::array<std::string_view, 17> ui_key_prefixes{
    "uiscale", "useuiscale", "uiparent", "nameplate", "chat", "camer", "show", "tooltip", "minimap",
    "actionbar", "buff", "raidframes", "raidoption", "party", "displayspell", "countdown", "floatingcombat"};

// A Config.wtf is small; anything larger is not the game's and is treated as unreadable.
constexpr std::uint64_t max_config_size = 64ull << 20;

// At most three parts, split at single white-space characters; the third is the rest unchanged.
std::vector<std::string_view> split3(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at = 0; at < s.size() && parts.size() < 2;) {
    const utf8::CodePoint c = utf8::decode_at(s, at);
    if (text::is_white_space(c.value)) {
      parts.push_back(s.substr(start, at - start));
      start = at + c.length;
    }
    at += c.length;
  }
  parts.push_back(s.substr(start));
  return parts;
}

// Split at '\n' (a '\r' before it goes too); a last piece counts only when it is not empty.
std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t end = s.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(s.substr(start));
      break;
    }
    std::string_view line = s.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string_view separator_of(std::string_view s) { return s.find("\r\n") != std::string_view::npos ? "\r\n" : "\n"; }

std::string join(const std::vector<std::string_view>& lines, std::string_view separator) {
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out += separator;
    out += lines[k];
  }
  if (!out.empty()) out += separator;
  return out;
}

bool is_set_word(std::string_view part) { return text::ascii_iequals(part, "SET"); }

// A control character (other than tab) can act as a line break for the game: a lone "\r" in a
// line would smuggle a second SET past the filter.
bool has_control(std::string_view line) {
  for (std::size_t at = 0; at < line.size();) {
    const utf8::CodePoint cp = utf8::decode_at(line, at);
    const char32_t c = cp.value;
    if ((c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return true;
    at += cp.length;
  }
  return false;
}

// The file's bytes as they are: lines the merge does not replace are written back unchanged,
// whatever their encoding.
std::string read_current(const std::filesystem::path& file) {
  auto bytes = fsx::read_file(file, max_config_size);
  return bytes ? std::move(*bytes) : std::string();
}

// Full Unicode lower-casing of the UTF-8 stretches; bytes that are not UTF-8 stay as they are,
// so a key written with Latin-1 bytes matches only itself.
std::string lower_key(std::string_view key) {
  if (utf8::is_valid(key)) return text::unicode_lower(key);
  std::string out;
  std::size_t run = 0;
  for (std::size_t at = 0; at < key.size();) {
    const utf8::CodePoint c = utf8::decode_at(key, at);
    if (!c.well_formed) {
      out += text::unicode_lower(key.substr(run, at - run));
      out += key.substr(at, c.length);
      run = at + c.length;
    }
    at += c.length;
  }
  return out + text::unicode_lower(key.substr(run));
}

bool is_config_wtf(const std::filesystem::path& destination) {
  return text::ascii_iequals(destination.filename().native(), config_rel);
}

}  // namespace

std::optional<std::string> config_set_key(std::string_view line) {
  const auto parts = split3(text::trim_white(line));
  if (parts.size() < 2 || !is_set_word(parts[0])) return std::nullopt;
  return lower_key(parts[1]);
}

ConfigFilter filter_config_ui(std::string_view config_bytes) {
  const std::string_view separator = separator_of(config_bytes);
  std::vector<std::string_view> kept;
  std::set<std::string> excluded;
  for (const auto line : split_lines(config_bytes)) {
    const std::string_view trimmed = text::trim_white(line);
    const auto parts = split3(trimmed);
    if (!is_set_word(parts[0]) || parts.size() < 2 || parts[1].empty()) continue;
    const std::string_view key = parts[1];
    const std::string lk = lower_key(key);
    const bool sensitive =
        trimmed.find('@') != std::string_view::npos ||
        std::ranges::any_of(sensitive_key_fragments, [&](std::string_view f) { return lk.find(f) != std::string::npos; });
    const bool ui = std::ranges::any_of(ui_key_prefixes, [&](std::string_view p) { return lk.starts_with(p); });
    if (ui && !sensitive) {
      kept.push_back(trimmed);
    } else {
      // Listed as text: the list goes into the backup's JSON document.
      excluded.emplace(utf8::lossy(key));
    }
  }
  return {join(kept, separator), set_to_sorted_list(excluded)};
}

std::string restore_content(const std::filesystem::path& destination, std::string_view kind, std::string_view bytes) {
  if (!restore_merges(destination, kind)) return std::string(bytes);
  return restore_content(destination, kind, bytes, read_current(destination));
}

std::string restore_content(const std::filesystem::path& destination, std::string_view kind, std::string_view bytes,
                            std::string_view current) {
  if (!restore_merges(destination, kind)) return std::string(bytes);
  // Only what the filter would have taken on this PC may come from a backup made elsewhere.
  const std::string backup = filter_config_ui(bytes).interface_text;
  const std::string_view separator = separator_of(current);

  std::vector<std::string> order;
  std::map<std::string, std::string_view> replacement;
  for (const auto line : split_lines(backup)) {
    const std::string_view trimmed = text::trim_white(line);
    if (trimmed.empty() || has_control(trimmed)) continue;
    auto key = config_set_key(trimmed);
    if (!key) continue;
    auto [it, fresh] = replacement.try_emplace(*key, trimmed);
    if (fresh) {
      order.push_back(*key);
    } else {
      it->second = trimmed;
    }
  }

  std::vector<std::string_view> emitted;
  std::set<std::string> used;
  for (const auto line : split_lines(current)) {
    auto key = config_set_key(line);
    if (key) {
      if (auto it = replacement.find(*key); it != replacement.end()) {
        emitted.push_back(it->second);
        used.insert(*key);
        continue;
      }
    }
    emitted.push_back(line);
  }
  for (const auto& key : order) {
    if (!used.contains(key)) emitted.push_back(replacement.at(key));
  }
  return join(emitted, separator);
}

bool restore_merges(const std::filesystem::path& destination, std::string_view kind) {
  return kind == kind::config_ui || is_config_wtf(destination);
}

}  // namespace settings_backup
