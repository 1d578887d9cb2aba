#include "learn/fold.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

namespace learn {

std::optional<std::string> nfkc_casefold(std::string_view utf8_text) {
  UErrorCode status = U_ZERO_ERROR;
  // The instance is ICU's own, made once and shared between threads.
  const icu::Normalizer2* folding = icu::Normalizer2::getNFKCCasefoldInstance(status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(utf8_text.size()));
  folding->normalizeUTF8(0, icu::StringPiece(utf8_text.data(), static_cast<int32_t>(utf8_text.size())), sink, nullptr,
                         status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

}  // namespace learn
