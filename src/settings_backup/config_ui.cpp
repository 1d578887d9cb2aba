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

constexpr std::array<std::string_view, 16> ui_key_prefixes{
    "uiscale", "useuiscale", "uiparent", "nameplate", "chat", "camer", "show", "tooltip",
    "minimap", "actionbar", "buff", "raid", "party", "displayspell", "countdown", "floatingcombat"};

// A Config.wtf is small; anything larger is not the game's and is treated as unreadable.
constexpr std::uint64_t max_config_size = 64ull << 20;

// The code point at `at` of valid UTF-8 (the texts here went through the lossy conversion) and
// its length in bytes.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  n = std::min(n, s.size() - at);
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[at + k]) & 0x3F);
  return {c, n};
}

// At most three parts, split at single white-space characters; the third is the rest unchanged.
std::vector<std::string_view> split3(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at = 0; at < s.size() && parts.size() < 2;) {
    const auto [c, n] = decode(s, at);
    if (text::is_white_space(c)) {
      parts.push_back(s.substr(start, at - start));
      start = at + n;
    }
    at += n;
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
    const auto [c, n] = decode(line, at);
    if ((c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return true;
    at += n;
  }
  return false;
}

std::string read_current(const std::filesystem::path& file) {
  auto bytes = fsx::read_file(file, max_config_size);
  return bytes ? utf8::lossy(*bytes) : std::string();
}

bool is_config_wtf(const std::filesystem::path& destination) {
  return text::ascii_iequals(destination.filename().native(), config_rel);
}

}  // namespace

std::optional<std::string> config_set_key(std::string_view line) {
  const auto parts = split3(text::trim_white(line));
  if (parts.size() < 2 || !is_set_word(parts[0])) return std::nullopt;
  return text::unicode_lower(parts[1]);
}

ConfigFilter filter_config_ui(std::string_view config_text) {
  const std::string_view separator = separator_of(config_text);
  std::vector<std::string_view> kept;
  std::set<std::string> excluded;
  for (const auto line : split_lines(config_text)) {
    const std::string_view trimmed = text::trim_white(line);
    const auto parts = split3(trimmed);
    if (!is_set_word(parts[0]) || parts.size() < 2 || parts[1].empty()) continue;
    const std::string_view key = parts[1];
    const std::string lk = text::unicode_lower(key);
    const bool sensitive =
        trimmed.find('@') != std::string_view::npos ||
        std::ranges::any_of(sensitive_key_fragments, [&](std::string_view f) { return lk.find(f) != std::string::npos; });
    const bool ui = std::ranges::any_of(ui_key_prefixes, [&](std::string_view p) { return lk.starts_with(p); });
    if (ui && !sensitive) {
      kept.push_back(trimmed);
    } else {
      excluded.emplace(key);
    }
  }
  return {join(kept, separator), set_to_sorted_list(excluded)};
}

std::string restore_content(const std::filesystem::path& destination, std::string_view kind, std::string_view bytes) {
  if (!restore_merges(destination, kind)) return std::string(bytes);
  const std::string current = read_current(destination);
  // Only what the filter would have taken on this PC may come from a backup made elsewhere.
  const std::string backup = filter_config_ui(utf8::lossy(bytes)).interface_text;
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
