#include "manifest/manifest.h"

#include <algorithm>
#include <charconv>

namespace manifest {
namespace {

// A plain run of ASCII digits, optionally after one "+"; anything else, or a value past 64 bits,
// counts as 0 so that a malformed version never refuses to order.
std::uint64_t piece_value(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty() || !std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; })) return 0;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

}  // namespace

ParsedVersion parse_version(std::string_view text) {
  ParsedVersion out;
  std::string_view core = text;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    out.suffix = std::string(text.substr(dash + 1));
  }
  while (true) {
    const auto dot = core.find('.');
    out.numbers.push_back(piece_value(core.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    core.remove_prefix(dot + 1);
  }
  return out;
}

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
  const ParsedVersion pa = parse_version(a);
  const ParsedVersion pb = parse_version(b);
  const std::size_t n = std::max(pa.numbers.size(), pb.numbers.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t x = i < pa.numbers.size() ? pa.numbers[i] : 0;
    const std::uint64_t y = i < pb.numbers.size() ? pb.numbers[i] : 0;
    if (x != y) return x <=> y;
  }
  if (!pa.suffix && !pb.suffix) return std::strong_ordering::equal;
  if (!pa.suffix) return std::strong_ordering::greater;
  if (!pb.suffix) return std::strong_ordering::less;
  // std::string compares as unsigned bytes, and a prefix orders first.
  const int c = pa.suffix->compare(*pb.suffix);
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

}  // namespace manifest
