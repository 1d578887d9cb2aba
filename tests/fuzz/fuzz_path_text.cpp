// The one conversion of a path text from a file or an argument: any bytes give either the path
// spelled exactly so, or nothing when a NUL byte would cut the text short at the system calls.

#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "util/path_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto path = path_parts::from_text(text);
  const bool has_nul = text.find('\0') != std::string_view::npos;
  fuzz::require(path.has_value() != has_nul, "a path exactly when the text holds no NUL");
  if (!path) return 0;
  fuzz::require(path->native() == text, "the path is the text, byte for byte");
  fuzz::require(std::string_view(path->c_str()).size() == text.size(), "the system calls see the whole text");
  for (const auto& part : path_parts::components(*path)) {
    fuzz::require(part.find('\0') == std::string::npos && !part.empty(), "every component is a non-empty name");
  }
  const auto normal = path_parts::without_dots(*path);
  fuzz::require(path_parts::components(normal) == path_parts::components(*path), "dropping dots keeps the components");
  return 0;
}
