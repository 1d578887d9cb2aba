/*
 * Splits a path's native text on '/' into a rooted flag and its pieces, dropping empty pieces and
 * ".", then rebuilds paths from that split, so trailing and doubled separators change no result.
 * is_at_or_below walks std::filesystem's own elements instead, skipping empty ones.
 */
#include "util/path_parts.h"

#include <string_view>

#include "util/utf8.h"

namespace path_parts {
namespace {

struct Split {
  bool rooted = false;
  std::vector<std::string> elements;  // without empty pieces and "."
};

Split split(const fs::path& p) {
  const std::string& text = p.native();
  Split out;
  out.rooted = !text.empty() && text.front() == '/';
  std::size_t start = 0;
  // The <= lets the piece after the last '/' be looked at: for "a/" the pieces are "a" and then an
  // empty one, which is dropped, and start then moves past the end.
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string_view piece(text.data() + start, end - start);
    if (!piece.empty() && piece != ".") out.elements.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

std::string join(const Split& s) {
  std::string text = s.rooted ? "/" : "";
  for (std::size_t k = 0; k < s.elements.size(); ++k) {
    if (k > 0) text += '/';
    text += s.elements[k];
  }
  return text;
}

}  // namespace

std::optional<fs::path> from_text(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return fs::path(text);
}

fs::path without_dots(const fs::path& p) { return fs::path(join(split(p))); }

std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (auto& e : split(p).elements) {
    if (e != "..") out.push_back(std::move(e));
  }
  return out;
}

// Each non-empty element of outer must equal the next non-empty element of inner; anything left
// over in inner lies below. "/a/b/c" against "/a/b/" matches "/", "a" and "b", so it gives true.
bool is_at_or_below(const fs::path& inner, const fs::path& outer) {
  auto it = inner.begin();
  for (const auto& part : outer) {
    if (part.empty()) continue;
    while (it != inner.end() && it->empty()) ++it;
    if (it == inner.end() || *it != part) return false;
    ++it;
  }
  return true;
}

std::optional<fs::path> parent(const fs::path& p) {
  Split s = split(p);
  if (s.elements.empty()) return std::nullopt;
  s.elements.pop_back();
  // For "a" nothing is left and no root, so there is no parent; for "/a" the parent is "/".
  if (s.elements.empty() && !s.rooted) return std::nullopt;
  return fs::path(join(s));
}

std::optional<fs::path> grandparent(const fs::path& p) {
  auto up = parent(p);
  if (!up) return std::nullopt;
  return parent(*up);
}

std::optional<std::string> last_component(const fs::path& p) {
  Split s = split(p);
  // A trailing ".." names a folder that depends on links, so it yields nothing rather than a name.
  if (s.elements.empty() || s.elements.back() == "..") return std::nullopt;
  return utf8::lossy(s.elements.back());
}

}  // namespace path_parts
