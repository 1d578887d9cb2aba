// The version line of an add-on's .toc file, which any add-on or the player can write: any bytes
// give nothing or one trimmed UTF-8 line.

#include <cstdint>

#include "fuzz_support.h"
#include "paths/paths.h"
#include "util/text.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto folder = [] {
    auto f = fuzz::scratch_dir() / "DuvuredErovo";
    std::filesystem::create_directories(f);
    return f;
  }();
  fuzz::put_file(folder / "DuvuredErovo.toc", fuzz::as_text(data, size));
  const auto version = paths::toc_version(folder);
  if (!version) return 0;
  fuzz::require(utf8::is_valid(*version), "the version is UTF-8");
  fuzz::require(version->find('\n') == std::string::npos, "the version is one line");
  fuzz::require(text::trim_white(*version) == *version, "the version is trimmed");
  return 0;
}
