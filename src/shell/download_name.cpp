/*
 * Turns a suggested download name into one file name and finds a free path for it. The name is
 * cleaned and cut first, then its numbered forms are tried until the caller's test says a path is
 * unused.
 */
#include "shell/download_name.h"

#include <string>

namespace shell {
namespace {

// At most `limit` bytes of `text`, never ending inside a UTF-8 sequence.
std::string_view cut_to(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[limit] exists because the text is longer than limit. Stepping back past continuation
  // bytes (10xxxxxx) cuts before the character's lead byte: a two-byte character at bytes 254 and
  // 255 with limit 255 leaves 254 bytes.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  std::string name;
  name.reserve(suggested.size() + 1);
  for (const char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    name += (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) ? '_' : c;
  }
  if (name.empty() || name.front() == '.') name.insert(name.begin(), '_');
  return std::string(cut_to(name, max_file_name));
}

std::string numbered_name(std::string_view name, unsigned n) {
  const std::string suffix = " (" + std::to_string(n) + ")";
  auto dot = name.rfind('.');
  // A leading dot starts no extension, and an extension that leaves no room is none either.
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot + suffix.size() >= max_file_name) {
    dot = name.size();
  }
  const std::string_view extension = name.substr(dot);
  const std::string_view stem = cut_to(name.substr(0, dot), max_file_name - suffix.size() - extension.size());
  return std::string(stem) + suffix + std::string(extension);
}

std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view suggested,
                                         const std::function<bool(const std::filesystem::path&)>& taken) {
  const std::string name = safe_download_name(suggested);
  std::filesystem::path path = folder / name;
  for (unsigned n = 2; taken(path); ++n) path = folder / numbered_name(name, n);
  return path;
}

}  // namespace shell
