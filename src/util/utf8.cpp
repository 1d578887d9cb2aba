#include "util/utf8.h"

#include <cstring>

namespace utf8 {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or 0 with `bad` set to the length of the
// maximal ill-formed subpart there (at least 1), which becomes one U+FFFD.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char b = byte(i + k);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return 0;
    bad = k + 1;
  }
  return need + 1;
}

}  // namespace

bool is_valid(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Most text is ASCII; step over it without the full decoder.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad;
    const std::size_t n = sequence_length(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

namespace {

// Walks the bytes as `lossy` reads them: `keep(run)` for each run of well-formed text, `replace()`
// for each maximal ill-formed subpart between them. The one reading behind `lossy`, `lossy_size`
// and `lossy_to`, so that a text converted into memory sized for it reads as `lossy` gives it.
template <class Keep, class Replace>
void for_each_part(std::string_view bytes, Keep&& keep, Replace&& replace) {
  std::size_t kept = 0, i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // A byte that starts no sequence is a subpart of its own: runs of them go by quickly.
    std::size_t bad = 1;
    if (lead >= 0xC2 && lead <= 0xF4) {
      const std::size_t n = sequence_length(bytes, i, bad);
      if (n > 0) {
        i += n;
        continue;
      }
    }
    if (i > kept) keep(bytes.substr(kept, i - kept));
    replace();
    i += bad;
    kept = i;
  }
  if (i > kept) keep(bytes.substr(kept, i - kept));
}

}  // namespace

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for_each_part(bytes, [&](std::string_view run) { out.append(run); }, [&] { out.append(replacement); });
  return out;
}

std::size_t lossy_size(std::string_view bytes) {
  std::size_t size = 0;
  for_each_part(bytes, [&](std::string_view run) { size += run.size(); }, [&] { size += replacement.size(); });
  return size;
}

char* lossy_to(std::string_view bytes, char* out) {
  for_each_part(
      bytes,
      [&](std::string_view run) {
        std::memcpy(out, run.data(), run.size());
        out += run.size();
      },
      [&] {
        std::memcpy(out, replacement.data(), replacement.size());
        out += replacement.size();
      });
  return out;
}

CodePoint decode_at(std::string_view bytes, std::size_t at) {
  std::size_t bad;
  const std::size_t n = sequence_length(bytes, at, bad);
  if (n == 0) return {U'\uFFFD', bad, false};
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[at + k])); };
  char32_t c = n == 1 ? b(0) : n == 2 ? (b(0) & 0x1F) : n == 3 ? (b(0) & 0x0F) : (b(0) & 0x07);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (b(k) & 0x3F);
  return {c, n, true};
}

}  // namespace utf8
